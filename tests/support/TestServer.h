#pragma once
// The throwaway server that ctest starts for the run (tests/server/start.sh). Its address and
// accounts come from the file named by ORVANTIS_TEST_SERVER_ENV; a test that finds none fails.

#include "db/Handles.h"

#include <QByteArray>
#include <QString>

class DMySQL;

struct TestServerInfo {
    QByteArray Host;
    int Port = 0;
    QByteArray User, Password;               // root
    QByteArray LimitedUser, LimitedPassword; // rights on LimitedDB only
    QByteArray DB, LimitedDB, OtherDB;
    QString StateDir;
    QString EnvFile;
    qint64 Pid = 0;
};

// A name as an identifier in the admin connection's SQL: in back quotes, inner ones doubled.
// Written here on its own rather than borrowed from the program, which it helps to test.
QByteArray Quoted(const QByteArray& name);

// Reads the file anew on each call (a restarted server gets a new pid).
TestServerInfo TestServer();

// Points a connection object at the throwaway server as root, with `db` as its database, and
// connects it.
void ConnectToTestServer(DMySQL& mysql, const QByteArray& db, bool utf8);

// How many statements a session has sent, not counting the one that asks; -1 on error.
long long StatementsSent(MYSQL* h);

// A root connection for setting up data; fails the test on error.
class AdminConnection {
public:
    AdminConnection();
    MYSQL* Handle() const { return fHandle.get(); }
    // Runs a statement and drops any rows; fails the current test on error.
    void Exec(const QByteArray& sql);
    // First column of the first row, or "" when there is none.
    QByteArray Scalar(const QByteArray& sql);

private:
    MysqlPtr fHandle;
};

// A fresh database for one test, dropped again at its end.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QByteArray& name);
    ~ScratchDatabase();
    const QByteArray& Name() const { return fName; }
    AdminConnection& Admin() { return fAdmin; }
    void Exec(const QByteArray& sql); // runs in this database

private:
    QByteArray fName;
    AdminConnection fAdmin;
};
