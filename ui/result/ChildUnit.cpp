#include "ui/result/ChildUnit.h"

#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "ui/result/CsvSave.h"
#include "ui/DesignColours.h"
#include "ui/result/FindBar.h"
#include "ui/Fonts.h"
#include "ui/result/GridCopy.h"
#include "ui/result/GridSort.h"
#include "ui/result/ResultArrival.h"
#include "ui/result/ResultGridModel.h"
#include "ui/result/ResultGridView.h"
#include "ui/StatusPanels.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

const QColor kHeaderGrey(0xA0, 0xA0, 0xA4);
constexpr int kClientWidth = 624;
constexpr int kClientHeight = 441;
constexpr int kFirstColumnWidth = 101;
constexpr int kDefaultColumnWidth = 64;
// The most a copy puts on the clipboard, in the cell's bytes.
constexpr qsizetype kCopyLimitBytes = qsizetype(64) << 20;
constexpr int kRowHeight = 24;
constexpr int kSaveProgressIntervalMs = 100;
constexpr int kSaveQuietMs = 2;

} // namespace

TChildForm::TChildForm(QWidget* parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("ChildForm"));
    setWindowTitle(QStringLiteral("Результат SQL запроса"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(Arial(13));
    QPalette p = palette();
    p.setColor(QPalette::Window, WorkspaceColour());
    setPalette(p);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ChildClient"));
    client->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fModel = new ResultGridModel(this);
    StringGrid = new ResultGridView(client);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setModel(fModel);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid->setShowGrid(true);
    StringGrid->setWordWrap(false);
    StringGrid->setTabKeyNavigation(false);
    StringGrid->verticalHeader()->hide();
    StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid->verticalHeader()->setMinimumSectionSize(1);
    StringGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = StringGrid->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultSectionSize(kDefaultColumnWidth);
    header->setHighlightSections(false);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; border: 1px solid #808080;"
                                         " padding: 0 2px; }")
                              .arg(kHeaderGrey.name()));
    // The view follows the thumb while it is dragged.
    StringGrid->verticalScrollBar()->setTracking(true);
    StringGrid->horizontalScrollBar()->setTracking(true);
    connect(header, &QHeaderView::sectionMoved, this, [this] { Guarded([this] { StringGridColumnMoved(); }); });
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!fSizingColumns)
            fUserSized = true;
    });
    // The grid stays read-only but copies: Ctrl+C and the context menu put the selected cells on
    // the clipboard, a single cell's whole text (the grid itself is given at most the first
    // 4,096 characters of it).
    CopyItem = new QAction(QStringLiteral("Копировать"), StringGrid);
    CopyItem->setObjectName(QStringLiteral("CopyItem"));
    CopyItem->setShortcut(QKeySequence::Copy);
    CopyItem->setShortcutContext(Qt::WidgetShortcut);
    connect(CopyItem, &QAction::triggered, this, [this] { Guarded([this] { Copy(false); }); });
    StringGrid->addAction(CopyItem);
    CopyWithNamesItem = new QAction(QStringLiteral("Копировать с заголовками"), StringGrid);
    CopyWithNamesItem->setObjectName(QStringLiteral("CopyWithNamesItem"));
    connect(CopyWithNamesItem, &QAction::triggered, this, [this] { Guarded([this] { Copy(true); }); });
    StringGrid->addAction(CopyWithNamesItem);
    StringGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->addWidget(StringGrid, 1);

    // A click on a column's header sorts the rows by it.
    fSort = new GridSort(*fModel, *header, this);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { Guarded([this, column] { fSort->Click(column); }); });
    connect(fSort, &GridSort::Status, this, [this](const QString& text) { fPanels[1]->setText(text); });

    fFind = new FindBar(*fModel, *StringGrid, client);
    connect(fFind, &FindBar::Status, this, [this](const QString& text) { fPanels[1]->setText(text); });
    layout->addWidget(fFind);
    FindItem = new QAction(QStringLiteral("Найти"), this);
    FindItem->setObjectName(QStringLiteral("FindItem"));
    FindItem->setShortcut(QKeySequence::Find);
    FindItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(FindItem, &QAction::triggered, this, [this] { Guarded([this] { fFind->Open(); }); });
    FindNextItem = new QAction(QStringLiteral("Найти далее"), this);
    FindNextItem->setObjectName(QStringLiteral("FindNextItem"));
    FindNextItem->setShortcut(QKeySequence(Qt::Key_F3));
    FindNextItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(FindNextItem, &QAction::triggered, this, [this] { Guarded([this] { fFind->Find(false); }); });
    FindPreviousItem = new QAction(QStringLiteral("Найти назад"), this);
    FindPreviousItem->setObjectName(QStringLiteral("FindPreviousItem"));
    FindPreviousItem->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    FindPreviousItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(FindPreviousItem, &QAction::triggered, this, [this] { Guarded([this] { fFind->Find(true); }); });
    addAction(FindItem);
    addAction(FindNextItem);
    addAction(FindPreviousItem);

    StatusBar = new QStatusBar(client);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // Placed by hand and clipped by the window, as the frame's are: a layout of fixed-width panels
    // would make 1,100 pixels the window's minimum width, wider than the frame's workspace.
    auto* panels = new StatusPanels({100, 250, 250, 500}, StatusBar);
    StatusBar->addWidget(panels, 1);
    for (int i = 0; i < 4; ++i)
        fPanels[i] = panels->Panel(i);
    layout->addWidget(StatusBar);

    setWidget(client);
    resize(kClientWidth, kClientHeight); // the frame around it is added when it is first shown

    Guarded([this] { FormCreate(); });
}

