#include "db/LoginGuard.h"

#include <errmsg.h>
#include <ma_pvio.h>
#include <mysql/plugin_auth.h>

#include <sodium.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

// The client library's layout of an authentication plug-in. Its own header (mysql/client_plugin.h)
// cannot be included as Debian ships it: it includes a header that is not installed.
struct TAuthMethod {
    int type;
    unsigned int interface_version;
    const char* name;
    const char* author;
    const char* desc;
    unsigned int version[3];
    const char* license;
    void* mysql_api;
    int (*init)(char*, size_t, int, va_list);
    int (*deinit)();
    int (*options)(const char*, const void*);
    int (*authenticate_user)(MYSQL_PLUGIN_VIO*, MYSQL*);
};
constexpr int kAuthenticationPlugin = 2;
constexpr unsigned int kAuthenticationInterface = 0x0100;

constexpr int kScrambleLength = 20;
constexpr unsigned char kFullAuthNeeded = 4;
constexpr unsigned char kFastAuthOk = 3;

thread_local LoginGuard::TRefusal tRefusal = LoginGuard::TRefusal::None;

// The local socket: nothing leaves the machine.
bool LocalSocket(MYSQL* h)
{
    unsigned int type = PVIO_TYPE_SOCKET;
    return mariadb_get_infov(h, MARIADB_CONNECTION_PVIO_TYPE, &type) == 0 && type == PVIO_TYPE_UNIXSOCKET;
}

// TLS in use on the connection now, not merely asked for.
bool Encrypted(MYSQL* h)
{
    return mysql_get_ssl_cipher(h) != nullptr;
}

// TLS in use with the server's certificate checked: the library refuses the handshake otherwise.
bool VerifiedTls(MYSQL* h)
{
    my_bool verify = 0;
    return Encrypted(h) && mysql_get_optionv(h, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) == 0 && verify;
}

int Refuse(MYSQL* h, LoginGuard::TRefusal why, const char* method)
{
    tRefusal = why;
    const char* needs = why == LoginGuard::TRefusal::NeedsVerifiedTls
                            ? "an encrypted connection with a verified certificate"
                            : "an encrypted connection";
    h->methods->set_error(h, CR_AUTH_PLUGIN_ERR, "HY000",
                          "The server asked for the password by '%s', which would send it readably; "
                          "that needs %s",
                          method, needs);
    return CR_ERROR;
}

const char* Password(MYSQL* h)
{
    return h->passwd ? h->passwd : "";
}

// The password with its terminating zero, as the methods that send it as it is write it.
int SendPassword(MYSQL_PLUGIN_VIO* vio, MYSQL* h)
{
    const char* password = Password(h);
    return vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password),
                             static_cast<int>(std::strlen(password)) + 1)
               ? CR_ERROR
               : CR_OK;
}

int ClearPassword(MYSQL_PLUGIN_VIO* vio, MYSQL* h)
{
    if (!LocalSocket(h) && !VerifiedTls(h))
        return Refuse(h, LoginGuard::TRefusal::NeedsVerifiedTls, "mysql_clear_password");
    return SendPassword(vio, h);
}

// The PAM dialog: the server's first question, when it asks for a password, is answered with the
// password; the program has nobody to ask anything else.
int Dialog(MYSQL_PLUGIN_VIO* vio, MYSQL* h)
{
    if (!LocalSocket(h) && !VerifiedTls(h))
        return Refuse(h, LoginGuard::TRefusal::NeedsVerifiedTls, "dialog");
    bool first = true;
    unsigned char type = 0;
    do {
        unsigned char* packet = nullptr;
        const int length = vio->read_packet(vio, &packet);
        if (length < 0)
            return CR_ERROR;
        if (length == 0) {
            // After a change of user the client speaks first.
            if (SendPassword(vio, h) != CR_OK)
                return CR_ERROR;
            first = false;
            continue;
        }
        type = packet[0];
        if (type == 0 || type == 254)
            return CR_OK_HANDSHAKE_COMPLETE;
        const bool passwordQuestion = (type >> 1) == 2;
        if (!first || !passwordQuestion) {
            h->methods->set_error(h, CR_AUTH_PLUGIN_ERR, "HY000",
                                  "The server asked a question at login that only a person at a terminal can answer");
            return CR_ERROR;
        }
        if (SendPassword(vio, h) != CR_OK)
            return CR_ERROR;
        first = false;
    } while ((type & 1) != 1);
    return CR_OK;
}

using Digest = std::array<unsigned char, crypto_hash_sha256_BYTES>;

