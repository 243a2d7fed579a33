#pragma once
// The real message boxes and file dialogs behind the IDialogs seam.

#include "platform/Dialogs.h"

class WidgetDialogs final : public IDialogs {
public:
    void Information(const QString& text) override;
    void InformationWithDetails(const QString& text, const QString& details) override;
    void ErrorReport(const QString& text) override;
    QString OpenFileName(const FileDialogOptions& options) override;
    QString SaveFileName(const FileDialogOptions& options) override;
};
