#pragma once
// The key kept in a file of the user's own when no Secret Service holds it.

#include "settings/VaultKey.h"

#include <QString>
#include <optional>

namespace KeyFile {

// The key file's full path inside `folder`.
QString PathIn(const QString& folder);

// The key, when the file can be trusted: a regular file (not a link) of exactly the key's size,
// owned by this user, with no access for group or others. Anything else reads as no key.
std::optional<VaultKey> Load(const QString& folder);

// Writes the key: the folder is made with mode 0700 when missing, the file with mode 0600
// whatever the umask, and it replaces what stood at its path in one rename, so the path
// never holds a half-written key. Raises EError naming the path on failure.
void Store(const QString& folder, const VaultKey& key);

} // namespace KeyFile
