#pragma once
// The settings read a sealed password whole but a typed one like any other text; they need to
// know which of the two a stored value is.

#include <QByteArray>
#include <QString>

namespace PasswordVault {

// True, with the password, when `stored` is a sealed value that opens with one of the user's keys.
bool TryUnprotect(const QString& stored, QByteArray& password);

// As TryUnprotect, with the key file's key only: it asks no Secret Service, so it cannot wait
// on a session bus (start-up uses it; the keyring is asked when the password is first needed).
bool TryUnprotectWithKeyFile(const QString& stored, QByteArray& password);

// True when `stored` has the sealed form, whether or not any key at hand opens it.
bool LooksSealed(const QString& stored);

} // namespace PasswordVault
