// The grid alone: a bare QTableView set up as the result window's grid (rows of one fixed
// height, no row header, painting held), over a model that holds nothing and only counts rows,
// given its rows in the fill's slices with an event pass between. No server, no store, no text:
// the longest pass here is what the toolkit's view itself costs on this machine, the part of the
// program's longest gap that no model of ours can remove.
#include "BenchChild.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <cstdio>

namespace {

// The fill's slice (ResultFill).
constexpr int kRowsPerPass = 131072;

class CountingModel final : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : fRows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 8; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void GrowTo(int rows)
    {
        beginInsertRows(QModelIndex(), fRows, rows - 1);
        fRows = rows;
        endInsertRows();
    }

private:
    int fRows = 0;
};

} // namespace

int RunViewAlone(int rows)
{
    CountingModel model;
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setMinimumSectionSize(1);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(24); // the result grid's row height
    view.setModel(&model);
    view.resize(800, 500);
    view.show();
    QCoreApplication::processEvents();

    view.setUpdatesEnabled(false);
    double worst = 0;
    int worstAt = 0;
    QElapsedTimer total;
    total.start();
    for (int given = 0; given < rows;) {
        QElapsedTimer pass;
        pass.start();
        given = std::min(rows, given + kRowsPerPass);
        model.GrowTo(given);
        QCoreApplication::processEvents();
        const double ms = pass.nsecsElapsed() / 1e6;
        if (ms > worst) {
            worst = ms;
            worstAt = given;
        }
    }
    view.setUpdatesEnabled(true);
    QCoreApplication::processEvents();
    std::printf("RESULT gap_ms=%.3f gap_rows=%d ms=%.3f\n", worst, worstAt, total.nsecsElapsed() / 1e6);
    return 0;
}
