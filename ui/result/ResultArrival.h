#pragma once
// Brings a result window's grid up to the rows that have arrived while the connection's thread
// keeps appending them: the grid reads only rows below the count the store has published, and is
// given them in slices, so no event pass waits long. The window shows "8/153000…" meanwhile and
// its final size once the result is complete (its last row arrived, or it was cut short) and every
// row is in the grid. A result whose rows ended in an error is no result: its window closes (the
// error's box says why). Owned by the window: it ends with it.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class TChildForm;

class ResultArrival : public QObject {
    Q_OBJECT

public:
    explicit ResultArrival(TChildForm* window);
    ~ResultArrival() override;
    ResultArrival(const ResultArrival&) = delete;
    ResultArrival& operator=(const ResultArrival&) = delete;

    // Gives the grid what has arrived so far and keeps following the store.
    void Start();
    // Looks at the store now rather than at the next tick (its call has just ended).
    void LookNow();
    // True until every row of a complete result is in the grid.
    bool Running() const { return fRunning; }
    // Windows whose rows are still on their way to the grid, in the whole program.
    static int Count();

private:
    void Step();
    // How long the grid waits between two slices while rows arrive: each slice makes the next
    // repaint walk every row the view holds, so a big grid grows less often.
    qint64 GrowthIntervalMs() const;

    TChildForm* fWindow;
    QTimer fTimer;
    QElapsedTimer fSinceGrowth;
    bool fRunning = false;
    bool fWidthsFitted = false; // fitted again once enough rows are in to measure
};
