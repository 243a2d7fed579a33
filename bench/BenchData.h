#pragma once
// The benchmark's server (the tests' throwaway server, started with a bigger buffer pool, or
// reused while it still answers) and its data set, made once per row count.

#include "db/Handles.h"

#include <QByteArray>
#include <QString>

struct BenchServer {
    QByteArray host;
    int port = 0;
    QByteArray user, password;
    QString clientCnf; // option file for the command-line client
    QString envFile;
    QString tlsCA;     // the throwaway CA that signed the server's certificate (bench-tls/ca.pem)
};

inline constexpr char kBenchDB[] = "orvantis_bench";

BenchServer ReadServer(const QString& envFile);
// Starts the server in stateDir, with TLS, unless one from an earlier run still answers there
// and offers TLS.
BenchServer EnsureServer(const QString& stateDir);
void StopServer(const QString& stateDir);
// A connection with the library's defaults, as the program makes it; nullptr on failure.
MysqlPtr Connect(const BenchServer& server, const char* db);
// A connection that is encrypted or fails: TLS enforced, the server's certificate checked
// against the bench's CA and its name against 127.0.0.1; nullptr on failure or without a cipher.
MysqlPtr ConnectTls(const BenchServer& server, const char* db);
// Creates rows_<rows> in the bench database unless it exists with that many rows.
bool EnsureTable(const BenchServer& server, int rows);
QByteArray TableName(int rows);
