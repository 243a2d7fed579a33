#include "support/RecordingDialogs.h"

RecordingDialogs::RecordingDialogs() : fPrevious(SetDialogs(this)) {}

RecordingDialogs::~RecordingDialogs()
{
    SetDialogs(fPrevious);
}

void RecordingDialogs::Record(Shown shown)
{
    fShown.push_back(shown);
    if (OnShow)
        OnShow(shown);
}

void RecordingDialogs::Information(const QString& text)
{
    Record({Kind::Information, text, {}});
}

void RecordingDialogs::InformationWithDetails(const QString& text, const QString& details)
{
    Record({Kind::Information, text, {}, details});
}

void RecordingDialogs::ErrorReport(const QString& text)
{
    Record({Kind::ErrorReport, text, {}});
}

QString RecordingDialogs::OpenFileName(const FileDialogOptions& options)
{
    Record({Kind::OpenFile, options.Title, options});
    if (fAnswers.empty())
        return {};
    QString answer = fAnswers.front();
    fAnswers.pop_front();
    return answer;
}

QString RecordingDialogs::SaveFileName(const FileDialogOptions& options)
{
    Record({Kind::SaveFile, options.Title, options});
    if (fAnswers.empty())
        return {};
    QString answer = fAnswers.front();
    fAnswers.pop_front();
    return answer;
}

QStringList RecordingDialogs::Texts(Kind kind) const
{
    QStringList out;
    for (const Shown& s : fShown)
        if (s.kind == kind)
            out << s.text;
    return out;
}

QStringList RecordingDialogs::InfoDetails() const
{
    QStringList out;
    for (const Shown& s : fShown)
        if (s.kind == Kind::Information)
            out << s.details;
    return out;
}

int RecordingDialogs::FileDialogs() const
{
    int n = 0;
    for (const Shown& s : fShown)
        if (s.kind == Kind::OpenFile || s.kind == Kind::SaveFile)
            ++n;
    return n;
}
