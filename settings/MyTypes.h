#pragma once
// Two small helpers: where the settings file lives, and the left trim of statements.

#include "platform/TextUtil.h"

#include <QString>

// The running executable's full path with its extension replaced by ".ini" (appended when it
// has none).
QString IniFileName();

// Tests point the settings file elsewhere; an empty path restores the default.
void SetIniFileNameOverride(const QString& path);
