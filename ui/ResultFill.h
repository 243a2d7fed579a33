#pragma once
// Fills a result window from a result cursor, giving the grid its rows in slices with an event
// pass before each, so the program stays usable. Esc's stop ends the placing of rows early (the
// rest of a big grid is then sized after the command has ended), and closing the window ends the
// fill at once, without touching the window again. The cursor is freed on every way out.

#include <QPointer>

#include <cstdint>
#include <memory>

class DMySQLResult;
class QMdiArea;
class QWidget;
class TChildForm;

// Esc's request to stop the fills under way. The frame owns it: Esc sets it, each new fill clears
// it as it starts, and every fill under way (nested ones included) reads it between its passes.
class FillStop {
public:
    void Request() { fRequested = true; }
    void Clear() { fRequested = false; }
    bool Requested() const { return fRequested; }

private:
    bool fRequested = false;
};

class ResultFill {
public:
    // `frame` keeps the keyboard focus while the fill runs, so Esc reaches it; `stop` is read
    // between the passes.
    ResultFill(TChildForm* window, QWidget* frame, QMdiArea* area, const FillStop& stop);
    ResultFill(const ResultFill&) = delete;
    ResultFill& operator=(const ResultFill&) = delete;

    void Run(std::unique_ptr<DMySQLResult> cursor, bool utf8);

    // Fills in progress, nested ones included.
    static int Running();

private:
    TChildForm* fWindow;
    QWidget* fFrame;
    QMdiArea* fArea;
    const FillStop& fStop;
};
