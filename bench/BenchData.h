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
};

inline constexpr char kBenchDB[] = "orvantis_bench";

BenchServer ReadServer(const QString& envFile);
// Starts the server in stateDir unless one from an earlier run still answers there.
BenchServer EnsureServer(const QString& stateDir);
void StopServer(const QString& stateDir);
// A connection with the library's defaults, as the program makes it; nullptr on failure.
MysqlPtr Connect(const BenchServer& server, const char* db);
// Creates rows_<rows> in the bench database unless it exists with that many rows.
bool EnsureTable(const BenchServer& server, int rows);
QByteArray TableName(int rows);