TChildForm::~TChildForm()
{
    if (fSave) {
        fSave.reset();
        emit SaveProgress(-1, 0);
        emit SaveEnded();
    }
}

void TChildForm::FormCreate()
{
    fModify = false;
}

void TChildForm::FormClose()
{
    // Freed on close, not merely hidden (WA_DeleteOnClose); the fill and the save learn of it
    // through Closed(). A save of the window's rows ends with it, leaving its target as it was.
    fClosed = true;
    if (fSave)
        fSave->Stop();
    if (fArrival && fArrival->Running() && !fModel->Complete())
        emit ClosedWhileArriving();
}

void TChildForm::closeEvent(QCloseEvent* event)
{
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted())
        Guarded([this] { FormClose(); });
}

void TChildForm::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    if (fClientSized || !widget())
        return;
    // The 624 × 441 client area plus whatever frame and title bar the style draws around it,
    // which is known only once the window is on screen.
    fClientSized = true;
    const QSize frame = size() - widget()->size();
    resize(QSize(kClientWidth, kClientHeight) + frame);
}

void TChildForm::keyPressEvent(QKeyEvent* event)
{
    QMdiSubWindow::keyPressEvent(event);
    // Keys typed in a result window stay here (Esc reaches the frame through its filter first).
    event->accept();
}

void TChildForm::StringGridColumnMoved()
{
    fModify = true;
}

void TChildForm::SizeGrid(std::int32_t columns, std::int32_t rows, bool utf8)
{
    fModel->Reset(columns, rows, utf8);
    ShowSize(columns, rows);
}

void TChildForm::ShowArriving(std::shared_ptr<DResultSet> result)
{
    const bool utf8 = result && result->Utf8;
    QStringList names;
    if (result) {
        names.reserve(static_cast<qsizetype>(result->FieldNames.size()));
        for (const QByteArray& name : result->FieldNames)
            names << (utf8 ? Codec::FromUtf8(name) : Codec::FromSystemCP(name));
    }
    fModel->Adopt(std::move(result), utf8);
    fModel->SetColumnNames(names);
    ShowSize(fModel->ColCount(), 0, true);
    delete fArrival;
    fArrival = new ResultArrival(this);
    // The first rows are in the grid before the widths are measured on them.
    fArrival->Start();
    FitColumnWidths();
}

