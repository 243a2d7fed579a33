#include "settings/MyTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString gOverride;

// The user's own settings folder, made on first use for its owner only: the settings file
// names the servers the user logs in to.
QString UserSettingsFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/orvantis");
    if (!QFileInfo(folder).isDir() && QDir().mkpath(QFileInfo(folder).absolutePath()))
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}
} // namespace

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
    const QString fileName = base + QStringLiteral(".ini");
    // Beside the executable whenever that folder can be written (a build tree, a portable
    // copy). Installed by the package manager the executable sits where the user cannot
    // write, and every close would fail: there the file is the user's own.
    if (::access(QFile::encodeName(exe.absolutePath()).constData(), W_OK) == 0)
        return exe.absolutePath() + QLatin1Char('/') + fileName;
    return UserSettingsFolder() + QLatin1Char('/') + fileName;
}
