#pragma once
// The six program-wide windows, created in this order and living for the whole run:
// the frame, the connect dialog, the SQL editor, the settings dialog, the database selection
// and the table structure window. The program and the UI tests both start through here.

#include "ui/WidgetDialogs.h"

class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};
