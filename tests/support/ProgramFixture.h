#pragma once
// A whole program for UI tests: the six windows created as at start-up, the frame shown on
// the offscreen platform, the dialog seam recorded, and the settings file and key folder in a
// temporary folder of the test's own.

#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/TestServer.h"
#include "ui/Program.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program (again): creates the windows and shows the frame.
    void StartProgram();
    // Closes the frame as the user would (runs its close handler) and frees the windows.
    void StopProgram();
    // Ends the running program without its close handler, so the settings file stays as the
    // test writes it, puts `file` at the settings path and starts again.
    void RestartWith(const QByteArray& file);

    // Connects the frame's connection object to the throwaway server directly.
    void ConnectTo(const QByteArray& db, bool utf8 = true);

    QString IniPath() const;
    QString KeyFolder() const;

    RecordingDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<ProgramWindows> windows;
};

// Runs `action` with the next modal dialog once it is open (for Execute() calls that block).
// Gives up after `timeoutMs`, failing the test and closing the modal with reject().
void WhenModalOpens(std::function<void(QWidget* modal)> action, int timeoutMs = 5000);
