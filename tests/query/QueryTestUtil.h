#pragma once
// Shared by the query and CSV tests: the whole program connected to the throwaway server, a way
// to run a statement through the SQL command as the user does, and the grid's shown texts.

#include "support/ProgramFixture.h"
#include "ui/result/ChildUnit.h"

#include <QString>
#include <QStringList>
#include <QPointer>
#include <QElapsedTimer>
#include <QTimer>
#include "db/DB.h"
#include <functional>
#include <memory>

class QueryFixture : public ProgramFixture {
protected:
    void SetUp() override;

    // Types `sql` into the SQL editor, presses OK, and runs the command to its end and the
    // result windows' grids until every row that came is in them.
    void RunQuery(const QString& sql);
    // The newest result window, or nullptr.
    TChildForm* Newest() const;
};

// The text the grid shows at grid row `gridRow` (0 = the column names) and column `column`.
QString Shown(TChildForm* window, int gridRow, int column);
// A grid row's cells joined by "|".
QString ShownRow(TChildForm* window, int gridRow);

// Inside the open SQL editor: puts `sql` in the memo and presses OK. The frame is then made
// active again, as a window manager does when a modal dialog closes (the offscreen platform
// does not), so that keys typed later go where the user's would.
void AcceptInEditor(const QString& sql);

// Once the newest result window opened after this object was made has at least `rows` rows in its
// grid (looked at in every event pass), runs `action` once. Fired() tells whether it ran; the
// check ends with the object.
class WhenPlaced {
public:
    WhenPlaced(int rows, std::function<void(TChildForm* window)> action);
    ~WhenPlaced();
    WhenPlaced(const WhenPlaced&) = delete;
    WhenPlaced& operator=(const WhenPlaced&) = delete;
    bool Fired() const { return *fFired; }

private:
    QPointer<QTimer> fTimer;
    std::shared_ptr<bool> fFired = std::make_shared<bool>(false);
    QList<QPointer<TChildForm>> fEarlier;
};

// Once the connection has been in `phase` for `afterMs` (and `also` holds), runs `action` once,
// from an event pass inside the wait. Fired() tells whether it ran.
class WhenWaiting {
public:
    WhenWaiting(DMySQL::TPhase phase, int afterMs, std::function<void()> action,
                std::function<bool()> also = [] { return true; });
    bool Fired() const { return fFired; }

private:
    QTimer fTimer;
    QElapsedTimer fInPhase;
    bool fFired = false;
};

// Presses Esc on the widget that has the keyboard focus (the frame when none has).
void EscWhereTheFocusIs();

// The first column of each row of `sql` as the `mariadb` command-line client prints it (batch
// mode, no names), run against the test database: an independent reader of the server's state.
QStringList ClientRows(const QByteArray& sql, const QByteArray& database);

// A SELECT over `rows` rows of three small columns, long enough to still be filling after
// several event passes.
QString LongSelect(int rows);
