#include "settings/MyTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString gOverride;

QString UserConfigFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The user's own settings folder, made on first use for its owner only: the settings file
// names the servers the user logs in to.
void MakePrivateFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return;
    if (QDir().mkpath(QFileInfo(folder).absolutePath()))
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
}
} // namespace

void SetIniFileNameOverride(const QString& path)
{
    gOverride = path;
}

QString IniFileNameFor(const QString& executablePath, bool besideIsWritable)
{
    const QFileInfo exe(executablePath);
    const QString name = exe.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString fileName = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".ini");
    if (besideIsWritable)
        return exe.absolutePath() + QLatin1Char('/') + fileName;
    return UserConfigFolder() + QStringLiteral("/orvantis/") + fileName;
}

QString IniFileName()
{
    if (!gOverride.isEmpty())
        return gOverride;
    const QString exe = QCoreApplication::applicationFilePath();
    // Installed where the user cannot write, every close would fail; the user's own
    // configuration folder takes the file instead.
    const bool writable = ::access(QFile::encodeName(QFileInfo(exe).absolutePath()).constData(), W_OK) == 0;
    const QString path = IniFileNameFor(exe, writable);
    if (!writable)
        MakePrivateFolder(QFileInfo(path).absolutePath());
    return path;
}
