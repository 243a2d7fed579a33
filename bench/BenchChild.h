#pragma once
// The measurements that run in a process of their own; each prints one "RESULT key=value ..."
// line. Times are in ms, memory growth in MB.

#include <QString>

int RunFloor(const QString& envFile, int rows);
int RunOutfile(const QString& envFile, int rows, const QString& path);
int RunProgram(const QString& envFile, int rows);
int RunProgramCsv(const QString& envFile, int rows, const QString& csvPath);
int RunQtPeer(const QString& envFile, int rows);
int RunEscStatement(const QString& envFile);
int RunEscRows(const QString& envFile, int rows);
int RunEscFill(const QString& envFile, int rows);
int RunScroll(const QString& envFile, int rows);
int RunStartup(const QString& iniFile);
int RunViewAlone(int rows);
