#pragma once
// The classic desktop colours the windows are designed in, defined once for every window.

#include <QColor>

// The application workspace: the frame's client area, the table window, the result windows.
inline QColor WorkspaceColour()
{
    return QColor(0xAB, 0xAB, 0xAB);
}

// An SQL NULL in a result grid: a greyed «NULL», told apart from an empty string at a glance.
inline QColor NullCellColour()
{
    return QColor(0x90, 0x90, 0x90);
}
