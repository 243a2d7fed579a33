#pragma once
// The program's keys in the settings file (IniFileName()): the frame's placement and the
// connection parameters, read when the frame is created and written when it closes, and the
// table structure window's position, read when that window is created.

#include "settings/ConnectionProfile.h"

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

// Applies Main to the frame and returns what Connect gives, each key defaulting to `current`
// (which is returned whole when there is no file). A Port the connection object would reject
// stops the reading (see ReadConnectionProfile): the profile read so far comes back with the
// error, which the caller raises once it has given the profile to the connection object.
ConnectionProfileRead LoadFrameSettings(IWindowPlacement& frame, const ConnectionProfile& current);

// Applies TabInfo/Left and TabInfo/Top, each defaulting to the window's current value.
void LoadTabInfoSettings(IWindowPlacement& window);

// Writes Main, Connect (the password protected) and TabInfo; raises "Unable to write to <path>".
void SaveSettings(const IWindowPlacement& frame, const ConnectionProfile& connection, const IWindowPlacement& tabInfo);
