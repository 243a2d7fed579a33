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

// The password as the file gave it, kept so that closing can tell a value left untouched from
// one the user typed. Judged by where it came from, never by its shape: a typed password that
// happens to look sealed is still sealed before it is written.
struct StoredPassword {
    const DMySQL* owner = nullptr; // the connection object it was read into
    QString stored;                // the file's value, whole
    QByteArray asRead;             // what the connection object was given for it
    bool sealed = false;           // `stored` has the sealed form (whether or not it opened)
    bool opened = false;           // sealed, and opened with one of the user's keys
    bool pending = false;          // sealed and not opened yet: the keyring is asked when first needed
};

StoredPassword gStored;

// The toolkit adds a window's position and size (its right edge is left + width - 1) in plain
// ints, and holds no size above this. A stored value past it would wrap there, so it is treated
// as missing.
constexpr std::int32_t kMaxPlacement = 16777215;

std::int32_t ReadPlacement(const IniFile& ini, const QString& section, const QString& key, std::int32_t current)
{
    const std::int32_t value = ini.ReadInteger(section, key, current);
    return (value < -kMaxPlacement || value > kMaxPlacement) ? current : value;
}

QByteArray ReadPassword(const IniFile& ini, DMySQL& mysql)
{
    if (!ini.ValueExists(kConnect, QStringLiteral("Password")))
        return mysql.Password();
    gStored.owner = &mysql;
    // A sealed value is read whole: cut short it would no longer open. A value that is not sealed
    // is a password typed by hand, read like any other text.
    const QString whole = ini.ReadFullString(kConnect, QStringLiteral("Password"), QString());
    if (PasswordVault::LooksSealed(whole)) {
        gStored.stored = whole;
        gStored.sealed = true;
        // Only the key file is tried now; a Secret Service that never answers must not hold up
        // the start. Until the password is needed, the connection object holds the stored value.
        QByteArray password;
        if (PasswordVault::TryUnprotectWithKeyFile(whole, password)) {
            gStored.asRead = password;
            gStored.opened = true;
        } else {
            gStored.asRead = Bytes(whole);
            gStored.pending = true;
        }
        return gStored.asRead;
    }
    gStored.stored = ini.ReadString(kConnect, QStringLiteral("Password"), QString());
    gStored.asRead = Bytes(gStored.stored);
    return gStored.asRead;
}

} // namespace

void LoadFrameSettings(IWindowPlacement& frame, DMySQL& mysql)
{
    gStored = StoredPassword();
    const IniFile ini(IniFileName());
    if (!ini.Exists())
        return;

    if (ini.ReadBool(kMain, QStringLiteral("State"), false)) {
        // The restored size stays the designed one; the stored geometry is not read.
        frame.SetMaximized(true);
    } else {
        frame.SetLeft(ReadPlacement(ini, kMain, QStringLiteral("Left"), frame.Left()));
        frame.SetTop(ReadPlacement(ini, kMain, QStringLiteral("Top"), frame.Top()));
        frame.SetWidth(ReadPlacement(ini, kMain, QStringLiteral("Width"), frame.Width()));
        frame.SetHeight(ReadPlacement(ini, kMain, QStringLiteral("Height"), frame.Height()));
        frame.SetMaximized(false);
    }

    mysql.SetHost(Bytes(ini.ReadString(kConnect, QStringLiteral("Host"), Text(mysql.Host()))));
    // A Port the connection object rejects raises here, and the keys after it keep their values.
    mysql.SetPort(ini.ReadString(kConnect, QStringLiteral("Port"), mysql.Port()));
    mysql.SetUserName(Bytes(ini.ReadString(kConnect, QStringLiteral("UserName"), Text(mysql.UserName()))));
    mysql.SetPassword(ReadPassword(ini, mysql));
    mysql.SetUtf8(ini.ReadBool(kConnect, QStringLiteral("UTF8"), mysql.Utf8()));
    mysql.SetDBName(Bytes(ini.ReadString(kConnect, QStringLiteral("DataBase"), Text(mysql.DBName()))));
    // Encryption came later than the keys above; a file without it gets the default mode.
    mysql.SetTls(TlsModeFromInt(ini.ReadInteger(kConnect, QStringLiteral("TLS"), int(kDefaultTlsMode))));
    mysql.SetTlsCA(Bytes(ini.ReadString(kConnect, QStringLiteral("TLSCA"), Text(mysql.TlsCA()))));
}

void OpenStoredPassword(DMySQL& mysql)
{
    if (gStored.owner != &mysql || !gStored.pending || mysql.Password() != gStored.asRead)
        return;
    gStored.pending = false;
    QByteArray password;
    if (PasswordVault::TryUnprotect(gStored.stored, password)) {
        gStored.asRead = password;
        gStored.opened = true;
        mysql.SetPassword(password);
    }
}

void LoadTabInfoSettings(IWindowPlacement& window)
{
    const IniFile ini(IniFileName());
    if (!ini.Exists())
        return;
    window.SetLeft(ReadPlacement(ini, kTabInfo, QStringLiteral("Left"), window.Left()));
    window.SetTop(ReadPlacement(ini, kTabInfo, QStringLiteral("Top"), window.Top()));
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

    // A sealed value that did not open this run goes back as the file had it, or it would be lost.
    // Anything else is sealed afresh (its key may have gone since); when that fails, a password
    // left as it was read still goes back as the file had it, and only a changed one is left out
    // (never written in the clear) and reported after everything else is saved.
    const bool untouched = gStored.owner == &mysql && mysql.Password() == gStored.asRead;
    QString sealed;
    QString sealError;
    if (untouched && gStored.sealed && !gStored.opened) {
        sealed = gStored.stored;
    } else {
        try {
            sealed = PasswordVault::Protect(mysql.Password());
        } catch (const EError& e) {
            if (untouched)
                sealed = gStored.stored;
            else
                sealError = e.Message();
        }
    }

    ini.WriteString(kConnect, QStringLiteral("Host"), Text(mysql.Host()));
    ini.WriteString(kConnect, QStringLiteral("Port"), mysql.Port());
    ini.WriteString(kConnect, QStringLiteral("UserName"), Text(mysql.UserName()));
    ini.WriteString(kConnect, QStringLiteral("Password"), sealed);
    ini.WriteBool(kConnect, QStringLiteral("UTF8"), mysql.Utf8());
    ini.WriteString(kConnect, QStringLiteral("DataBase"), Text(mysql.DBName()));
    ini.WriteInteger(kConnect, QStringLiteral("TLS"), int(mysql.Tls()));
    ini.WriteString(kConnect, QStringLiteral("TLSCA"), Text(mysql.TlsCA()));

    ini.WriteInteger(kTabInfo, QStringLiteral("Left"), tabInfo.Left());
    ini.WriteInteger(kTabInfo, QStringLiteral("Top"), tabInfo.Top());

    // One write of the whole file: it either holds every new value or stays as it was.
    ini.UpdateFile();

    if (!sealError.isEmpty())
        throw EError(sealError);
}
