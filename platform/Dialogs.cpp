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
