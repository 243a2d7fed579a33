#pragma once
// The find bar at the foot of a result window's grid (Ctrl+F): an edit "Найти"; Enter or F3 finds
// the next cell holding its text, Shift+F3 the previous one, in the order shown (CellFind). The
// found cell becomes the grid's current cell, scrolled into view; when there is none the window's
// panel 1 says so. The search runs off the UI thread (GridJob) and Esc stops it; Esc in the bar
// closes it.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class GridJob;
class QLineEdit;
class QTableView;
class ResultGridModel;
struct TFound;

class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(ResultGridModel& model, QTableView& grid, QWidget* parent = nullptr);
    ~FindBar() override;

    QLineEdit* Edit() const { return fEdit; }
    // Shows the bar with its text selected, ready for typing.
    void Open();
    void Close();
    // Looks for the next (or previous) cell from the grid's current one.
    void Find(bool backwards);
    bool Running() const { return fJob != nullptr; }

signals:
    // For the window's panel 1: "Не найдено", how far a long search is, or "".
    void Status(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Finished();

    ResultGridModel& fModel;
    QTableView& fGrid;
    QLineEdit* fEdit = nullptr;
    std::unique_ptr<GridJob> fJob;
    std::shared_ptr<TFound> fFound; // the job's result
    const void* fOrderSearched = nullptr; // the row order it searched in
    QTimer fProgress;
};
