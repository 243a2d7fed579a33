#pragma once
// The table structure window: the tables of the current database on the left, the server's
// description of the chosen table on the right. It lives for the whole run and is only shown
// and hidden; the frame fills it (TMainForm::RefreshTableList, RefreshInfoTable).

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

    QFrame* TableNamePanel = nullptr;
    QFrame* TabButtonPanel = nullptr;
    QListWidget* TabNameListBox = nullptr;
    TStringGrid* TabInfoStringGrid = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TTabInfoForm* TabInfoForm;
