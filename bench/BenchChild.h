#pragma once
// The measurements that run in a process of their own; each prints one "RESULT key=value ..." line.

#include <QStringList>

int RunFloor(const QString& envFile, int rows);
int RunFill(const QString& envFile, int rows);
int RunExport(const QString& envFile, int rows, const QString& csvPath);
int RunStop(const QString& envFile, int rows);
int RunStartup();
