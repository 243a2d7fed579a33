#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "settings/Settings.h"
#include "ui/result/ChildUnit.h"
#include "ui/result/CsvSave.h"
#include "ui/DesignColours.h"
#include "ui/EscapeFilter.h"
#include "ui/Fonts.h"
#include "ui/FrameStatus.h"
#include "ui/Glyphs.h"
#include "ui/result/GridJob.h"
#include "ui/MdiColumns.h"
#include "ui/ServerErrorBox.h"
#include "ui/SetupUnit.h"
#include "ui/StatusPanels.h"
#include "ui/TabInfoUnit.h"
#include "ui/WidgetPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TMainForm* MainForm = nullptr;

namespace {

constexpr int kMinOuterWidth = 720;
constexpr int kMinOuterHeight = 480;

// The longest encryption state the connection reports; panel 1, which shows it, is widened from
// its usual 50 pixels to hold it whole at the frame's font.
constexpr char16_t kNoEncryption[] = u"без шифрования";

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromUtf16(kApplicationTitle));
    // Only the workspace takes the application-workspace colour (MdiArea's background); the menu
    // bar, tool strip and status bar keep the normal button face.
    setFont(Arial(13));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildToolsPanel();
    layout->addWidget(ToolsPanel);
    MdiArea = new QMdiArea(central);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setBackground(WorkspaceColour());
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(MdiArea, 1);
    setCentralWidget(central);
    BuildMenus();
    BuildStatusBar();

    SaveDialog.Title = QStringLiteral("Сохранить результат");
    SaveDialog.Filter = QStringLiteral("Табличный формат CSV|*.csv");
    SaveDialog.DefaultExt = QStringLiteral("csv");
    SaveDialog.OverwritePrompt = false;

    // The frame opens with a client area of 851 x 421 under the menu bar, the tool strip and the
    // status bar included; the windowing system picks the position.
    QMainWindow::layout()->activate();
    resize(851 + width() - central->width(), 421 + height() - central->height() - StatusBar->height());

    Guarded([this] { FormCreate(); });
    // Esc must reach the connection wherever the focus is while it waits on the server.
    new EscapeFilter(this, [this](bool inFrame) { return EscapePressed(inFrame); });
}

TMainForm::~TMainForm() = default;

void TMainForm::SetWindows(const TFrameWindows& windows)
{
    fWindows = windows;
}

void TMainForm::BuildMenus()
{
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));

    auto addMenu = [this](const QString& name, const QString& title) {
        QMenu* menu = MainMenu->addMenu(title);
        menu->setObjectName(name);
        menu->setFont(font()); // a drop-down is a window of its own and inherits no font
        return menu;
    };
    auto addItem = [this](QMenu* menu, const QString& name, const QString& text, void (TMainForm::*handler)()) {
        QAction* item = menu->addAction(text);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        return item;
    };
    auto onOpen = [this](QMenu* menu, void (TMainForm::*handler)()) {
        connect(menu, &QMenu::aboutToShow, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };

    FileMenu = addMenu(QStringLiteral("FileMenu"), QStringLiteral("Файл"));
    ConnectItem = addItem(FileMenu, QStringLiteral("ConnectItem"), QStringLiteral("Подключение..."),
                          &TMainForm::ConnectItemClick);
    ConnectItem->setCheckable(true);
    FileMenu->addSeparator();
    SaveAsItem = addItem(FileMenu, QStringLiteral("SaveAsItem"), QStringLiteral("Сохранить как..."),
                         &TMainForm::SaveAsSpeedButtonClick);
    CloseItem = addItem(FileMenu, QStringLiteral("CloseItem"), QStringLiteral("Закрыть"), &TMainForm::CloseItemClick);
    CloseAllItem =
        addItem(FileMenu, QStringLiteral("CloseAllItem"), QStringLiteral("Закрыть все"), &TMainForm::CloseAllItemClick);
    FileMenu->addSeparator();
    ExitItem = addItem(FileMenu, QStringLiteral("ExitItem"), QStringLiteral("Выход"), &TMainForm::ExitItemClick);
    onOpen(FileMenu, &TMainForm::FileMenuClick);

    DataMenu = addMenu(QStringLiteral("DataMenu"), QStringLiteral("Данные"));
    SelectDBItem = addItem(DataMenu, QStringLiteral("SelectDBItem"), QStringLiteral("База данных..."),
                           &TMainForm::SelectDBItemClick);
    TabInfoItem = addItem(DataMenu, QStringLiteral("TabInfoItem"), QStringLiteral("Структура таблиц"),
                          &TMainForm::TabInfoItemClick);
    TabInfoItem->setCheckable(true);
    DataMenu->addSeparator();
    SQLItem = addItem(DataMenu, QStringLiteral("SQLItem"), QStringLiteral("SQL запрос..."), &TMainForm::SQLItemClick);
    onOpen(DataMenu, &TMainForm::DataMenuClick);

    WindowMenu = addMenu(QStringLiteral("WindowMenu"), QStringLiteral("Окно"));
    MosaicItem = addItem(WindowMenu, QStringLiteral("MosaicItem"), QStringLiteral("Мозаика"), &TMainForm::MosaicItemClick);
    CascadeItem =
        addItem(WindowMenu, QStringLiteral("CascadeItem"), QStringLiteral("Каскад"), &TMainForm::CascadeItemClick);
    WindowMenu->addSeparator();
    onOpen(WindowMenu, &TMainForm::WindowMenuClick);
    connect(WindowMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { UpdateWindowList(); }); });

    SetupMenu = addMenu(QStringLiteral("SetupMenu"), QStringLiteral("Настройка"));
    SetupItem = addItem(SetupMenu, QStringLiteral("SetupItem"), QStringLiteral("Параметры..."), &TMainForm::SetupItemClick);
    SetupMenu->menuAction()->setVisible(false);

    HelpMenu = addMenu(QStringLiteral("HelpMenu"), QStringLiteral("?"));
    AboutItem = addItem(HelpMenu, QStringLiteral("AboutItem"), QStringLiteral("О программе..."), &TMainForm::AboutItemClick);

    AddMenuShortcut(SaveAsItem, QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::FileMenuClick);
    AddMenuShortcut(ExitItem, QKeySequence(Qt::ALT | Qt::Key_F4), &TMainForm::FileMenuClick);
}

