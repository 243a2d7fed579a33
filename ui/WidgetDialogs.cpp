/*
 * Runs each dialog modally over the active window and returns once it is closed. The message boxes
 * share one caption, and both file choices go through RunFileDialog, which returns an empty string
 * when the user cancels.
 */
#include "ui/WidgetDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// No length is passed, so the title has to end with a null character.
QString Title()
{
    return QString::fromUtf16(kApplicationTitle);
}

// "Description|*.ext" becomes Qt's "Description (*.ext)".
QString QtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs: "SQL|*.sql|All|*.*" becomes "SQL (*.sql);;All (*.*)". A last part
    // without a partner is dropped, and an empty filter stays empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

QString RunFileDialog(const FileDialogOptions& options, bool save)
{
    QFileDialog dialog(QApplication::activeWindow(), options.Title, QString(), QtFilter(options.Filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a missing file is the loader's failure to report
    // Qt adds this to a typed name that has no suffix.
    dialog.setDefaultSuffix(options.DefaultExt);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Qt asks before overwriting by default, so only the wish not to be asked needs an option.
    if (save && !options.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

void WidgetDialogs::Information(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void WidgetDialogs::InformationWithDetails(const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, QApplication::activeWindow());
    // Folded away under Qt's own "show details" button, in Russian through Qt's translation.
    box.setDetailedText(details);
    box.exec();
}

void WidgetDialogs::ErrorReport(const QString& text)
{
    // The critical icon sets an error apart from the two information boxes, which have none.
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

QString WidgetDialogs::OpenFileName(const FileDialogOptions& options)
{
    return RunFileDialog(options, false);
}

QString WidgetDialogs::SaveFileName(const FileDialogOptions& options)
{
    return RunFileDialog(options, true);
}
