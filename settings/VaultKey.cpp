/*
 * Fills new keys from libsodium's random generator and wipes each object's bytes on destruction,
 * copies included.
 */
#include "settings/VaultKey.h"

#include "settings/Sodium.h"

#include <sodium.h>

static_assert(VaultKey::kBytes == crypto_secretbox_KEYBYTES);

VaultKey::~VaultKey()
{
    sodium_memzero(fBytes.data(), fBytes.size());
}

VaultKey VaultKey::Random()
{
    EnsureSodium();
    VaultKey key;
    randombytes_buf(key.data(), kBytes);
    return key;
}
