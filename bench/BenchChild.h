#pragma once
// The measurements that run in a process of their own; each prints one "RESULT key=value ..."
// line. Times are in ms, memory growth in MB. With `tls` the connection is encrypted (the floor
// checks the server's certificate against the bench's CA; the program asks for TLS as its
// "Обязательно" setting does) and the run fails when it is not; without, it must be plain.

#include <QString>

int RunFloor(const QString& envFile, int rows, bool tls);
// The floor with ORDER BY `orderBy`: what a client that sends the query again to sort pays.
int RunFloorOrdered(const QString& envFile, int rows, bool tls, const QString& orderBy);
// A sort of a filled window by column `what` (a number), or "find": a search for a missing text.
int RunGridWork(const QString& envFile, int rows, const QString& what);
int RunOutfile(const QString& envFile, int rows, const QString& path);
int RunProgram(const QString& envFile, int rows, bool tls, bool gaps);
int RunProgramCsv(const QString& envFile, int rows, const QString& csvPath);
int RunQtPeer(const QString& envFile, int rows);
int RunEscStatement(const QString& envFile, bool tls);
int RunEscRows(const QString& envFile, int rows, bool tls);
int RunScroll(const QString& envFile, int rows);
int RunStartup(const QString& iniFile);
int RunViewAlone(int rows);
// Ticks a 1 ms timer until its standard input closes; prints its longest gap (BenchTicker.cpp).
int RunTicker();
// In a memory cgroup joined before the program starts (bench/BenchLimited.cpp): the rows of the
// bench's table, or as many rows of a number and 200 letters made by the server itself.
enum class LimitedRows { Table, Letters };
int RunProgramLimited(const QString& envFile, int rows, LimitedRows kind);
