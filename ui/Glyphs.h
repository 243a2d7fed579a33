#pragma once
// Glyphs drawn by the program itself, so it ships no image files.

#include <QIcon>

// A small floppy disk for the save button.
QIcon SaveGlyph();
// The program's icon: a database cylinder with a grid.
QIcon ProgramIcon();
