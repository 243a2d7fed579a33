#pragma once
// Protects the stored password: sealed with a per-user random key kept in the desktop's
// Secret Service, or, when none answers, in a key file readable only by the user. A stored
// value that does not open is taken as the password itself.

#include <QByteArray>
#include <QString>

namespace PasswordVault {

// The protected text written to the settings file; never the password in the clear.
QString Protect(const QByteArray& password);

// The password behind a stored value; a value that does not open is returned as it stands
// (through the system code page).
QByteArray Unprotect(const QString& stored);

// Where the key is kept. Tests point it at a temporary folder and switch the Secret Service off;
// an empty folder restores the user's config folder.
void SetKeyLocation(const QString& keyFolder, bool useSecretService);

} // namespace PasswordVault
