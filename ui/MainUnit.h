#pragma once
// The frame: a multiple-document main window whose children are the result windows. It owns
// the connection object, loads and saves the settings, and carries every command's menu item.

#include "db/DB.h"
#include "platform/Dialogs.h"
#include "settings/ConnectionProfile.h"
#include "ui/TabInfoUnit.h"

#include <QList>
#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolButton;
class StatusPanels;
class TChildForm;

// Set by Esc in the frame, cleared before each fill, polled by every fill in progress.
extern bool StopRequested;

class TMainForm : public QMainWindow, public TTableSource {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The frame owns the connection object: made in FormCreate, freed in FormClose, and freed
    // only while no call is under way (closeEvent defers the close until the connection is idle).
    // Code that only borrows it takes MySQL.get().
    std::unique_ptr<DMySQL> MySQL;

    // Controls, named as in the design (also their objectName).
    QMenuBar* MainMenu = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* DataMenu = nullptr;
    QMenu* WindowMenu = nullptr;
    QMenu* SetupMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* ConnectItem = nullptr;
    QAction* SaveAsItem = nullptr;
    QAction* CloseItem = nullptr;
    QAction* CloseAllItem = nullptr;
    QAction* ExitItem = nullptr;
    QAction* SelectDBItem = nullptr;
    QAction* TabInfoItem = nullptr;
    QAction* SQLItem = nullptr;
    QAction* MosaicItem = nullptr;
    QAction* CascadeItem = nullptr;
    QAction* SetupItem = nullptr;
    QAction* AboutItem = nullptr;
    QWidget* ToolsPanel = nullptr;
    QWidget* FilePanel = nullptr;
    QWidget* DataPanel = nullptr;
    QToolButton* SaveAsSpeedButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMdiArea* MdiArea = nullptr;
    FileDialogOptions SaveDialog; // the CSV save dialog

    // The result window that commands act on (the current child), or nullptr.
    TChildForm* ActiveChild() const;
    // Result windows in the order they were opened.
    QList<TChildForm*> Children() const;

    // Handlers, as the design names them. Each runs inside Guarded() when a signal fires it.
    void FormCreate();
    void FormClose();
    void FormResize();
    void FormKeyPress(int key);
    void FileMenuClick();
    void DataMenuClick();
    void WindowMenuClick();
    void ConnectItemClick();        // MainUnitTables.cpp
    void SaveAsSpeedButtonClick();  // MainUnitQuery.cpp
    void CloseItemClick();
    void CloseAllItemClick();
    void ExitItemClick();
    void SelectDBItemClick();       // MainUnitTables.cpp
    void TabInfoItemClick();        // MainUnitTables.cpp
    void SQLItemClick();            // MainUnitQuery.cpp
    void MosaicItemClick();
    void CascadeItemClick();
    void SetupItemClick();
    void AboutItemClick();
    // The table window's two requests (the frame is its table source).
    void RefreshTableList() override;                          // MainUnitTables.cpp
    void RefreshInfoTable(const QString& TableName) override;  // MainUnitTables.cpp

    // True once the frame has been asked to close while the connection was busy: the command
    // under way then ends quietly and the frame closes when the connection is idle.
    bool Ending() const { return fCloseWhenIdle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildMenus();
    void BuildToolsPanel();
    void BuildStatusBar();
    void UpdateWindowList();
    void ServerBusyChanged();
    void ShowProgress(qint64 rows, qint64 elapsedMs);
    // Whether a key event's receiver is the frame's window or a widget in it.
    bool InFrame(QObject* watched) const;
    // One of the frame's own listings (MainUnitTables.cpp): its cursor, or null after the failure
    // box, or quietly null when the frame was asked to close meanwhile.
    std::unique_ptr<DMySQLResult> RunListing(const QByteArray& statement);
    // Opens a result window for one result of the SQL command and fills it (MainUnitQuery.cpp).
    void ShowResult(std::unique_ptr<DResultSet> result, bool utf8);
public:
    void ShowConnection(); // also after the default database changes

private:
    // A shortcut first brings its menu's state up to date, then fires the item only if enabled.
    void AddMenuShortcut(QAction* item, const QKeySequence& keys, void (TMainForm::*menuHandler)());

    // The table window's requests made while the connection was busy, carried out once it is
    // idle: the list, and the description of the table chosen last.
    void RunPendingTableRequests();
    bool fPendingTableList = false;
    QString fPendingTableInfo;

    // The password as the settings file gave it. A sealed one whose key was not at hand at
    // start-up is opened when the password is first needed: before the connect dialog shows it.
    void OpenStoredPassword();
    ProfilePassword fStoredPassword;

    bool fClosed = false;
    bool fCloseWhenIdle = false;
    StatusPanels* fStatusPanels = nullptr;
};

extern TMainForm* MainForm;
