#pragma once
// The SQL editor with a huge query file (BenchEditor.cpp): its own rounds and its own runs, no
// server needed.

#include <QString>

// The modes that belong to the editor's measurement: "--editor" (the rounds) and "editor" (one run).
bool IsEditorBench(const QString& mode);
// Creates its own application object.
int RunEditorBench(int argc, char* argv[]);
