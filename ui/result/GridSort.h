#pragma once
// Sorting a result window's rows by a click on a column's header: ascending, then descending,
// then back to the order the server sent, the header's indicator showing the order in force.
// The sort runs off the UI thread (GridJob); meanwhile the grid keeps the order it had and stays
// usable, and Esc or a new click stops it. A click while rows are still arriving takes effect
// once they are all in the grid.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class GridJob;
class QHeaderView;
class ResultGridModel;

class GridSort : public QObject {
    Q_OBJECT

public:
    GridSort(ResultGridModel& model, QHeaderView& header, QObject* parent = nullptr);
    ~GridSort() override;

    // A click on the header of the model's `column`.
    void Click(int column);
    // Every row of the result is in the grid now.
    void RowsIn();
    bool Running() const { return fJob != nullptr; }
    // The column the rows are ordered by (-1: the server's order) and how.
    int Column() const { return fShownColumn; }
    bool Descending() const { return fShownDescending; }

signals:
    // For the window's panel 1: how far the sort is, and "" once it has ended.
    void Status(const QString& text);

private:
    void Start();
    void Finished();
    void ShowIndicator();

    ResultGridModel& fModel;
    QHeaderView& fHeader;
    // What the clicks asked for, and what the rows show.
    int fColumn = -1;
    bool fDescending = false;
    int fShownColumn = -1;
    bool fShownDescending = false;
    bool fWaitingForRows = false;
    std::unique_ptr<GridJob> fJob;
    std::shared_ptr<std::optional<std::vector<std::int32_t>>> fOrder; // the job's result
    QTimer fProgress;
};
