#pragma once
// The program's keys in the settings file (IniFileName()): the frame's placement and the
// connection parameters, read when the frame is created and written when it closes, and the
// table structure window's position, read when that window is created.

#include "db/DMySQL.h"

// A window's outer placement, as the settings see it; the windows adapt themselves to this
// (ui/WidgetPlacement.h), so nothing here knows widgets.
class IWindowPlacement {
public:
    virtual ~IWindowPlacement() = default;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;  // outer width
    virtual int Height() const = 0; // outer height
    virtual void SetLeft(int value) = 0;
    virtual void SetTop(int value) = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual bool Maximized() const = 0;
    virtual void SetMaximized(bool value) = 0; // false: the normal (not maximized) state
};

// Applies Main and Connect in the designed order, the encryption keys last. A Port the
// connection object rejects raises the conversion error after Host was taken; the keys after it
// are then not read.
void LoadFrameSettings(IWindowPlacement& frame, DMySQL& mysql);

// A sealed password whose key was not at hand at start-up (the Secret Service is not asked then)
// is opened here, when it is first needed; the connection object then holds the password. Does
// nothing once the password was opened, tried, or changed.
void OpenStoredPassword(DMySQL& mysql);

// Applies TabInfo/Left and TabInfo/Top, each defaulting to the window's current value.
void LoadTabInfoSettings(IWindowPlacement& window);

// Writes Main, Connect (the password protected) and TabInfo; raises "Unable to write to <path>".
void SaveSettings(const IWindowPlacement& frame, const DMySQL& mysql, const IWindowPlacement& tabInfo);
