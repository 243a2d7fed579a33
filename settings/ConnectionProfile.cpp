#include "settings/ConnectionProfile.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/IntParse.h"
#include "settings/IniFile.h"
#include "settings/PasswordVault.h"
#include "settings/PasswordVaultOpen.h"

namespace {

const QString kConnect = QStringLiteral("Connect");

QString Text(const QByteArray& bytes)
{
    return Codec::FromSystemCP(bytes);
}

QByteArray SystemCP(const QString& text)
{
    return Codec::ToSystemCP(text);
}

QString ReadText(const IniFile& ini, const char* key, const QByteArray& current)
{
    return ini.ReadString(kConnect, QLatin1StringView(key), Text(current));
}

ProfilePassword ReadPassword(const IniFile& ini, const ProfilePassword& current)
{
    if (!ini.ValueExists(kConnect, QStringLiteral("Password")))
        return current;
    // Sealed or not is decided by the file's value alone, never by what a typed password looks like.
    const QString whole = ini.ReadFullString(kConnect, QStringLiteral("Password"), QString());
    if (PasswordVault::LooksSealed(whole))
        return ProfilePassword::Sealed(whole);
    return ProfilePassword::HandWritten(ini.ReadString(kConnect, QStringLiteral("Password"), QString()));
}

} // namespace

ProfilePassword ProfilePassword::Typed(const QByteArray& password)
{
    ProfilePassword p;
    p.fBytes = password;
    return p;
}

ProfilePassword ProfilePassword::Sealed(const QString& stored)
{
    ProfilePassword p;
    p.fStored = stored;
    p.fFromFile = true;
    p.fSealed = true;
    // Only the key file now: the Secret Service is asked by Unseal(), when the password is needed.
    QByteArray password;
    if (PasswordVault::TryUnprotectWithKeyFile(stored, password)) {
        p.fBytes = password;
        p.fOpened = true;
    } else {
        p.fBytes = SystemCP(stored);
        p.fPending = true;
    }
    return p;
}

ProfilePassword ProfilePassword::HandWritten(const QString& stored)
{
    ProfilePassword p;
    p.fStored = stored;
    p.fFromFile = true;
    p.fBytes = SystemCP(stored);
    return p;
}

bool ProfilePassword::Unseal()
{
    if (!fPending)
        return fOpened;
    fPending = false;
    QByteArray password;
    if (PasswordVault::TryUnprotect(fStored, password)) {
        fBytes = password;
        fOpened = true;
    }
    return fOpened;
}

QString ProfilePassword::ForFile() const
{
    // A sealed value that did not open this run goes back as the file had it, or it would be lost.
    if (fSealed && !fOpened)
        return fStored;
    // Anything else is sealed afresh (its key may have gone since). When that fails, a value left
    // as the file had it still goes back as it was; only a typed one is left out.
    try {
        return PasswordVault::Protect(fBytes);
    } catch (const EError&) {
        if (fFromFile)
            return fStored;
        throw;
    }
}

ConnectionProfile ConnectionProfile::Of(const TConnectionParams& params, const ProfilePassword& stored)
{
    ConnectionProfile p;
    p.Host = params.Host;
    p.Port = params.Port;
    p.UserName = params.UserName;
    // Judged by where the password came from, never by its shape: a typed password that happens
    // to look sealed is still sealed before it is written.
    p.Password = params.Password == stored.Bytes() ? stored : ProfilePassword::Typed(params.Password);
    p.Utf8 = params.Utf8;
    // A name the settings file cannot hold is not kept at all: "??" would be another database.
    p.DBName = params.DBNameAsServer.isEmpty() ? params.DBName : QByteArray();
    p.Tls = params.Tls;
    p.TlsCA = params.TlsCA;
    return p;
}

void ConnectionProfile::ApplyTo(TConnectionParams& params) const
{
    params.Host = Host;
    params.Port = Port;
    params.UserName = UserName;
    params.Password = Password.Bytes();
    params.Utf8 = Utf8;
    SetDatabaseName(params, Codec::FromSystemCP(DBName));
    params.Tls = Tls;
    params.TlsCA = TlsCA;
}

ConnectionProfileRead ReadConnectionProfile(const IniFile& ini, const ConnectionProfile& current)
{
    ConnectionProfileRead read{current, nullptr};
    ConnectionProfile& p = read.Profile;
    p.Host = SystemCP(ReadText(ini, "Host", current.Host));
    // The rule of the Port property: a text it rejects, an empty one included, ends the reading.
    try {
        p.Port = StrToInt(ini.ReadString(kConnect, QStringLiteral("Port"), QString::number(current.Port)));
    } catch (const EError&) {
        read.Stopped = std::current_exception();
        return read;
    }
    p.UserName = SystemCP(ReadText(ini, "UserName", current.UserName));
    p.Password = ReadPassword(ini, current.Password);
    p.Utf8 = ini.ReadBool(kConnect, QStringLiteral("UTF8"), current.Utf8);
    p.DBName = SystemCP(ReadText(ini, "DataBase", current.DBName));
    // Encryption came later than the keys above; a file without it gets the default mode.
    p.Tls = TlsModeFromInt(ini.ReadInteger(kConnect, QStringLiteral("TLS"), int(kDefaultTlsMode)));
    p.TlsCA = SystemCP(ReadText(ini, "TLSCA", current.TlsCA));
    return read;
}

QString WriteConnectionProfile(IniFile& ini, const ConnectionProfile& profile)
{
    QString sealed;
    QString sealError;
    try {
        sealed = profile.Password.ForFile();
    } catch (const EError& e) {
        sealError = e.Message();
    }
    ini.WriteString(kConnect, QStringLiteral("Host"), Text(profile.Host));
    ini.WriteString(kConnect, QStringLiteral("Port"), QString::number(profile.Port));
    ini.WriteString(kConnect, QStringLiteral("UserName"), Text(profile.UserName));
    ini.WriteString(kConnect, QStringLiteral("Password"), sealed);
    ini.WriteBool(kConnect, QStringLiteral("UTF8"), profile.Utf8);
    ini.WriteString(kConnect, QStringLiteral("DataBase"), Text(profile.DBName));
    ini.WriteInteger(kConnect, QStringLiteral("TLS"), int(profile.Tls));
    ini.WriteString(kConnect, QStringLiteral("TLSCA"), Text(profile.TlsCA));
    return sealError;
}

void OpenStoredPassword(ProfilePassword& stored, TConnectionParams& params)
{
    if (stored.Pending() && params.Password == stored.Bytes() && stored.Unseal())
        params.Password = stored.Bytes();
}
