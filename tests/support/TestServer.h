#pragma once
// The throwaway servers that ctest starts for the run (tests/server/start.sh): the plain one, which
// offers no TLS, and the TLS one. Their addresses and accounts come from the file named by
// ORVANTIS_TEST_SERVER_ENV; a test that finds none fails.

#include "db/Handles.h"

#include <QByteArray>
#include <QString>

class DMySQL;

// Every account and database below exists on both servers, with the same password, unless it says
// otherwise. Account names are '%' accounts: they log in over TCP to 127.0.0.1.
struct TestServerInfo {
    QByteArray Host;
    int Port = 0;                            // the plain server (no TLS)
    QByteArray User, Password;               // root
    QByteArray LimitedUser, LimitedPassword; // rights on LimitedDB only
    QByteArray DB, LimitedDB, OtherDB;
    // Allowed one session at a time: a second login fails with the server's error 1226
    // (ER_USER_LIMIT_REACHED). May read DB and run SELECT SLEEP(n).
    QByteArray OneConnectionUser, OneConnectionPassword;
    // A login name in Cyrillic, as UTF-8 bytes ("пользователь"). The server matches it after
    // converting from the connection's character set, so it logs in as these bytes over utf8mb4
    // and as their Windows-1251 bytes over cp1251. May read DB.
    QByteArray CyrillicUser, CyrillicPassword;
    QString ClientCnf; // root on the plain server: mariadb --defaults-file=...
    QString StateDir;
    QString EnvFile;
    qint64 Pid = 0; // the plain server's

    // The TLS server, also on Host. It takes unencrypted connections too (except TlsOnlyUser's).
    int TlsPort = 0;
    qint64 TlsPid = 0;
    QString TlsCaFile;   // the throwaway CA; it signed both server certificates below
    QString TlsCertFile; // what the server presents: subjectAltName IP:127.0.0.1, DNS:localhost
    QString TlsKeyFile;
    QString TlsOtherCertFile; // for DNS:other.invalid only (see ServedCertificate.h)
    QString TlsOtherKeyFile;
    QString TlsServedCertFile, TlsServedKeyFile; // the files the server reads on FLUSH SSL
    QString TlsClientCnf; // root over TLS, the certificate checked: mariadb --defaults-file=...
    // REQUIRE SSL, on the TLS server only: refused (error 1045) without TLS. May read DB.
    QByteArray TlsOnlyUser, TlsOnlyPassword;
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

enum class Server { Plain, Tls };

// A root connection for setting up data; fails the test on error. Unencrypted, also to the TLS
// server.
class AdminConnection {
public:
    explicit AdminConnection(Server server = Server::Plain);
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
