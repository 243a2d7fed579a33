#pragma once
// The frame: a multiple-document main window whose children are the result windows. It owns the
// connection object and wires the menus, the tool button, the status bar and Esc to the commands;
// the work belongs to the windows and objects the commands call. The class is spread over three
// files by what its commands are about:
//   MainUnit.cpp        building the frame, loading and saving the settings, closing, Esc, the
//                       menus' state, the window commands (close, tile, cascade, the window list),
//                       the settings dialog and About;
//   MainUnitTables.cpp  connecting, choosing the database and the table structure window's requests;
//   MainUnitQuery.cpp   the SQL command, the result windows it opens and fills, and saving a result.
// The program-wide windows it uses are handed to it once they exist (SetWindows).

#include "db/DB.h"
#include "platform/Dialogs.h"
#include "settings/ConnectionProfile.h"
#include "ui/FrameStatus.h"
#include "ui/TabInfoUnit.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolButton;
class TChildForm;
class TConnectForm;
class TSQLForm;
class TSelectDBForm;
class TSetupForm;

// The program-wide windows the frame's commands use.
struct TFrameWindows {
    QPointer<TConnectForm> Connect;
    QPointer<TSQLForm> SQL;
    QPointer<TSetupForm> Setup;
    QPointer<TSelectDBForm> SelectDB;
    QPointer<TTabInfoForm> TabInfo;
};

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The windows made after the frame, handed over once they exist.
    void SetWindows(const TFrameWindows& windows);
    // The connection object the frame owns, to look at (the bench and the tests do); null once
    // the close handler has freed it.
    DMySQL* Connection() const { return MySQL.get(); }

    // Handlers, named after the control and its event. Each runs inside Guarded() when a signal fires it.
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
    // The table window's two requests (its signals, connected by Program).
    void RefreshTableList();                          // MainUnitTables.cpp
    void RefreshInfoTable(const QString& TableName);  // MainUnitTables.cpp

    // How long the program may still wait, after the frame has closed, for connection threads
    // stuck in the network: what is left of a second since the user asked to close (a second
    // when nobody asked). The program ends within that second whatever the server does.
    static int ExitWaitMs();

signals:
    // The frame has closed for good. A frame hidden while it waited for the server does not end
    // the event loop by closing (it is no longer a visible window), so the program listens here.
    void Ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The frame owns the connection object: made in FormCreate, freed in FormClose, and freed
    // only while no call is under way (closeEvent defers the close until the connection is idle).
    std::unique_ptr<DMySQL> MySQL;

    // Controls, named by role and kind (also their objectName).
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

    TFrameWindows fWindows;

    // The result window that commands act on (the current child), or nullptr.
    TChildForm* ActiveChild() const;
    // Result windows in the order they were opened.
    QList<TChildForm*> Children() const;
    // True while one of them is being saved.
    bool Saving() const;

    // True once the frame has been asked to close while the connection was busy or a window was
    // saved: the command under way then ends quietly and the frame closes when the connection is
    // idle and the saves are over.
    bool Ending() const { return fCloseWhenIdle; }

    void BuildMenus();
    void BuildToolsPanel();
    void BuildStatusBar();
    void UpdateWindowList();
    void ServerBusyChanged();
    void ShowConnection(); // also after the default database changes
    // Esc that reached the frame or one of its windows (EscapeFilter): it goes to the saves and
    // the connection object; true when one of them took it.
    bool EscapePressed(bool inFrame);
    // One of the frame's own listings (MainUnitTables.cpp): its cursor, or null after the failure
    // box, or quietly null when the frame was asked to close meanwhile.
    QCoro::Task<std::unique_ptr<DMySQLResult>> RunListing(QByteArray statement);
    // The commands that wait for the server, as coroutines: the handlers above start them, and
    // each goes on from the event pass in which its call ended.
    QCoro::Task<> RunSQL();                          // MainUnitQuery.cpp
    QCoro::Task<> Connect();                         // MainUnitTables.cpp
    QCoro::Task<> SelectDatabase();                  // MainUnitTables.cpp
    QCoro::Task<> ListTables();                      // MainUnitTables.cpp
    QCoro::Task<> DescribeTable(QString TableName);  // MainUnitTables.cpp
    // Opens a result window for a result of the SQL command at its first row; its grid grows
    // while the rest arrive (MainUnitQuery.cpp).
    void OpenResultWindow(const std::shared_ptr<DResultSet>& result);
    QPointer<TChildForm> fArrivingWindow; // the window OpenResultWindow opened last
    // Shows what the SQL command's last statement without a result did, once its text has ended.
    void ShowChange();

    // A shortcut first brings its menu's state up to date, then fires the item only if enabled.
    void AddMenuShortcut(QAction* item, const QKeySequence& keys, void (TMainForm::*menuHandler)());

    // The table window's requests made while the connection was busy, carried out once it is
    // idle: the list, and the description of the table chosen last.
    QCoro::Task<> RunPendingTableRequests();
    bool fPendingTableList = false;
    QString fPendingTableInfo;

    // The password as the settings file gave it. A sealed one whose key was not at hand at
    // start-up is opened when the password is first needed: before the connect dialog shows it.
    void OpenStoredPassword();
    ProfilePassword fStoredPassword;

    bool fClosed = false;
    bool fCloseWhenIdle = false;
    FrameStatus fStatus;
};

extern TMainForm* MainForm;
