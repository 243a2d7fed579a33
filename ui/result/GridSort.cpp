#include "ui/result/GridSort.h"

#include "store/RowSort.h"
#include "ui/result/GridJob.h"
#include "ui/result/ResultGridModel.h"

#include <QHeaderView>

namespace {

constexpr int kProgressIntervalMs = 100;

} // namespace

GridSort::GridSort(ResultGridModel& model, QHeaderView& header, QObject* parent)
    : QObject(parent), fModel(model), fHeader(header)
{
    fHeader.setSortIndicatorShown(true);
    ShowIndicator();
    fProgress.setInterval(kProgressIntervalMs);
    connect(&fProgress, &QTimer::timeout, this, [this] {
        if (fJob)
            emit Status(QStringLiteral("Сортировка: %1 %").arg(fJob->Percent()));
    });
}

GridSort::~GridSort() = default;

void GridSort::Click(int column)
{
    if (column < 0 || column >= fModel.ColCount())
        return;
    if (column != fColumn) {
        fColumn = column;
        fDescending = false;
    } else if (!fDescending) {
        fDescending = true;
    } else {
        fColumn = -1;
        fDescending = false;
    }
    // The header turns its indicator on a click by itself; it shows the order in force until the
    // sort is done.
    ShowIndicator();
    if (fModel.Complete() && fModel.GridRows() == fModel.Cells().Rows() && !fWaitingForRows)
        Start();
    else
        fWaitingForRows = true;
}

void GridSort::RowsIn()
{
    if (!fWaitingForRows)
        return;
    fWaitingForRows = false;
    Start();
}

void GridSort::Start()
{
    // A sort under way is not wanted any more: the latest click is.
    const bool wasRunning = fJob != nullptr;
    fJob.reset();
    fProgress.stop();
    if (fColumn < 0 || fModel.GridRows() == 0) {
        fModel.SetOrder(nullptr);
        fShownColumn = fColumn;
        fShownDescending = fDescending;
        ShowIndicator();
        if (wasRunning)
            emit Status(QString());
        return;
    }
    TSortRequest request;
    request.Column = fColumn;
    const auto& kinds = fModel.Result().Kinds;
    request.Kind = static_cast<std::size_t>(fColumn) < kinds.size() ? kinds[static_cast<std::size_t>(fColumn)]
                                                                    : TColumnKind::Text;
    request.Utf8 = fModel.Utf8();
    request.Descending = fDescending;
    const std::shared_ptr<const DResultSet> result = fModel.SharedResult();
    const std::int32_t rows = fModel.GridRows();
    auto order = std::make_shared<std::optional<std::vector<std::int32_t>>>();
    fOrder = order;
    fJob = std::make_unique<GridJob>([result, rows, request, order](const std::atomic<bool>& stop,
                                                                    std::atomic<int>& percent) {
        *order = SortRows(result->Cells, rows, request, stop, percent);
    });
    connect(fJob.get(), &GridJob::Finished, this, &GridSort::Finished);
    fProgress.start();
}

void GridSort::Finished()
{
    fProgress.stop();
    const auto order = std::move(fOrder);
    // Its thread has ended; the job goes once its own event is over.
    fJob.release()->deleteLater();
    if (order && order->has_value()) {
        fModel.SetOrder(std::make_shared<const std::vector<std::int32_t>>(std::move(**order)));
        fShownColumn = fColumn;
        fShownDescending = fDescending;
    } else {
        // Stopped: the rows keep the order they had, and the next click starts from it.
        fColumn = fShownColumn;
        fDescending = fShownDescending;
    }
    ShowIndicator();
    emit Status(QString());
}

void GridSort::ShowIndicator()
{
    fHeader.setSortIndicator(fShownColumn, fShownDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