bool TChildForm::Filling() const
{
    return fArrival && fArrival->Running();
}

void TChildForm::RowsEnded()
{
    if (fArrival)
        fArrival->LookNow();
}

void TChildForm::ShowArrived(bool arriving)
{
    ShowSize(fModel->ColCount(), fModel->GridRows(), arriving);
    if (arriving)
        return;
    const DResultSet& result = fModel->Result();
    if (result.SentAt != std::chrono::steady_clock::time_point() && result.LastRowAt >= result.SentAt) {
        const double seconds = std::chrono::duration<double>(result.LastRowAt - result.SentAt).count();
        fPanels[1]->setText(QString::number(seconds, 'f', 2).replace(u'.', u',') + QStringLiteral(" с"));
    }
    fSort->RowsIn();
}

void TChildForm::RefitColumnWidths()
{
    if (!fUserSized)
        FitColumnWidths();
}

void TChildForm::FitColumnWidths()
{
    // Sized once, from the names and the first rows, so nearly every name and value shows in
    // full; the first column keeps its fixed width (kFirstColumnWidth). The sample shrinks as the
    // columns grow, so a result of thousands of columns costs no more to measure than one of a few.
    const std::int32_t columns = fModel->ColCount();
    if (columns < 2)
        return;
    constexpr int kMinWidth = 40;
    constexpr int kMaxWidth = 400;
    constexpr int kCellsMeasured = 4000;
    constexpr qsizetype kCharsMeasured = 200;
    constexpr int kPadding = 10;
    const std::int32_t gridRows = fModel->GridRowCount();
    const std::int32_t sample = std::clamp<std::int32_t>(kCellsMeasured / columns, 1, kRowsMeasured);
    const QFontMetrics cellMetrics(StringGrid->font());
    const QFontMetrics nameMetrics(StringGrid->horizontalHeader()->font());
    QHeaderView* header = StringGrid->horizontalHeader();
    fSizingColumns = true;
    // Any column may hold a NULL, drawn as the word: it shows whole, also where the sample has none.
    const int nullWidth = cellMetrics.horizontalAdvance(QStringLiteral("NULL"));
    for (std::int32_t c = 1; c < columns; ++c) {
        int width = std::max(nullWidth, nameMetrics.horizontalAdvance(fModel->ColumnName(c).left(kCharsMeasured)));
        for (std::int32_t r = 1; r < gridRows && r <= sample; ++r)
            width = std::max(width, cellMetrics.horizontalAdvance(fModel->ShownText(r, c).left(kCharsMeasured)));
        header->resizeSection(c, std::clamp(width + kPadding, kMinWidth, kMaxWidth));
    }
    fSizingColumns = false;
}

void TChildForm::ShowSize(std::int32_t columns, std::int32_t rows, bool arriving)
{
    QHeaderView* header = StringGrid->horizontalHeader();
    // Without rows the names row is an ordinary, selectable row, so there is no header to show.
    // A result shown while it arrives has a row already, or has ended without any.
    header->setVisible(fModel->NamesAreHeader());
    if (columns > 0 && header->sectionSize(0) != kFirstColumnWidth) {
        fSizingColumns = true;
        header->resizeSection(0, kFirstColumnWidth);
        fSizingColumns = false;
    }
    QString text = QString::number(columns) + QLatin1Char('/') + QString::number(rows);
    if (arriving)
        text += QChar(0x2026);
    if (fPanels[0]->text() != text)
        fPanels[0]->setText(text);
}

