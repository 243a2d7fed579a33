#include "settings/PasswordVault.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "settings/KeyFile.h"
#include "settings/PasswordVaultOpen.h"
#include "settings/SecretStore.h"
#include "settings/Sodium.h"

#include <QStandardPaths>

#include <sodium.h>

#include <optional>
#include <vector>

namespace PasswordVault {

namespace {

// Marks a sealed value; what follows is Base64 of the nonce and the sealed password.
constexpr QLatin1StringView kPrefix("enc1:");

QString gKeyFolder;

QString KeyFolder()
{
    return gKeyFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) : gKeyFolder;
}

// Every key the user has: the Secret Service's first, then the key file's. A value sealed while
// the keyring was locked (with the file's key) still opens once the keyring answers again.
std::vector<VaultKey> KnownKeys(bool askSecretService)
{
    std::vector<VaultKey> keys;
    if (askSecretService)
        if (std::optional<VaultKey> key = SecretStore::Lookup())
            keys.push_back(*key);
    if (std::optional<VaultKey> key = KeyFile::Load(KeyFolder()))
        keys.push_back(*key);
    return keys;
}

VaultKey KeyForSealing()
{
    if (std::optional<VaultKey> key = SecretStore::Lookup())
        return *key;
    const QString folder = KeyFolder();
    if (std::optional<VaultKey> key = KeyFile::Load(folder))
        return *key;
    // No key yet, or only a key file that cannot be trusted: a new one replaces it.
    VaultKey key = VaultKey::Random();
    if (!SecretStore::Store(key))
        KeyFile::Store(folder, key);
    return key;
}

} // namespace

QString Protect(const QByteArray& password)
{
    // An empty password has nothing to hide; it is stored as the empty value.
    if (password.isEmpty())
        return QString();
    // Whatever it looks like, it is sealed: a value read from the file and left untouched is
    // written back by the settings, which know where it came from; anything given here is typed.
    EnsureSodium();
    const VaultKey key = KeyForSealing();
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + password.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(password.constData()),
                              static_cast<unsigned long long>(password.size()), nonce, key.data()) != 0)
        throw EError(QStringLiteral("Пароль не удалось зашифровать"));
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

// The sealed bytes of a value in the stored form, or nothing when it is not in that form.
static std::optional<QByteArray> SealedBytes(const QString& stored)
{
    if (!stored.startsWith(kPrefix))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(QStringView(stored).sliced(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || decoded.decoded.size() <= overhead)
        return std::nullopt;
    return decoded.decoded;
}

bool LooksSealed(const QString& stored)
{
    return SealedBytes(stored).has_value();
}

static bool Open(const QString& stored, QByteArray& password, bool askSecretService)
{
    const std::optional<QByteArray> bytes = SealedBytes(stored);
    if (!bytes)
        return false;
    const QByteArray& sealed = *bytes;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    EnsureSodium();
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const auto boxSize = static_cast<unsigned long long>(sealed.size() - qsizetype(crypto_secretbox_NONCEBYTES));
    QByteArray opened(sealed.size() - overhead, '\0');
    for (const VaultKey& key : KnownKeys(askSecretService)) {
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), box, boxSize, nonce,
                                       key.data()) == 0) {
            password = opened;
            return true;
        }
    }
    return false;
}

bool TryUnprotect(const QString& stored, QByteArray& password)
{
    return Open(stored, password, true);
}

bool TryUnprotectWithKeyFile(const QString& stored, QByteArray& password)
{
    return Open(stored, password, false);
}

QByteArray Unprotect(const QString& stored)
{
    QByteArray password;
    if (TryUnprotect(stored, password))
        return password;
    return Codec::ToSystemCP(stored);
}

void SetKeyLocation(const QString& keyFolder, bool useSecretService)
{
    gKeyFolder = keyFolder;
    SecretStore::SetEnabled(useSecretService);
}

} // namespace PasswordVault
