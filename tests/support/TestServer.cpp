/*
 * Turns the key=value file named by ORVANTIS_TEST_SERVER_ENV into a TestServerInfo and builds the
 * tests' connections on it. The admin connection and the connection object under test both take
 * address and account from TestServer(), which parses the file again on each call. ScratchDatabase
 * holds one admin connection, so its SQL runs in a single session whose default database is the
 * scratch one. Setup errors are recorded with ADD_FAILURE, which lets the code run on, so later
 * steps have to cope with default values or an empty handle.
 */
#include "support/Await.h"
#include "support/TestServer.h"

#include "db/DB.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>

TestServerInfo TestServer()
{
    TestServerInfo info;
    const QByteArray path = qgetenv("ORVANTIS_TEST_SERVER_ENV");
    if (path.isEmpty()) {
        ADD_FAILURE() << "ORVANTIS_TEST_SERVER_ENV is not set: run the tests through ctest";
        return info;
    }
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.constData() << ": the test server did not start";
        return info;
    }
    QHash<QByteArray, QByteArray> values;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype eq = line.indexOf('=');
        // Skips lines without '=' (-1) and lines with an empty key (0). The split is at the first
        // '=', so "A=b=c" gives key A and value "b=c"; of two lines with the same key the later
        // one wins.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    info.EnvFile = QString::fromLocal8Bit(path);
    info.Host = values.value("ORVANTIS_TEST_HOST", "127.0.0.1");
    info.Port = values.value("ORVANTIS_TEST_PORT").toInt();
    info.User = values.value("ORVANTIS_TEST_USER");
    info.Password = values.value("ORVANTIS_TEST_PASSWORD");
    info.LimitedUser = values.value("ORVANTIS_TEST_LIMITED_USER");
    info.LimitedPassword = values.value("ORVANTIS_TEST_LIMITED_PASSWORD");
    info.DB = values.value("ORVANTIS_TEST_DB");
    info.LimitedDB = values.value("ORVANTIS_TEST_LIMITED_DB");
    info.OtherDB = values.value("ORVANTIS_TEST_OTHER_DB");
    info.OneConnectionUser = values.value("ORVANTIS_TEST_ONE_CONNECTION_USER");
    info.OneConnectionPassword = values.value("ORVANTIS_TEST_ONE_CONNECTION_PASSWORD");
    info.CyrillicUser = values.value("ORVANTIS_TEST_CYRILLIC_USER");
    info.CyrillicPassword = values.value("ORVANTIS_TEST_CYRILLIC_PASSWORD");
    info.StateDir = QString::fromLocal8Bit(values.value("ORVANTIS_TEST_STATEDIR"));
    info.Pid = values.value("ORVANTIS_TEST_PID").toLongLong();
    // Paths go into QString by way of the local encoding, while names and passwords above stay the
    // raw bytes of the file.
    const auto path8 = [&](const char* key) { return QString::fromLocal8Bit(values.value(key)); };
    info.TlsPort = values.value("ORVANTIS_TEST_TLS_PORT").toInt();
    info.TlsPid = values.value("ORVANTIS_TEST_TLS_PID").toLongLong();
    info.TlsCaFile = path8("ORVANTIS_TEST_TLS_CA");
    info.TlsCertFile = path8("ORVANTIS_TEST_TLS_CERT");
    info.TlsKeyFile = path8("ORVANTIS_TEST_TLS_KEY");
    info.TlsOtherCertFile = path8("ORVANTIS_TEST_TLS_OTHER_CERT");
    info.TlsOtherKeyFile = path8("ORVANTIS_TEST_TLS_OTHER_KEY");
    info.TlsServedCertFile = path8("ORVANTIS_TEST_TLS_SERVED_CERT");
    info.TlsServedKeyFile = path8("ORVANTIS_TEST_TLS_SERVED_KEY");
    info.TlsClientCnf = path8("ORVANTIS_TEST_TLS_CLIENT_CNF");
    info.ClientCnf = path8("ORVANTIS_TEST_CLIENT_CNF");
    info.TlsOnlyUser = values.value("ORVANTIS_TEST_TLS_ONLY_USER");
    info.TlsOnlyPassword = values.value("ORVANTIS_TEST_TLS_ONLY_PASSWORD");
    // toInt() gives 0 for a missing key and for text that is no number, so this one test catches
    // both.
    if (info.Port == 0)
        ADD_FAILURE() << "no port in " << path.constData();
    if (info.TlsPort == 0 || info.TlsCaFile.isEmpty())
        ADD_FAILURE() << "no TLS server in " << path.constData();
    return info;
}

