#pragma once
// What the frame's status bar says: who is connected where, whether the connection is encrypted
// and the current database in panels 0 to 2, and in panel 3 the rows received while a statement
// runs or the rows saved while a result window is saved.

#include <QPointer>
#include <QtGlobal>

class DMySQL;
class StatusPanels;
class TChildForm;

class FrameStatus {
public:
    FrameStatus();
    explicit FrameStatus(StatusPanels* panels);

    // Empty while not connected (`mysql` may be null).
    void ShowConnection(const DMySQL* mysql);
    // Rows received so far and the time taken; a negative count clears the panel.
    void ShowProgress(qint64 rows, qint64 elapsedMs);
    // What the user's last statement without a result did (an UPDATE, a SET): the rows it
    // changed and the time it took, until the next command (ClearChange).
    void ShowChange(qint64 rows, double seconds);
    void ClearChange();
    // Panel 3 follows `window`'s saves from now on. Bound to the panel itself, so that a window
    // freed with the frame never reaches a frame half gone.
    void FollowSaves(TChildForm* window);

private:
    QPointer<StatusPanels> fPanels;
};
