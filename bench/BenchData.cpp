/*
 * Gets a database server ready for the benchmark and makes connections and test tables on it.
 * EnsureServer reads the state folder's server.env into a BenchServer, probes that server plainly
 * and then over TLS, and runs a start script when a probe fails. The connect functions and
 * EnsureTable work from the BenchServer it returns, where port 0 means no server.
 */
#include "BenchData.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <cstdio>

BenchServer ReadServer(const QString& envFile)
{
    BenchServer s;
    QFile file(envFile);
    if (!file.open(QIODevice::ReadOnly))
        return s;
    QHash<QByteArray, QByteArray> v;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype eq = line.indexOf('=');
        // Only the first "=" splits a line, so KEY=a=b gives the value a=b. Lines without one, or
        // starting with it, are skipped, and a repeated key keeps its last value.
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1));
    }
    s.host = v.value("ORVANTIS_TEST_HOST");
    // A missing or malformed port becomes 0, which EnsureServer takes as no server.
    s.port = v.value("ORVANTIS_TEST_PORT").toInt();
    s.user = v.value("ORVANTIS_TEST_USER");
    s.password = v.value("ORVANTIS_TEST_PASSWORD");
    s.clientCnf = QString::fromLocal8Bit(v.value("ORVANTIS_TEST_CLIENT_CNF"));
    s.envFile = envFile;
    s.tlsCA = QFileInfo(envFile).absolutePath() + QStringLiteral("/bench-tls/ca.pem");
    return s;
}

MysqlPtr Connect(const BenchServer& server, const char* db)
{
    MysqlPtr h(mysql_init(nullptr));
    if (!h || !mysql_real_connect(h.get(), server.host.constData(), server.user.constData(),
                                  server.password.constData(), db, static_cast<unsigned>(server.port), nullptr, 0))
        return nullptr;
    return h;
}

MysqlPtr ConnectTls(const BenchServer& server, const char* db)
{
    MysqlPtr h(mysql_init(nullptr));
    if (!h)
        return nullptr;
    const my_bool on = 1;
    const QByteArray ca = QFile::encodeName(server.tlsCA);
    // These options steer the handshake, so they have to be set before mysql_real_connect.
    mysql_optionsv(h.get(), MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(h.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    mysql_optionsv(h.get(), MYSQL_OPT_SSL_CA, ca.constData());
    if (!mysql_real_connect(h.get(), server.host.constData(), server.user.constData(), server.password.constData(), db,
                            static_cast<unsigned>(server.port), nullptr, 0)) {
        std::fprintf(stderr, "bench: TLS connection: %s\n", mysql_error(h.get()));
        return nullptr;
    }
    if (!mysql_get_ssl_cipher(h.get())) {
        std::fprintf(stderr, "bench: the connection is not encrypted\n");
        return nullptr;
    }
    return h;
}

// True when the server answers over TLS with a certificate the bench's CA vouches for.
static bool OffersTls(const BenchServer& server)
{
    // Without the CA file no connection is tried, which also spares the error message ConnectTls
    // would print.
    return QFileInfo::exists(server.tlsCA) && ConnectTls(server, nullptr) != nullptr;
}

static bool RunScript(const QString& script, const QString& stateDir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_BUFFER_POOL"), QStringLiteral("2G"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(ORVANTIS_SOURCE_DIR "/") + script, {stateDir});
    // Waits up to three minutes. A script that cannot start or overruns makes waitForFinished
    // return false, and the exit code only has a meaning after a normal exit.
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

BenchServer EnsureServer(const QString& stateDir)
{
    const QString envFile = stateDir + QStringLiteral("/server.env");
    BenchServer s = ReadServer(envFile);
    if (s.port && Connect(s, nullptr) && OffersTls(s))
        return s;
    // A server of an earlier run keeps its data: the script starts it again on it, with TLS,
    // and only makes a new one (new data, new CA) when that fails.
    std::printf("starting the benchmark server with TLS in %s\n", qPrintable(stateDir));
    std::fflush(stdout); // before the script's own lines
    if (!RunScript(QStringLiteral("bench/tls-server.sh"), stateDir))
        return {};
    // The script may have written new connection values, so those read before it ran are replaced
    // and both probes repeated.
    s = ReadServer(envFile);
    if (!s.port || !Connect(s, nullptr) || !OffersTls(s))
        return {};
    return s;
}

void StopServer(const QString& stateDir)
{
    RunScript(QStringLiteral("tests/server/stop.sh"), stateDir);
}

QByteArray TableName(int rows)
{
    return "rows_" + QByteArray::number(rows);
}

static bool Exec(MYSQL* h, const QByteArray& sql)
{
    if (mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        std::fprintf(stderr, "bench: %s: %s\n", sql.left(120).constData(), mysql_error(h));
        return false;
    }
    // A result set has to be taken off the connection before the next statement, or the client
    // library reports commands out of sync. Statements without one give null here.
    MysqlResPtr r(mysql_store_result(h));
    return true;
}

bool EnsureTable(const BenchServer& server, int rows)
{
    MysqlPtr h = Connect(server, nullptr);
    if (!h)
        return false;
    // The INSERT below carries Cyrillic literals as UTF-8 bytes, so the server must be told to
    // read them that way.
    mysql_set_character_set(h.get(), "utf8mb4");
    if (!Exec(h.get(), QByteArray("CREATE DATABASE IF NOT EXISTS ") + kBenchDB + " CHARACTER SET utf8mb4") ||
        !Exec(h.get(), QByteArray("USE ") + kBenchDB))
        return false;
    const QByteArray table = TableName(rows);
    const QByteArray count = "SELECT COUNT(*) FROM " + table;
    // Sent without Exec because a missing table is an expected failure here and should print
    // nothing. A table with another row count falls through and is rebuilt.
    if (mysql_real_query(h.get(), count.constData(), static_cast<unsigned long>(count.size())) == 0) {
        MysqlResPtr r(mysql_store_result(h.get()));
        MYSQL_ROW row = r ? mysql_fetch_row(r.get()) : nullptr;
        if (row && row[0] && QByteArray(row[0]).toInt() == rows)
            return true;
    }
    // Cells are computed from seq, MariaDB's generated sequence 1 to rows, so a rebuild gives the
    // same data. Row 5 gets amount 6.85, day 2000-01-06 and 'value 5' in maybe; row 4 has NULL
    // there.
    std::printf("creating %s (%d rows)\n", table.constData(), rows);
    std::fflush(stdout);
    // Mixed types, about 100 bytes of cell text a row: numbers, dates, doubles, Latin and
    // Cyrillic text, NULLs, and cells holding ";" and quotes.
    return Exec(h.get(), "DROP TABLE IF EXISTS " + table) &&
           Exec(h.get(), "CREATE TABLE " + table +
                             " (id INT PRIMARY KEY, amount DECIMAL(12,2), day DATE, ratio DOUBLE,"
                             " latin VARCHAR(64), cyr VARCHAR(64), maybe VARCHAR(32) NULL, special VARCHAR(64))"
                             " CHARACTER SET utf8mb4") &&
           Exec(h.get(), "INSERT INTO " + table +
                             " SELECT seq, (seq % 100000) * 1.37, DATE '2000-01-01' + INTERVAL (seq % 9000) DAY,"
                             " seq / 7e0, CONCAT('Latin text number ', seq),"
                             " CONCAT('Привет мир ', seq % 1000),"
                             " IF(seq % 2 = 0, NULL, CONCAT('value ', seq)),"
                             " CONCAT('a;b \"q\" ', seq % 97)"
                             " FROM seq_1_to_" + QByteArray::number(rows));
}
