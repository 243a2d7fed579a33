#pragma once
// A connection object made by a test shows its errors as the frame has it show them: through the
// program's one place for the conversation's boxes, into the test's dialog recorder.

#include "db/DMySQL.h"
#include "ui/ServerErrorBox.h"

inline void ShowErrorBoxes(DMySQL& m)
{
    m.SetOnError([](DMySQL*, const TServerError& error) { ServerErrorBox::Show(error); });
}
