#pragma once
// The classic desktop colours the windows are designed in, defined once for every window.

#include <QColor>

// The application workspace: the frame's client area, the table window, the result windows.
inline QColor WorkspaceColour()
{
    return QColor(0xAB, 0xAB, 0xAB);
}
