#pragma once
// Fills a result window from a result cursor, row by row, letting pending events run so the
// program stays usable: first before the first row, then whenever 10 ms have passed. It stops
// early when StopRequested is set, and at once, without touching the window again, when the
// window is closed meanwhile. The cursor is freed on every way out.

#include <QPointer>

#include <cstdint>
#include <memory>

class DMySQLResult;
class QMdiArea;
class QWidget;
class TChildForm;

class ResultFill {
public:
    // `frame` keeps the keyboard focus while the fill runs, so Esc reaches it.
    static void Run(TChildForm* window, std::unique_ptr<DMySQLResult> cursor, bool utf8, QWidget* frame,
                    QMdiArea* area);

    // Fills in progress, nested ones included.
    static int Running();
};
