#pragma once
// The frame as tests reach it: its controls by their names (objectName), as a user finds
// them on the screen, and its connection object, which tests drive or inspect directly.

#include "db/DMySQL.h"
#include "ui/result/ChildUnit.h"
#include "ui/MainUnit.h"
#include "ui/result/ResultArrival.h"

#include <QAction>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <QToolButton>

#include <algorithm>

// The running frame's connection object; null once the close handler has freed it.
inline DMySQL* FrameConnection()
{
    return MainForm ? MainForm->Connection() : nullptr;
}

// One of the running frame's controls by its objectName; null when it has none of that name.
// The frame's own controls are its direct children or below them, and findChild looks at an
// object's direct children before their descendants, so a result window's control of the same
// name (each has its "StatusBar") never stands in for the frame's.
template <class T = QWidget>
T* FrameChild(const char* name)
{
    return MainForm ? MainForm->findChild<T*>(QLatin1StringView(name)) : nullptr;
}

// A menu item of the frame ("ConnectItem", "SQLItem", ...).
inline QAction* FrameItem(const char* name)
{
    return FrameChild<QAction>(name);
}

inline QMenu* FrameMenu(const char* name)
{
    return FrameChild<QMenu>(name);
}

// The result windows in the frame's workspace, in the order they were opened.
inline QList<TChildForm*> ResultWindows()
{
    QList<TChildForm*> windows;
    if (auto* area = FrameChild<QMdiArea>("MdiArea"))
        for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder))
            if (auto* child = qobject_cast<TChildForm*>(w))
                windows << child;
    return windows;
}

// The result window the frame's commands act on (the workspace's current one), or null.
inline TChildForm* ActiveResultWindow()
{
    auto* area = FrameChild<QMdiArea>("MdiArea");
    return area ? qobject_cast<TChildForm*>(area->currentSubWindow()) : nullptr;
}

// Waits until the commands started have ended: the connection is idle (or gone) and every
// result's rows are in their grid. The commands go on from event passes of their own, so a
// trigger returns once they first wait; this is what a test then waits for. The frame starts
// the table window's requests made meanwhile in the pass after the connection is idle: the
// state must hold over a pass to count.
inline bool CommandsEnd(int ms = 120000)
{
    auto ended = [] {
        const DMySQL* m = FrameConnection();
        return !(m && m->Busy()) && ResultArrival::Count() == 0;
    };
    QDeadlineTimer deadline(ms);
    while (QTest::qWaitFor(ended, int(std::max<qint64>(0, deadline.remainingTime())))) {
        QCoreApplication::processEvents();
        if (ended())
            return true;
    }
    return false;
}

// Waits until no result window is being saved.
inline bool SavesEnd(int ms = 120000)
{
    return QTest::qWaitFor(
        [] {
            const QList<TChildForm*> windows = ResultWindows();
            return std::none_of(windows.begin(), windows.end(), [](const TChildForm* w) { return w->Saving(); });
        },
        ms);
}
