#include "settings/MyTypes.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString gOverride;
}

void SetIniFileNameOverride(const QString& path)
{
    gOverride = path;
}

QString IniFileName()
{
    if (!gOverride.isEmpty())
        return gOverride;
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString name = exe.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return exe.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".ini");
}
