#pragma once
// The table structure window: the tables of the current database on the left, the server's
// description of the chosen table on the right. It lives for the whole run and is only shown
// and hidden. It does not talk to the server itself, nor know who does: it says what it wants by
// its two signals, and whoever holds the connection (the frame) answers through SetTableNames
// and ShowDescription.

#include <QStringList>
#include <QWidget>

class QFrame;
class QListWidget;
class TStringGrid;

class TTabInfoForm : public QWidget {
    Q_OBJECT

public:
    explicit TTabInfoForm(QWidget* parent = nullptr);

    void FormCreate();
    // Runs each time the window is shown: lists the tables afresh, selects none, empties the grid.
    void RefreshButtonClick();
    // Runs on every selection change that the user makes in the list, never on the code's own.
    void TabNameListBoxClick();

    // Replaces the list's names and selects none, without it counting as the user's choice.
    void SetTableNames(const QStringList& names);
    void SelectNoTable();
    // Replaces the grid with a description: the column names and one row per column of the table.
    void ShowDescription(const QStringList& header, const QList<QStringList>& rows);

signals:
    // The tables of the current database are wanted afresh.
    void TableListWanted();
    // The description of the table the user chose is wanted.
    void DescriptionWanted(const QString& TableName);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Controls; each one's objectName is its member name, by which tests find them.
    QFrame* TableNamePanel = nullptr;
    QFrame* TabButtonPanel = nullptr;
    QListWidget* TabNameListBox = nullptr;
    TStringGrid* TabInfoStringGrid = nullptr;
};

extern TTabInfoForm* TabInfoForm;