void TMainForm::AddMenuShortcut(QAction* item, const QKeySequence& keys, void (TMainForm::*menuHandler)())
{
    // The item shows its keys in the menu, but the keys themselves go to a frame-wide shortcut:
    // an action's own shortcut would do nothing while the action is disabled, before the menu's
    // handler had a chance to bring its state up to date.
    item->setShortcut(keys);
    item->setShortcutContext(Qt::WidgetShortcut);
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setObjectName(item->objectName() + QStringLiteral("Shortcut"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, item, menuHandler] {
        Guarded([this, item, menuHandler] {
            (this->*menuHandler)();
            if (item->isEnabled())
                item->trigger();
        });
    });
}

void TMainForm::BuildToolsPanel()
{
    ToolsPanel = new QWidget(this);
    ToolsPanel->setObjectName(QStringLiteral("ToolsPanel"));
    ToolsPanel->setFixedHeight(36);
    auto* row = new QHBoxLayout(ToolsPanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    FilePanel = new QWidget(ToolsPanel);
    FilePanel->setObjectName(QStringLiteral("FilePanel"));
    FilePanel->setFixedSize(217, 36);
    DataPanel = new QWidget(ToolsPanel);
    DataPanel->setObjectName(QStringLiteral("DataPanel"));
    DataPanel->setFixedSize(225, 36);
    row->addWidget(FilePanel);
    row->addWidget(DataPanel);
    row->addStretch(1);

    SaveAsSpeedButton = new QToolButton(FilePanel);
    SaveAsSpeedButton->setObjectName(QStringLiteral("SaveAsSpeedButton"));
    SaveAsSpeedButton->setGeometry(8, 8, 23, 22);
    SaveAsSpeedButton->setAutoRaise(false);
    SaveAsSpeedButton->setFocusPolicy(Qt::NoFocus);
    SaveAsSpeedButton->setIcon(SaveGlyph());
    SaveAsSpeedButton->setIconSize(QSize(16, 16));
    SaveAsSpeedButton->setToolTip(QStringLiteral("Сохранить результат запроса"));
    connect(SaveAsSpeedButton, &QToolButton::clicked, this, [this] { Guarded([this] { SaveAsSpeedButtonClick(); }); });
}

void TMainForm::BuildStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(true);
    const int encryptionWidth =
        std::max(50, StatusPanels::WidthToShow(QString::fromUtf16(kNoEncryption), StatusBar->font()));
    auto* panels = new StatusPanels({200, encryptionWidth, 200, 500}, StatusBar);
    StatusBar->addWidget(panels, 1);
    fStatus = FrameStatus(panels);
    setStatusBar(StatusBar);
}

TChildForm* TMainForm::ActiveChild() const
{
    if (!MdiArea)
        return nullptr;
    // currentSubWindow, unlike activeSubWindow, stays set while the frame is not the active window.
    return qobject_cast<TChildForm*>(MdiArea->currentSubWindow());
}

bool TMainForm::Saving() const
{
    const QList<TChildForm*> children = Children();
    return std::any_of(children.begin(), children.end(), [](const TChildForm* c) { return c->Saving(); });
}

