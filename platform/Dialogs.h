#pragma once
// The one way the program shows information boxes, the error report and file dialogs.
// The widget implementation is installed at start-up (ui/WidgetDialogs); tests install a
// recorder. Code below the windows reaches the user only through here.

#include "platform/Errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <new>
#include <stdexcept>

struct FileDialogOptions {
    QString Title;
    QString Filter;      // "Description|*.ext", as the program's texts give it
    QString DefaultExt;  // without the dot
    bool OverwritePrompt = false;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A modal box captioned with the application title, the text, one OK button.
    virtual void Information(const QString& text) = 0;
    // Same, with a longer explanation the user can unfold under the text (a failed connection's
    // library error). Empty details show the plain box; a seam with no place for them shows the
    // text alone.
    virtual void InformationWithDetails(const QString& text, const QString& details)
    {
        (void)details;
        Information(text);
    }
    // Same, with the error icon; the text already carries its full stop.
    virtual void ErrorReport(const QString& text) = 0;
    // Empty when the user cancels.
    virtual QString OpenFileName(const FileDialogOptions& options) = 0;
    virtual QString SaveFileName(const FileDialogOptions& options) = 0;
};

// Installs `dialogs` (not owned; nullptr restores the fallback) and returns the previous one.
IDialogs* SetDialogs(IDialogs* dialogs);
IDialogs& Dialogs();

inline constexpr char16_t kApplicationTitle[] = u"Orvantis program";

void ShowInformation(const QString& text);
void ShowInformation(const QString& text, const QString& details);

// The message plus "." unless it already ends with "." or a character that sorts below it.
QString WithFullStop(const QString& message);
void ShowErrorReport(const QString& message);

// Reports the exception being handled through the error report; called inside a catch block.
void ReportCurrentException() noexcept;

// Runs a command; whatever it raises goes to the error report and the rest of the command is
// skipped. Every handler connected to a signal goes through here, so nothing crosses Qt's
// event dispatch.
template <typename F>
void Guarded(F&& command) noexcept
{
    try {
        command();
    } catch (...) {
        ReportCurrentException();
    }
}

// Lets a command that waits (a coroutine, already started) run on by itself: what it raises,
// before its first wait or after any, goes to the error report as Guarded's would. Its frame is
// freed when it ends.
void GuardedTask(QCoro::Task<> command) noexcept;
