/*
 * Gathers the typed text, the columns as shown and the current cell into a request, searches on a
 * job's thread and makes the found cell current. Find() hands the thread shared or copied data, so
 * the grid stays usable meanwhile. Finished() then runs on the UI thread and checks the answer
 * against the grid as it is by then. A set fJob marks a search under way, and no other starts
 * until Finished() clears it.
 */
#include "ui/result/FindBar.h"

#include "ui/result/CellFind.h"
#include "ui/result/GridJob.h"
#include "ui/result/ResultGridModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {

constexpr int kProgressIntervalMs = 100;

} // namespace

FindBar::FindBar(ResultGridModel& model, QTableView& grid, QWidget* parent)
    : QWidget(parent), fModel(model), fGrid(grid)
{
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* label = new QLabel(QStringLiteral("Найти:"), this);
    fEdit = new QLineEdit(this);
    fEdit->setObjectName(QStringLiteral("FindEdit"));
    fEdit->setAccessibleName(QStringLiteral("Найти"));
    label->setBuddy(fEdit);
    layout->addWidget(label);
    layout->addWidget(fEdit, 1);
    fEdit->installEventFilter(this);
    connect(fEdit, &QLineEdit::returnPressed, this, [this] { Find(false); });
    fProgress.setInterval(kProgressIntervalMs);
    connect(&fProgress, &QTimer::timeout, this, [this] {
        if (fJob)
            emit Status(QStringLiteral("Поиск: %1 %").arg(fJob->Percent()));
    });
    hide();
}

// Defined here, where GridJob is a complete type; freeing fJob stops a search under way and waits
// for its thread.
FindBar::~FindBar() = default;

void FindBar::Open()
{
    show();
    fEdit->setFocus(Qt::ShortcutFocusReason);
    fEdit->selectAll();
}

void FindBar::Close()
{
    // Only asks: the job still ends through Finished(), which clears the status. Freeing it here
    // would hold the UI until the thread had ended.
    if (fJob)
        fJob->Stop();
    hide();
    fGrid.setFocus(Qt::OtherFocusReason);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::Find(bool backwards)
{
    if (fJob || fEdit->text().isEmpty() || !fModel.NamesAreHeader())
        return;
    const QHeaderView* header = fGrid.horizontalHeader();
    TFindRequest request;
    const auto result = fModel.SharedResult();
    // Shares ownership of the whole result while pointing at its cells, so they live as long as
    // the request does.
    request.Cells = std::shared_ptr<const ResultCells>(result, &result->Cells);
    request.RowOrder = fModel.Order();
    fOrderSearched = request.RowOrder.get();
    request.Rows = fModel.GridRows();
    const std::int32_t columns = fModel.ColCount();
    // Places are counted on screen: with model columns shown as 2, 0, 1, Columns is {2, 0, 1} and
    // a current cell in model column 0 gives FromColumn 1.
    for (std::int32_t v = 0; v < columns; ++v) {
        const int logical = header->logicalIndex(v);
        request.Columns.push_back(logical >= 0 ? logical : v);
    }
    const QModelIndex current = fGrid.currentIndex();
    if (current.isValid()) {
        request.FromRow = current.row();
        request.FromColumn = header->visualIndex(current.column());
    }
    request.Backwards = backwards;
    auto matcher = std::make_shared<const TextMatcher>(fEdit->text(), fModel.Utf8());
    auto found = std::make_shared<TFound>();
    fFound = found;
    fJob = std::make_unique<GridJob>([request = std::move(request), matcher, found](const std::atomic<bool>& stop,
                                                                                    std::atomic<int>& percent) {
        *found = FindCell(request, *matcher, stop, percent);
    });
    // Connecting after the thread has started loses nothing: the job queues its end to this
    // thread, which is still busy here.
    connect(fJob.get(), &GridJob::Finished, this, &FindBar::Finished);
    fProgress.start();
}

void FindBar::Finished()
{
    fProgress.stop();
    const bool stopped = fJob->Stopped();
    // Its thread has ended; the job goes once its own event is over.
    fJob.release()->deleteLater();
    const auto found = std::move(fFound);
    if (stopped) {
        emit Status(QString());
        return;
    }
    if (fModel.Order().get() != fOrderSearched) {
        emit Status(QString()); // sorted meanwhile: the place found is another cell now
        return;
    }
    if (!found || found->Column < 0 || found->Row >= fModel.GridRows()) {
        emit Status(QStringLiteral("Не найдено"));
        return;
    }
    const int logical = fGrid.horizontalHeader()->logicalIndex(found->Column);
    const QModelIndex index = fModel.index(found->Row, logical >= 0 ? logical : found->Column);
    // Find() starts from the current cell, so this is also where the next search goes on from.
    fGrid.setCurrentIndex(index);
    fGrid.scrollTo(index);
    emit Status(QString());
}