QList<TChildForm*> TMainForm::Children() const
{
    QList<TChildForm*> children;
    if (!MdiArea)
        return children;
    for (QMdiSubWindow* w : MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = qobject_cast<TChildForm*>(w))
            children << child;
    return children;
}

// ---- creation and closing ---------------------------------------------------------------------

void TMainForm::FormCreate()
{
    MySQL = std::make_unique<DMySQL>();
    MySQL->SetOnBusy([this](DMySQL*) { ServerBusyChanged(); });
    MySQL->SetOnArrival([this](DMySQL*, const std::shared_ptr<DResultSet>& result) { OpenResultWindow(result); });
    MySQL->SetOnProgress([this](DMySQL*, qint64 rows, qint64 elapsedMs) { fStatus.ShowProgress(rows, elapsedMs); });
    MySQL->SetOnConnect([this](DMySQL*) { ShowConnection(); });
    MySQL->SetOnDisconnect([this](DMySQL*) { ShowConnection(); });
    MySQL->SetOnError([](DMySQL*, const TServerError& error) { ServerErrorBox::Show(error); });
    // A USE typed in the editor: the table window's list follows, once the connection is idle.
    MySQL->SetOnDatabaseChange([this](DMySQL*) { fPendingTableList = true; });
    WidgetPlacement placement(this);
    // Read whole, then given in one step; a bad Port, which ends the reading, is reported after.
    TConnectionParams params = MySQL->Params();
    const ConnectionProfileRead read = LoadFrameSettings(placement, ConnectionProfile::Of(params));
    read.Profile.ApplyTo(params);
    MySQL->SetParams(params);
    fStoredPassword = read.Profile.Password;
    if (read.Stopped)
        std::rethrow_exception(read.Stopped);
}

void TMainForm::OpenStoredPassword()
{
    if (!MySQL)
        return;
    TConnectionParams params = MySQL->Params();
    ::OpenStoredPassword(fStoredPassword, params);
    MySQL->SetParams(params);
}

void TMainForm::FormClose()
{
    if (MySQL && MySQL->Connected())
        MySQL->SetConnected(false);
    WidgetPlacement frame(this);
    QWidget hidden; // no table window: its position is 0, 0
    WidgetPlacement tab(fWindows.TabInfo ? static_cast<QWidget*>(fWindows.TabInfo) : &hidden);
    SaveSettings(frame, ConnectionProfile::Of(MySQL->Params(), fStoredPassword), tab);
    MySQL.reset();
}

void TMainForm::ServerBusyChanged()
{
    // Disabled at once, so no way of reaching them starts a second call; once idle they are
    // enabled again and the menus' handlers judge the connection when they open.
    const bool busy = MySQL && MySQL->Busy();
    ConnectItem->setEnabled(!busy);
    SelectDBItem->setEnabled(!busy);
    SQLItem->setEnabled(!busy);
    if (busy)
        return;
    // The session's database may have changed under a typed USE; the server said so in its reply.
    ShowConnection();
    if (fCloseWhenIdle)
        QTimer::singleShot(0, this, &QWidget::close);
    else if (fPendingTableList || !fPendingTableInfo.isEmpty())
        QTimer::singleShot(0, this, [this] { GuardedTask(RunPendingTableRequests()); });
}

void TMainForm::ShowConnection()
{
    fStatus.ShowConnection(MySQL.get());
}

bool TMainForm::EscapePressed(bool inFrame)
{
    // In the frame or one of its result windows, Esc stops the saves under way, and whatever
    // else it stops there, though the focus may be on a result window's grid, which keeps keys.
    const bool saving = inFrame && CsvSave::Running() > 0;
    if (saving)
        CsvSave::StopAll();
    // Sorts and searches too: each window keeps the order and the current cell it had.
    const bool working = inFrame && GridJob::Running() > 0;
    if (working) {
        GridJob::StopAll();
        if (!saving && !(MySQL && MySQL->Busy()))
            return true;
    }
    if (MySQL && MySQL->Busy()) {
        // While rows arrive this keeps those that came (their window stays) and ends the text.
        Guarded([this] { MySQL->Cancel(); });
        return true;
    }
    return saving;
}

namespace {

// A second from the user's close to the end of the process: the server is given part of it to
// stop what it does, the connection threads the rest to end.
constexpr int kEndWithinMs = 1000;
constexpr int kServerStopMs = 400;
constexpr int kEndMarginMs = 100;

QElapsedTimer& CloseClock()
{
    static QElapsedTimer clock;
    return clock;
}

} // namespace

