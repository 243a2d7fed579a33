/*
 * Shows table names in a list beside a grid, and turns showing the window or choosing a name into
 * requests by signal. Each showing that the program causes runs RefreshButtonClick, which asks for
 * the names and then clears the selection and the grid. A choice in the list runs
 * TabNameListBoxClick, which asks for that table's description; the answer comes in through
 * ShowDescription. SetTableNames and SelectNoTable block the list's signals, so filling or
 * clearing it asks for nothing.
 */
#include "ui/TabInfoUnit.h"

#include "platform/Dialogs.h"
#include "settings/Settings.h"
#include "ui/DesignColours.h"
#include "ui/Fonts.h"
#include "ui/StringGrid.h"
#include "ui/WidgetPlacement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

TTabInfoForm* TabInfoForm = nullptr;

namespace {

// The classic button shadow colour the grid's header is drawn in.
const QColor kButtonShadowColour(0xA0, 0xA0, 0xA0);

QFrame* Panel(QWidget* parent, const QString& name, bool raised)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    if (raised) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
    }
    return panel;
}

} // namespace

// Qt::Dialog makes this a window of its own even when it has a parent.
TTabInfoForm::TTabInfoForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TabInfoForm"));
    setWindowTitle(QStringLiteral("Параметры таблицы"));
    setFixedSize(784, 281);
    setFont(Arial(13));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, WorkspaceColour());
    setPalette(p);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    TableNamePanel = Panel(this, QStringLiteral("TableNamePanel"), false);
    TableNamePanel->setFixedWidth(160);
    auto* column = new QVBoxLayout(TableNamePanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TabButtonPanel = Panel(TableNamePanel, QStringLiteral("TabButtonPanel"), true);
    TabButtonPanel->setFixedHeight(41);
    column->addWidget(TabButtonPanel);
    TabNameListBox = new QListWidget(TableNamePanel);
    TabNameListBox->setObjectName(QStringLiteral("TabNameListBox"));
    TabNameListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    TabNameListBox->setSortingEnabled(false);
    // Lets eventFilter see the list's key presses before the list handles them.
    TabNameListBox->installEventFilter(this);
    column->addWidget(TabNameListBox, 1);
    row->addWidget(TableNamePanel);

    TabInfoStringGrid = new TStringGrid(this);
    TabInfoStringGrid->setObjectName(QStringLiteral("TabInfoStringGrid"));
    TabInfoStringGrid->horizontalHeader()->setDefaultSectionSize(96);
    TabInfoStringGrid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; border: 0px; border-right: 1px solid %2;"
                       " border-bottom: 1px solid %2; padding-left: 2px; }")
            .arg(kButtonShadowColour.name(), QColor(Qt::darkGray).name()));
    // One column, the header and one blank data row: the same empty look RefreshButtonClick
    // restores.
    TabInfoStringGrid->SetColCount(1);
    TabInfoStringGrid->SetRowCount(2);
    row->addWidget(TabInfoStringGrid, 1);

    // The code changes the list with its signals blocked, so only the user's changes arrive here.
    connect(TabNameListBox, &QListWidget::itemSelectionChanged, this, [this] { Guarded([this] { TabNameListBoxClick(); }); });

    // A starting position, set before FormCreate loads the settings so that it cannot override a
    // loaded one.
    move(0, 0);
    Guarded([this] { FormCreate(); });
}

void TTabInfoForm::FormCreate()
{
    // The adapter lives only for this call. An outer size set through it before the window shows
    // is remembered by PendingOuterSize, a child of the window, and so outlasts it.
    WidgetPlacement placement(this);
    LoadTabInfoSettings(placement);
}

void TTabInfoForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's own re-showings (after minimizing) are not showings of the window.
    if (!event->spontaneous())
        Guarded([this] { RefreshButtonClick(); });
}

bool TTabInfoForm::eventFilter(QObject* watched, QEvent* event)
{
    // With nothing selected, the first arrow key picks the item under the focus frame instead of
    // stepping past it, so walking the list with the arrows describes the first table too.
    if (watched == TabNameListBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QListWidgetItem* current = TabNameListBox->currentItem();
        // With row 0 current but unselected, Down selects row 0, and the next Down goes on to row
        // 1. The list's signals are not blocked here, so this counts as the user's choice and asks
        // for the description. Returning true keeps the key from the list, which would move on at
        // once.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && current && TabNameListBox->selectedItems().isEmpty()) {
            TabNameListBox->setCurrentItem(current, QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TTabInfoForm::RefreshButtonClick()
{
    // Asked for first, so that names delivered during the emit are in the list before the
    // selection is cleared. Without an answer the old names stay, but none is selected.
    emit TableListWanted();
    SelectNoTable();
    TabInfoStringGrid->SetColCount(1);
    TabInfoStringGrid->SetRowCount(2);
    // Resizing keeps the items that still fit, so the old header and first data cell have to be
    // emptied by hand.
    TabInfoStringGrid->SetCells(0, 0, QString());
    TabInfoStringGrid->SetCells(0, 1, QString());
}

void TTabInfoForm::TabNameListBoxClick()
{
    // The selection signal also comes when the user deselects an item; then nothing is asked and
    // the grid keeps what it shows.
    const QList<QListWidgetItem*> selected = TabNameListBox->selectedItems();
    if (!selected.isEmpty())
        emit DescriptionWanted(selected.front()->text());
}

void TTabInfoForm::SetTableNames(const QStringList& names)
{
    // The blocker inside SelectNoTable restores the state it found, so the list stays quiet until
    // this one goes out of scope.
    const QSignalBlocker quiet(TabNameListBox);
    TabNameListBox->clear();
    TabNameListBox->addItems(names);
    SelectNoTable();
}

void TTabInfoForm::SelectNoTable()
{
    const QSignalBlocker quiet(TabNameListBox);
    TabNameListBox->clearSelection();
    // clearSelection leaves the current item in place, so it is dropped separately; otherwise the
    // arrow keys would start from the old one.
    TabNameListBox->setCurrentRow(-1);
}

void TTabInfoForm::ShowDescription(const QStringList& header, const QList<QStringList>& rows)
{
    TabInfoStringGrid->Fill(header, rows);
}