// XOR(SHA256(password), SHA256(SHA256(SHA256(password)), nonce)): proves the password without
// showing it.
Digest Sha2Scramble(const char* password, const unsigned char* nonce)
{
    Digest once{}, twice{}, salted{};
    crypto_hash_sha256(once.data(), reinterpret_cast<const unsigned char*>(password), std::strlen(password));
    crypto_hash_sha256(twice.data(), once.data(), once.size());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, twice.data(), twice.size());
    crypto_hash_sha256_update(&state, nonce, kScrambleLength);
    crypto_hash_sha256_final(&state, salted.data());
    Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(once[i] ^ salted[i]);
    sodium_memzero(once.data(), once.size());
    return out;
}

// Reads the server's nonce: 20 bytes and a terminating zero.
bool ReadNonce(MYSQL_PLUGIN_VIO* vio, unsigned char* nonce)
{
    unsigned char* packet = nullptr;
    const int length = vio->read_packet(vio, &packet);
    if (length != kScrambleLength + 1)
        return false;
    std::memcpy(nonce, packet, kScrambleLength);
    return true;
}

int CachingSha2(MYSQL_PLUGIN_VIO* vio, MYSQL* h)
{
    unsigned char nonce[kScrambleLength];
    if (!ReadNonce(vio, nonce))
        return CR_SERVER_HANDSHAKE_ERR;
    const char* password = Password(h);
    if (!password[0])
        return vio->write_packet(vio, nullptr, 0) ? CR_ERROR : CR_OK;
    Digest scramble = Sha2Scramble(password, nonce);
    const bool sent = vio->write_packet(vio, scramble.data(), static_cast<int>(scramble.size())) == 0;
    sodium_memzero(scramble.data(), scramble.size());
    if (!sent)
        return CR_ERROR;
    unsigned char* packet = nullptr;
    const int length = vio->read_packet(vio, &packet);
    if (length < 0)
        return CR_ERROR;
    if (length == 1 && packet[0] == kFastAuthOk)
        return CR_OK;
    if (length > 0 && packet[0] == 0)
        return CR_OK_HANDSHAKE_COMPLETE; // the server's OK at once
    if (length != 1 || packet[0] != kFullAuthNeeded)
        return CR_ERROR;
    // The whole password, asked for now that TLS is up or not: decided by what really is.
    if (!LocalSocket(h) && !Encrypted(h))
        return Refuse(h, LoginGuard::TRefusal::NeedsTls, "caching_sha2_password");
    return SendPassword(vio, h);
}

int Sha256(MYSQL_PLUGIN_VIO* vio, MYSQL* h)
{
    unsigned char nonce[kScrambleLength];
    if (!ReadNonce(vio, nonce))
        return CR_SERVER_HANDSHAKE_ERR;
    if (!Password(h)[0])
        return vio->write_packet(vio, nullptr, 0) ? CR_ERROR : CR_OK;
    if (!LocalSocket(h) && !Encrypted(h))
        return Refuse(h, LoginGuard::TRefusal::NeedsTls, "sha256_password");
    return SendPassword(vio, h);
}

TAuthMethod Method(const char* name, int (*authenticate)(MYSQL_PLUGIN_VIO*, MYSQL*))
{
    TAuthMethod p{};
    p.type = kAuthenticationPlugin;
    p.interface_version = kAuthenticationInterface;
    p.name = name;
    p.author = "Orvantis";
    p.desc = "Login that never sends the password readably";
    p.version[0] = 1;
    p.license = "GPL";
    p.authenticate_user = authenticate;
    return p;
}

// The library keeps pointers to these for the life of the process.
TAuthMethod gMethods[] = {
    Method("mysql_clear_password", ClearPassword),
    Method("dialog", Dialog),
    Method("caching_sha2_password", CachingSha2),
    Method("sha256_password", Sha256),
};

std::once_flag gOnce;
bool gInstalled = false;

} // namespace

namespace LoginGuard {

bool Install(MYSQL* h)
{
    std::call_once(gOnce, [h] {
        if (sodium_init() < 0)
            return;
        bool all = true;
        for (TAuthMethod& m : gMethods) {
            auto* p = reinterpret_cast<st_mysql_client_plugin*>(&m);
            // Hands back the library's own when one of that name is loaded already.
            all = mysql_client_register_plugin(h, p) == p && all;
        }
        gInstalled = all;
    });
    return gInstalled;
}

TRefusal TakeRefusal()
{
    const TRefusal why = tRefusal;
    tRefusal = TRefusal::None;
    return why;
}

} // namespace LoginGuard
