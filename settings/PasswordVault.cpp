#include "settings/PasswordVault.h"

#include "platform/Codec.h"

namespace PasswordVault {

QString Protect(const QByteArray& password)
{
    return Codec::FromSystemCP(password);
}

QByteArray Unprotect(const QString& stored)
{
    return Codec::ToSystemCP(stored);
}

void SetKeyLocation(const QString&, bool) {}

} // namespace PasswordVault