AdminConnection::AdminConnection(Server server)
{
    const TestServerInfo s = TestServer();
    const int port = server == Server::Tls ? s.TlsPort : s.Port;
    fHandle.reset(mysql_init(nullptr));
    unsigned int timeout = 10;
    // Options count only when set before mysql_real_connect. The timeout is in seconds.
    mysql_options(fHandle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(fHandle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // CLIENT_MULTI_STATEMENTS lets one Exec carry several statements separated by semicolons,
    // which is why Exec and Scalar read on until no result is left.
    if (!mysql_real_connect(fHandle.get(), s.Host.constData(), s.User.constData(), s.Password.constData(), nullptr,
                            static_cast<unsigned>(port), nullptr, CLIENT_MULTI_STATEMENTS)) {
        // The error text belongs to the handle, so it is read before the reset. The null handle
        // then marks the failed connection for Exec, Scalar and ~ScratchDatabase.
        ADD_FAILURE() << "admin connection failed: " << mysql_error(fHandle.get());
        fHandle.reset();
    }
}

void AdminConnection::Exec(const QByteArray& sql)
{
    if (!fHandle) {
        ADD_FAILURE() << "no admin connection for: " << sql.constData();
        return;
    }
    if (mysql_real_query(fHandle.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        ADD_FAILURE() << "statement failed: " << sql.left(200).constData() << ": " << mysql_error(fHandle.get());
        return;
    }
    // Each result has to be taken off the connection, or the next statement would fail as out of
    // sync. A statement without rows gives a null result, which the pointer simply holds.
    do {
        MysqlResPtr r(mysql_store_result(fHandle.get()));
    } while (mysql_next_result(fHandle.get()) == 0);
}

QByteArray AdminConnection::Scalar(const QByteArray& sql)
{
    if (!fHandle || mysql_real_query(fHandle.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        ADD_FAILURE() << "query failed: " << sql.constData() << ": " << (fHandle ? mysql_error(fHandle.get()) : "");
        return {};
    }
    MysqlResPtr r(mysql_store_result(fHandle.get()));
    QByteArray value;
    if (r) {
        MYSQL_ROW row = mysql_fetch_row(r.get());
        unsigned long* lengths = mysql_fetch_lengths(r.get());
        // The length comes from the server, so a value with zero bytes in it is kept whole. SQL
        // NULL and a missing row both leave the value empty.
        if (row && row[0])
            value = QByteArray(row[0], static_cast<qsizetype>(lengths[0]));
    }
    while (mysql_next_result(fHandle.get()) == 0)
        MysqlResPtr(mysql_store_result(fHandle.get()));
    return value;
}

QByteArray Quoted(const QByteArray& name)
{
    QByteArray q = name;
    // The name a`b becomes `a``b`.
    q.replace('`', "``");
    return '`' + q + '`';
}

void ConnectToTestServer(DMySQL& mysql, const QByteArray& db, bool utf8)
{
    const TestServerInfo s = TestServer();
    mysql.SetHost(s.Host);
    mysql.SetPort(QString::number(s.Port));
    mysql.SetUserName(s.User);
    mysql.SetPassword(s.Password);
    // The database name is waited for, so that it is in place before the connection opens below.
    Await(mysql.SetDBName(db));
    mysql.SetUtf8(utf8);
    Await(mysql.SetConnected(true));
}

long long StatementsSent(MYSQL* h)
{
    const QByteArray sql = "SHOW SESSION STATUS LIKE 'Questions'";
    if (mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return -1;
    MysqlResPtr r(mysql_store_result(h));
    MYSQL_ROW row = r ? mysql_fetch_row(r.get()) : nullptr;
    // Column 1 is the value, column 0 the variable's name. A count of 8 includes this SHOW, so 7
    // is returned; asking again at once gives 8, because the first SHOW now counts as an earlier
    // statement.
    return row && row[1] ? QByteArray(row[1]).toLongLong() - 1 : -1;
}

ScratchDatabase::ScratchDatabase(const QByteArray& name) : fName(name)
{
    // Removes what an interrupted run may have left under this name, so CREATE starts from
    // nothing.
    fAdmin.Exec("DROP DATABASE IF EXISTS " + Quoted(fName));
    fAdmin.Exec("CREATE DATABASE " + Quoted(fName) + " CHARACTER SET utf8mb4");
    fAdmin.Exec("USE " + Quoted(fName));
}

ScratchDatabase::~ScratchDatabase()
{
    if (fAdmin.Handle()) {
        // Sent without Exec, so a failing drop does not fail the test. The member connection is
        // still open here, as members are destroyed after this body.
        const QByteArray sql = "DROP DATABASE IF EXISTS " + Quoted(fName);
        mysql_real_query(fAdmin.Handle(), sql.constData(), static_cast<unsigned long>(sql.size()));
    }
}

void ScratchDatabase::Exec(const QByteArray& sql)
{
    fAdmin.Exec(sql);
}
