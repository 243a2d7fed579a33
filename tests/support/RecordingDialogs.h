#pragma once
// Stands in for the message boxes and file dialogs: records every text shown and answers
// file dialogs from a script. Installed for the lifetime of the object.

#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class RecordingDialogs final : public IDialogs {
public:
    enum class Kind { Information, ErrorReport, OpenFile, SaveFile };
    struct Shown {
        Kind kind;
        QString text;              // the box's text, or the file dialog's title
        FileDialogOptions options; // for file dialogs
        QString details;           // an information box's details, empty when it has none
    };

    RecordingDialogs();
    ~RecordingDialogs() override;

    void Information(const QString& text) override;
    void InformationWithDetails(const QString& text, const QString& details) override;
    void ErrorReport(const QString& text) override;
    QString OpenFileName(const FileDialogOptions& options) override;
    QString SaveFileName(const FileDialogOptions& options) override;

    // Answers for the next file dialogs, in order; an empty string cancels. With none left, cancel.
    void AnswerFileDialog(const QString& path) { fAnswers.push_back(path); }
    // Runs while a box is "open" (for tests that act from inside a modal box).
    std::function<void(const Shown&)> OnShow;

    const std::vector<Shown>& All() const { return fShown; }
    QStringList Texts(Kind kind) const;
    QStringList Infos() const { return Texts(Kind::Information); }
    // The details of each information box, in the order of Infos().
    QStringList InfoDetails() const;
    QStringList Errors() const { return Texts(Kind::ErrorReport); }
    int FileDialogs() const;
    void Clear() { fShown.clear(); }

private:
    void Record(Shown shown);
    std::vector<Shown> fShown;
    std::deque<QString> fAnswers;
    IDialogs* fPrevious;
};
