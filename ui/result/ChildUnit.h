#pragma once
// A result window: a child window of the frame holding one query's cells in a read-only grid,
// with a status bar whose first panel gives the result's size. It is freed when closed.

#include <QCoro/QCoroTask>
#include <QMdiSubWindow>

#include <cstdint>
#include <memory>
#include <vector>

class CsvSave;
class FindBar;
class GridSort;
class QAction;
class QLabel;
class ResultArrival;
struct DResultSet;
class QStatusBar;
class QTableView;
class ResultGridModel;

class TChildForm : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TChildForm(QWidget* parent = nullptr);
    // A save under way is stopped and waited for first: it reads the window's cells.
    ~TChildForm() override;

    QTableView* StringGrid = nullptr;
    QStatusBar* StatusBar = nullptr;
    QAction* CopyItem = nullptr;          // the grid's "Копировать", also Ctrl+C
    QAction* CopyWithNamesItem = nullptr; // "Копировать с заголовками"
    QAction* FindItem = nullptr;          // Ctrl+F: the find bar
    QAction* FindNextItem = nullptr;      // F3
    QAction* FindPreviousItem = nullptr;  // Shift+F3
    FindBar* Finder() const { return fFind; }
    GridSort* Sorter() const { return fSort; }
    ResultGridModel* Model() const { return fModel; }

    // True after a column move, false again after a successful CSV save.
    bool Modify() const { return fModify; }
    // True once the window has been closed; it is freed when control returns to the event loop.
    bool Closed() const { return fClosed; }

    // Sizes the grid for `columns` columns and `rows` result rows (the names row comes on top),
    // shows the size in status panel 0 and chooses how the names row is drawn.
    void SizeGrid(std::int32_t columns, std::int32_t rows, bool utf8);
    // Shows a received result from its first row on (or once it has ended without rows), while
    // the rest of its rows arrive: the grid grows as they do (ResultArrival).
    void ShowArriving(std::shared_ptr<DResultSet> result);
    QString StatusText(int panel) const;
    // Widens or narrows every column but the first to its name and the contents of its first
    // rows (up to kRowsMeasured), within bounds.
    void FitColumnWidths();
    static constexpr std::int32_t kRowsMeasured = 50;
    // Fits the widths again once more rows are in to measure, unless the user has sized a
    // column meanwhile.
    void RefitColumnWidths();
    // Panel 0 with the rows in the grid so far, followed by "…" while more are on their way.
    void ShowArrived(bool arriving);

    // True while rows of the window's result are still on their way to its grid.
    bool Filling() const;
    // The call that received the rows has ended: the grid takes the last of them in without
    // waiting for its next look at the store.
    void RowsEnded();

    // The window's event handlers.
    void FormCreate();
    void FormClose();
    void StringGridColumnMoved();
    // Puts the current cell's whole text on the clipboard.
    void CopyCell();
    // Puts the selected cells on the clipboard: one cell's whole text as it is, a range as
    // tab-separated lines (GridCopy), with the columns' names first when asked.
    void Copy(bool withNames);
    // Writes the grid as CSV; raises the I/O error on failure, Modify unchanged then. The file is
    // written on a thread of its own and the coroutine goes on once it is, so the program stays
    // usable; Esc (CsvSave::StopAll) or closing the window stops it, and the target then stays
    // as it was and Modify unchanged. Closing the frame lets it finish.
    QCoro::Task<> SaveCSVfile(QString FileName);
    bool Saving() const { return fSave != nullptr; }

signals:
    // How far the save under way is, while it runs; `rows` -1 once it has ended.
    void SaveProgress(qint64 rows, int percent);
    // The save under way has ended (written, failed or stopped), or gone with the window.
    void SaveEnded();
    // The window was closed while the server was still sending its rows: the statement is not
    // wanted any more.
    void ClosedWhileArriving();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowSize(std::int32_t columns, std::int32_t rows, bool arriving = false);
    // How far the save under way is, for the frame's status bar.
    void ShowSaveProgress();

    ResultGridModel* fModel = nullptr;
    QLabel* fPanels[4] = {};
    bool fModify = false;
    bool fClosed = false;
    ResultArrival* fArrival = nullptr;
    GridSort* fSort = nullptr;
    FindBar* fFind = nullptr;
    bool fUserSized = false;  // the user has changed a column's width
    bool fSizingColumns = false;
    bool fClientSized = false;
    std::unique_ptr<CsvSave> fSave;
};
