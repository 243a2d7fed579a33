#pragma once
// The key kept in the desktop's Secret Service (libsecret). Nothing here unlocks a keyring or
// asks the user anything: a locked keyring counts as no Secret Service. Each call gives up after
// a short deadline, so a session bus that does not answer cannot hold up the program.
// Kept free of Qt headers: GLib's and Qt's keywords do not mix in one source file.

#include "settings/VaultKey.h"

#include <optional>

namespace SecretStore {

// Switches the Secret Service on or off for this run, and forgets an earlier verdict that it
// does not answer. Without a session bus address it stays off.
void SetEnabled(bool enabled);

// The stored key, or none when there is none, the keyring is locked, or no service answers.
std::optional<VaultKey> Lookup();

// Keeps the key in the default collection when that is unlocked; false when it could not be kept.
bool Store(const VaultKey& key);

} // namespace SecretStore
