#pragma once
// Two small helpers: where the settings file lives, and the left trim of statements.

#include "platform/TextUtil.h"

#include <QString>

// The running executable's full path with its extension replaced by ".ini" (appended when it
// has none) when the executable's folder can be written; otherwise that file name in the
// user's configuration folder ($XDG_CONFIG_HOME/orvantis, else ~/.config/orvantis).
QString IniFileName();

// Tests point the settings file elsewhere; an empty path restores the default.
void SetIniFileNameOverride(const QString& path);
