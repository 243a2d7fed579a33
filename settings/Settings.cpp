#include "settings/Settings.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "settings/IniFile.h"
#include "settings/MyTypes.h"
#include "settings/PasswordVault.h"
#include "settings/PasswordVaultOpen.h"

namespace {

const QString kMain = QStringLiteral("Main");
const QString kConnect = QStringLiteral("Connect");
const QString kTabInfo = QStringLiteral("TabInfo");

QString Text(const QByteArray& bytes)
{
    return Codec::FromSystemCP(bytes);
}

QByteArray Bytes(const QString& text)
{
    return Codec::ToSystemCP(text);
}

QByteArray ReadPassword(const IniFile& ini, const QByteArray& current)
{
    if (!ini.ValueExists(kConnect, QStringLiteral("Password")))
        return current;
    // A sealed value is read whole: cut short it would no longer open. A value that does not
    // open is a password typed by hand, read like any other text.
    const QString whole = ini.ReadFullString(kConnect, QStringLiteral("Password"), QString());
    QByteArray password;
    if (PasswordVault::TryUnprotect(whole, password))
        return password;
    return PasswordVault::Unprotect(ini.ReadString(kConnect, QStringLiteral("Password"), QString()));
}

} // namespace

void LoadFrameSettings(IWindowPlacement& frame, DMySQL& mysql)
{
    const IniFile ini(IniFileName());
    if (!ini.Exists())
        return;

    if (ini.ReadBool(kMain, QStringLiteral("State"), false)) {
        // The restored size stays the designed one; the stored geometry is not read.
        frame.SetMaximized(true);
    } else {
        frame.SetLeft(ini.ReadInteger(kMain, QStringLiteral("Left"), frame.Left()));
        frame.SetTop(ini.ReadInteger(kMain, QStringLiteral("Top"), frame.Top()));
        frame.SetWidth(ini.ReadInteger(kMain, QStringLiteral("Width"), frame.Width()));
        frame.SetHeight(ini.ReadInteger(kMain, QStringLiteral("Height"), frame.Height()));
        frame.SetMaximized(false);
    }

    mysql.SetHost(Bytes(ini.ReadString(kConnect, QStringLiteral("Host"), Text(mysql.Host()))));
    // A Port the connection object rejects raises here, and the keys after it keep their values.
    mysql.SetPort(ini.ReadString(kConnect, QStringLiteral("Port"), mysql.Port()));
    mysql.SetUserName(Bytes(ini.ReadString(kConnect, QStringLiteral("UserName"), Text(mysql.UserName()))));
    mysql.SetPassword(ReadPassword(ini, mysql.Password()));
    mysql.SetUtf8(ini.ReadBool(kConnect, QStringLiteral("UTF8"), mysql.Utf8()));
    mysql.SetDBName(Bytes(ini.ReadString(kConnect, QStringLiteral("DataBase"), Text(mysql.DBName()))));
}

void LoadTabInfoSettings(IWindowPlacement& window)
{
    const IniFile ini(IniFileName());
    if (!ini.Exists())
        return;
    window.SetLeft(ini.ReadInteger(kTabInfo, QStringLiteral("Left"), window.Left()));
    window.SetTop(ini.ReadInteger(kTabInfo, QStringLiteral("Top"), window.Top()));
}

void SaveSettings(const IWindowPlacement& frame, const DMySQL& mysql, const IWindowPlacement& tabInfo)
{
    IniFile ini(IniFileName());

    if (frame.Maximized()) {
        // Only the state: the geometry of the last normal run stays for the next restore.
        ini.WriteBool(kMain, QStringLiteral("State"), true);
    } else {
        ini.WriteInteger(kMain, QStringLiteral("Left"), frame.Left());
        ini.WriteInteger(kMain, QStringLiteral("Top"), frame.Top());
        ini.WriteInteger(kMain, QStringLiteral("Width"), frame.Width());
        ini.WriteInteger(kMain, QStringLiteral("Height"), frame.Height());
        ini.WriteBool(kMain, QStringLiteral("State"), false);
    }

    // Sealing needs the key; when none can be had or kept, the password is left out (never
    // written in the clear), everything else is still saved, and the failure is reported after.
    QString sealed;
    QString sealError;
    try {
        sealed = PasswordVault::Protect(mysql.Password());
    } catch (const EError& e) {
        sealError = e.Message();
    }

    ini.WriteString(kConnect, QStringLiteral("Host"), Text(mysql.Host()));
    ini.WriteString(kConnect, QStringLiteral("Port"), mysql.Port());
    ini.WriteString(kConnect, QStringLiteral("UserName"), Text(mysql.UserName()));
    ini.WriteString(kConnect, QStringLiteral("Password"), sealed);
    ini.WriteBool(kConnect, QStringLiteral("UTF8"), mysql.Utf8());
    ini.WriteString(kConnect, QStringLiteral("DataBase"), Text(mysql.DBName()));

    ini.WriteInteger(kTabInfo, QStringLiteral("Left"), tabInfo.Left());
    ini.WriteInteger(kTabInfo, QStringLiteral("Top"), tabInfo.Top());

    // One write of the whole file: it either holds every new value or stays as it was.
    ini.UpdateFile();

    if (!sealError.isEmpty())
        throw EError(sealError);
}
