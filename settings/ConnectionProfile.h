#pragma once
// The connection parameters as the settings file holds them: the Connect section, read and
// written whole, taken from and given to the connection's parameters (TConnectionParams) in one
// step, so a bad value in the file leaves them as they were. Nothing here knows the connection
// object.

#include "db/ConnectionParams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

class IniFile;

// The password of a profile: typed by the user, or the value the settings file gave. A sealed
// value from the file is opened with the key file's key at once, and with the Secret Service's
// only when Unseal() is called, where the password is first needed: a keyring that never answers
// must not hold up the start.
class ProfilePassword {
public:
    ProfilePassword() = default;
    static ProfilePassword Typed(const QByteArray& password);
    // A value from the file in the sealed form, read whole (cut short it would no longer open).
    static ProfilePassword Sealed(const QString& stored);
    // A value from the file that is not sealed: a password written there by hand.
    static ProfilePassword HandWritten(const QString& stored);

    // The password; while a sealed value is still unopened, the stored text in its place (which
    // is no secret, and what the connection object holds until the password is opened).
    const QByteArray& Bytes() const { return fBytes; }
    // Sealed and not tried with every key yet.
    bool Pending() const { return fPending; }
    // Tries every key once, the Secret Service's included; true when the password is now open.
    bool Unseal();

    // The value the settings file gets: sealed afresh, or the file's own value when it was left
    // as it was and cannot be sealed now (its key out of reach, or no key can be kept). Raises the
    // sealing error only for a password that did not come from the file.
    QString ForFile() const;

private:
    QByteArray fBytes;
    QString fStored;       // the file's value, whole
    bool fFromFile = false;
    bool fSealed = false;  // fStored has the sealed form, whether or not it opened
    bool fOpened = false;  // sealed, and opened with one of the user's keys
    bool fPending = false; // sealed, not opened yet, the keyring not asked yet
};

struct ConnectionProfile {
    // Byte strings in the system code page, as the connection object keeps them.
    QByteArray Host;
    std::int32_t Port = 0;
    QByteArray UserName;
    ProfilePassword Password;
    bool Utf8 = false;
    QByteArray DBName;
    TTlsMode Tls = kDefaultTlsMode;
    QByteArray TlsCA;

    // What the parameters hold now. `stored` is the password the file gave: when the
    // parameters' password is still that one it stays the stored value, otherwise it counts as typed.
    static ConnectionProfile Of(const TConnectionParams& params, const ProfilePassword& stored = ProfilePassword());
    // Gives every value to the parameters; nothing here can fail.
    void ApplyTo(TConnectionParams& params) const;
};

// What reading Connect gave: the profile, and the error that stopped the reading, if one did.
struct ConnectionProfileRead {
    ConnectionProfile Profile;
    std::exception_ptr Stopped;
};

// Reads Connect, each key defaulting to `current`'s value. A Port the connection object would
// reject stops the reading there, as it always has: Host, read before it, is taken; every key
// after it keeps `current`'s value; `Stopped` holds the conversion error for the caller to raise
// once the profile is given to the connection object.
ConnectionProfileRead ReadConnectionProfile(const IniFile& ini, const ConnectionProfile& current);

// Writes Connect's keys in their order, the password in its protected form. A typed password that
// cannot be sealed is written empty, and its error is returned for the caller to raise once the
// rest is saved.
QString WriteConnectionProfile(IniFile& ini, const ConnectionProfile& profile);

// Opens a sealed password the file gave (`stored`) whose key was not at hand at start-up, and
// gives it to the parameters while they still hold the stored value in its place. Asks the
// Secret Service, so it is called where the password is first needed; does nothing once the
// password was opened, tried, or changed.
void OpenStoredPassword(ProfilePassword& stored, TConnectionParams& params);
