#include "platform/Dialogs.h"

#include <cstdio>

namespace {

// Used before the windows exist and in programs without them: says it on stderr, cancels dialogs.
class StderrDialogs final : public IDialogs {
public:
    void Information(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
    void InformationWithDetails(const QString& text, const QString& details) override
    {
        Information(details.isEmpty() ? text : text + QLatin1Char('\n') + details);
    }
    void ErrorReport(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
    QString OpenFileName(const FileDialogOptions&) override { return {}; }
    QString SaveFileName(const FileDialogOptions&) override { return {}; }
};

StderrDialogs gFallback;
IDialogs* gDialogs = &gFallback;

} // namespace

IDialogs* SetDialogs(IDialogs* dialogs)
{
    IDialogs* previous = gDialogs == &gFallback ? nullptr : gDialogs;
    gDialogs = dialogs ? dialogs : &gFallback;
    return previous;
}

IDialogs& Dialogs()
{
    return *gDialogs;
}

void ShowInformation(const QString& text)
{
    Dialogs().Information(text);
}

void ShowInformation(const QString& text, const QString& details)
{
    Dialogs().InformationWithDetails(text, details);
}

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorReport(const QString& message)
{
    Dialogs().ErrorReport(WithFullStop(message));
}

void ReportCurrentException() noexcept
{
    try {
        ShowErrorReport(CurrentErrorMessage());
    } catch (...) {
        // The report itself failed (out of memory while showing it): nothing more can be done.
    }
}

namespace {

QCoro::Task<> Reported(QCoro::Task<> command)
{
    try {
        co_await std::move(command);
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace

void GuardedTask(QCoro::Task<> command) noexcept
{
    // Nobody awaits the wrapper: it runs to its end on its own and frees itself there. Making
    // its frame can only fail for want of memory.
    try {
        Reported(std::move(command));
    } catch (...) {
        ReportCurrentException();
    }
}
