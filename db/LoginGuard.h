#pragma once
// The login methods that can hand the password over in a readable form, as this program makes
// them. The client library's own versions decide whether the connection is safe from what was
// asked for (TLS requested counts as TLS in use), and trust an RSA key the server itself sends on
// a plain connection; a server, or anyone on the path, that strips TLS from the greeting then
// reads the password. These versions look at the connection as it really is at the moment the
// password would leave:
//   - "mysql_clear_password" and "dialog" (the password as it is): only over the local socket or
//     TLS whose certificate was checked;
//   - "caching_sha2_password" and "sha256_password": their scramble anywhere, the password itself
//     only inside TLS or over the local socket, never under a key the server sends.
// They replace the library's for the whole process, so every connection it makes goes through
// them, whatever plug-in the server asks for at any step.

#include <mysql.h>

namespace LoginGuard {

// Why a guard refused to go on with a login; None when it did not.
enum class TRefusal { None, NeedsVerifiedTls, NeedsTls };

// Puts the guarded methods in place of the library's, once for the process; later calls only
// report how that went. False when the library had already loaded its own versions (then no
// connection may be made: its versions would be used).
bool Install(MYSQL* h);

// What a guard refused on this thread since the last call, cleared by reading it. Read right after
// a failed mysql_real_connect; the guard runs on the thread that connects.
TRefusal TakeRefusal();

} // namespace LoginGuard