int TMainForm::ExitWaitMs()
{
    if (!CloseClock().isValid())
        return kEndWithinMs;
    return static_cast<int>(std::max<qint64>(0, kEndWithinMs - kEndMarginMs - CloseClock().elapsed()));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!fCloseWhenIdle && !fClosed)
        CloseClock().start(); // this frame's first close: the user's
    const bool busy = MySQL && MySQL->Busy();
    if (busy || Saving()) {
        // A command still waits for the call: stop the call first, give the server a moment,
        // then give up on it; the frame closes once the command has ended. A save under way is
        // let finish: the file the user asked for is written whole. The user sees the frame go
        // at once.
        event->ignore();
        if (!fCloseWhenIdle) {
            fCloseWhenIdle = true;
            hide();
            if (busy) {
                QTimer::singleShot(kServerStopMs, this, [this] {
                    if (MySQL && MySQL->Busy())
                        MySQL->Abandon();
                });
                Guarded([this] { MySQL->Shutdown(); });
            }
        }
        return;
    }
    if (!fClosed && MySQL) {
        // A failure to write the settings is reported, and the program still ends.
        Guarded([this] { FormClose(); });
        fClosed = true;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    emit Ended();
}

void TMainForm::FormResize()
{
    const QRect outer = frameGeometry();
    const int extraW = outer.width() - width();
    const int extraH = outer.height() - height();
    int w = width();
    int h = height();
    if (outer.width() < kMinOuterWidth)
        w = kMinOuterWidth - extraW;
    if (outer.height() < kMinOuterHeight)
        h = kMinOuterHeight - extraH;
    if (w != width() || h != height())
        resize(w, h);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Guarded([this] { FormResize(); });
}

void TMainForm::FormKeyPress(int key)
{
    // Esc reaches the saves and the server through the frame's filter before any widget sees it
    // (EscapePressed); no other key means anything to the frame itself.
    Q_UNUSED(key);
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    Guarded([this, event] { FormKeyPress(event->key()); });
    QMainWindow::keyPressEvent(event);
}

// ---- menus --------------------------------------------------------------------------------------

void TMainForm::FileMenuClick()
{
    ConnectItem->setChecked(MySQL && MySQL->Connected());
    ConnectItem->setEnabled(!(MySQL && MySQL->Busy()));
    const bool hasChild = ActiveChild() != nullptr;
    // A window being saved is saved once: the command waits for the save under way. A window
    // whose rows are still being placed is not offered: its file would have them empty.
    SaveAsItem->setEnabled(hasChild && !ActiveChild()->Saving() && !ActiveChild()->Filling());
    CloseItem->setEnabled(hasChild);
    CloseAllItem->setEnabled(hasChild);
}

void TMainForm::DataMenuClick()
{
    const bool ready = MySQL && MySQL->Connected() && !MySQL->Busy();
    SelectDBItem->setEnabled(ready);
    SQLItem->setEnabled(ready);
    TabInfoItem->setChecked(fWindows.TabInfo && fWindows.TabInfo->isVisible());
}

void TMainForm::WindowMenuClick()
{
    const bool hasChild = ActiveChild() != nullptr;
    MosaicItem->setEnabled(hasChild);
    CascadeItem->setEnabled(hasChild);
}

void TMainForm::UpdateWindowList()
{
    // The list of open result windows after the separator, rebuilt each time the menu opens.
    const QList<QAction*> actions = WindowMenu->actions();
    const qsizetype separator = actions.indexOf(CascadeItem) + 1;
    for (qsizetype i = separator + 1; i < actions.size(); ++i) {
        WindowMenu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    TChildForm* current = ActiveChild();
    int n = 0;
    for (TChildForm* child : Children()) {
        QAction* item = WindowMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(child->windowTitle()));
        item->setObjectName(QStringLiteral("WindowListItem%1").arg(n));
        item->setCheckable(true);
        item->setChecked(child == current);
        QPointer<TChildForm> target(child);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target)
                MdiArea->setActiveSubWindow(target);
        });
    }
}

// ---- frame commands ----------------------------------------------------------------------------

void TMainForm::ExitItemClick()
{
    close();
}

void TMainForm::CloseItemClick()
{
    if (TChildForm* child = ActiveChild())
        child->close();
}

void TMainForm::CloseAllItemClick()
{
    QList<TChildForm*> children = Children();
    std::reverse(children.begin(), children.end());
    for (TChildForm* child : children)
        child->close();
}

void TMainForm::MosaicItemClick()
{
    TileInColumns(*MdiArea);
}

void TMainForm::CascadeItemClick()
{
    MdiArea->cascadeSubWindows();
}

void TMainForm::SetupItemClick()
{
    if (fWindows.Setup)
        fWindows.Setup->Execute();
}

void TMainForm::AboutItemClick()
{
    ShowInformation(QStringLiteral("Простая программа анализа данных.\r\n\r\n"
                                   "Работа с базой данных MySQL. Любые изменения в таблицах в саму базу не попадают. "
                                   "Пользуйтесь SQL-запросами.\r\n\r\n") +
                    QStringLiteral("Orvantis program — разработка команды Orvantis на Qt и MariaDB Connector/C."));
}
