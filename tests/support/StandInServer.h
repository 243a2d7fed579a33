#pragma once
// A server of the test's own on 127.0.0.1 that speaks just enough of the MySQL protocol to play a
// hostile or broken server: it greets with or without TLS (per connection), takes the TLS
// handshake with the test CA's certificate when the client asks for it, asks for a named login
// method, answers "perform full authentication", hands out an RSA key of its own and decrypts
// what comes back with it, asks for a local file, and sends malformed result headers. It records
// every byte that arrives, on the wire and, inside TLS, after decryption, so a test can tell
// whether a secret reached it readably.
//
//     StandInServer s({.tlsInGreeting = {true, false}, .login = StandInLogin::ClearPassword});
//     // connect to 127.0.0.1:s.Port() ...
//     EXPECT_FALSE(s.Exposed().contains(password));

#include <QByteArray>
#include <QList>

#include <memory>

enum class StandInLogin {
    Accept,        // OK at once after the handshake response
    ClearPassword, // asks for mysql_clear_password by an auth switch, then accepts what comes
    Dialog,        // asks for the PAM dialog's password question, then accepts
    Sha2Full,      // caching_sha2_password, "perform full authentication", then accepts
    Sha256,        // sha256_password by an auth switch, then accepts
};

enum class StandInReply {
    Ok,              // every statement: OK
    HugeColumnCount, // a result header announcing 2^31 columns
    NamelessColumn,  // one column whose definition ends before its name
    LocalFile,       // asks the client for the file named by LocalFileName
};

struct StandInScript {
    // Whether the greeting offers TLS, for the first connections in order; later ones take the
    // last entry. {true, false}: a first look sees TLS, the connection after it does not.
    QList<bool> tlsInGreeting{false};
    // The first connection gets an error packet instead of a greeting.
    bool errorToFirst = false;
    StandInLogin login = StandInLogin::Accept;
    StandInReply reply = StandInReply::Ok;
    QByteArray localFileName;
};

class StandInServer {
public:
    explicit StandInServer(StandInScript script);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int Port() const;
    int Connections() const;
    // What a listener on the path, or this impostor without breaking TLS, can read: every byte
    // sent outside TLS, and whatever came encrypted under the stand-in's own RSA key, decrypted.
    QByteArray Exposed() const;
    // Everything the stand-in read: Exposed() and what came inside TLS, decrypted.
    QByteArray Received() const;
    // The contents of local files the client sent when asked.
    QByteArray FileData() const;
    // Whether any client asked for TLS and got it.
    bool TlsUsed() const;
    // Whether any client came to the end of its login.
    bool LoggedIn() const;

private:
    class Engine;
    std::unique_ptr<Engine> fEngine;
};