void TChildForm::CopyCell()
{
    const QModelIndex current = StringGrid->currentIndex();
    if (!current.isValid())
        return;
    const std::int32_t gridRow = fModel->NamesAreHeader() ? current.row() + 1 : 0;
    // A giant cell would hold the program for most of a second and take twice its size again in
    // memory; the CSV export writes it a piece at a time instead.
    if (gridRow > 0 && fModel->Row(gridRow - 1).Cell(current.column()).size() > kCopyLimitBytes) {
        ShowInformation(QStringLiteral("Слишком много данных для буфера обмена (больше 64 МБ).\r\n"
                                       "Сохраните результат в CSV-файл: Файл → Сохранить как..."));
        return;
    }
    QGuiApplication::clipboard()->setText(fModel->GridText(gridRow, current.column()));
}

void TChildForm::Copy(bool withNames)
{
    const QItemSelection selection = StringGrid->selectionModel()->selection();
    const bool oneCell = selection.isEmpty() || (selection.size() == 1 && selection.first().width() == 1 &&
                                                 selection.first().height() == 1);
    if (oneCell && !withNames) {
        if (!selection.isEmpty())
            StringGrid->selectionModel()->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
        CopyCell();
        return;
    }
    QItemSelection cells = selection;
    if (cells.isEmpty() && StringGrid->currentIndex().isValid())
        cells.select(StringGrid->currentIndex(), StringGrid->currentIndex());
    const GridCopy copy(*fModel, *StringGrid->horizontalHeader(), cells);
    if (copy.Bytes(withNames) > static_cast<std::uint64_t>(kCopyLimitBytes)) {
        ShowInformation(QStringLiteral("Слишком много данных для буфера обмена (больше 64 МБ).\r\n"
                                       "Сохраните результат в CSV-файл: Файл → Сохранить как..."));
        return;
    }
    QGuiApplication::clipboard()->setText(copy.Text(withNames));
}

QString TChildForm::StatusText(int panel) const
{
    return panel >= 0 && panel < 4 ? fPanels[panel]->text() : QString();
}

QCoro::Task<> TChildForm::SaveCSVfile(QString FileName)
{
    if (fSave)
        throw EInOutError(EBUSY); // the command looks at Saving() first; nothing else asks twice
    const ResultGridModel& model = *fModel;
    const ResultCells& cells = model.Cells();
    const std::int32_t columns = model.ColCount();
    const QHeaderView* header = StringGrid->horizontalHeader();
    CsvSave::Source source;
    source.Cells = &cells;
    source.Rows = cells.Rows();
    source.PlacedRows = std::min(model.PlacedRows(), cells.Rows());
    source.Utf8 = model.Utf8();
    source.RowOrder = model.Order();
    // The columns in their order on screen.
    for (std::int32_t v = 0; v < columns; ++v) {
        const int logical = header->logicalIndex(v);
        source.Order.push_back(logical >= 0 ? logical : v);
        source.Names.push_back(Codec::ToSystemCP(model.ColumnName(source.Order.back())));
    }
    fSave = std::make_unique<CsvSave>(std::move(source), FileName);

    // Most results are written before an event pass would be due: they show no progress that
    // would only flash.
    const bool quiet = fSave->WaitFor(std::chrono::milliseconds(kSaveQuietMs));
    if (!quiet) {
        QTimer progress;
        progress.setInterval(kSaveProgressIntervalMs);
        connect(&progress, &QTimer::timeout, this, [this] { Guarded([this] { ShowSaveProgress(); }); });
        ShowSaveProgress();
        progress.start();
        // The window may be closed meanwhile (its save is stopped then), or freed: then nothing
        // of it is touched again.
        if (!co_await fSave->Ended())
            co_return;
    }
    const std::unique_ptr<CsvSave> save = std::move(fSave);
    if (!quiet)
        emit SaveProgress(-1, 0);
    emit SaveEnded();
    if (fClosed)
        co_return; // stopped with the window: the target stays as it was
    if (save->Written())
        fModify = false;
}

void TChildForm::ShowSaveProgress()
{
    if (fSave)
        emit SaveProgress(fSave->RowsWritten(), fSave->Percent());
}
