#pragma once
// The SQL editor: a modal dialog in which the user writes the statement to run, or loads it from
// a query file and saves it to one. Created once, so the text lasts from one use to the next.

#include "platform/Dialogs.h"
#include "platform/QueryFile.h"
#include "ui/FixedDialog.h"

class QFrame;
class QPlainTextEdit;
class SqlColouring;

class TSQLForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TSQLForm(QWidget* parent = nullptr);

    QFrame* SQLEditPanel = nullptr;
    QPlainTextEdit* SQLMemo = nullptr;
    SqlColouring* Colouring = nullptr; // colours only, and not a huge text; the text is untouched
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* LoadButton = nullptr;
    QPushButton* SaveButton = nullptr;
    FileDialogOptions OpenDialog;
    FileDialogOptions SaveDialog;

    // Shows the dialog in the middle of the screen, modally; true when closed with OK.
    bool Execute() override;

    // The memo's text with CR LF between lines, as query files are written.
    QString SQLText() const;
    // The text as a statement for the server: the line breaks are LF, as this platform's are and
    // as the server's own clients send them (a string literal over two lines holds one LF).
    QString StatementText() const;
    void SetSQLText(const QString& text);
    // The encoding of the last successful load, used by every save.
    QueryFile::Encoding Encoding() const { return fEncoding; }

    void FormShow();
    void LoadButtonClick();
    void SaveButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QueryFile::Encoding fEncoding = QueryFile::Encoding::SystemCP;
};

extern TSQLForm* SQLForm;
