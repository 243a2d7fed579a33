#pragma once
// Everything a connection is opened with, as one value: the main connection and the short-lived
// one that cancels its statements are made from the same value, so they can never differ in
// character set, encryption or login. Byte strings are in the system code page, as the
// connection object keeps them; they are encoded for the server only where they are sent.

#include <QByteArray>
#include <QString>

#include <cstdint>

// How a TCP connection is encrypted (kept in the settings as TLS=0..3).
enum class TTlsMode : int {
    Off = 0,            // "Нет"
    Preferred = 1,      // "Если возможно": TLS whenever the server offers it (the default)
    Required = 2,       // "Обязательно": no connection without TLS
    VerifyIdentity = 3, // "С проверкой сертификата": TLS, the certificate chain and host name checked
};
inline constexpr TTlsMode kDefaultTlsMode = TTlsMode::Preferred;

// A stored number as a mode; anything outside 0..3 is the default.
inline TTlsMode TlsModeFromInt(std::int32_t value)
{
    return value >= 0 && value <= 3 ? static_cast<TTlsMode>(value) : kDefaultTlsMode;
}

struct TConnectionParams {
    QByteArray Host;
    std::int32_t Port = 3306;
    QByteArray UserName;
    QByteArray Password;
    QByteArray DBName;
    QString DBNameAsServer; // the database's own name when DBName cannot hold it; else empty
    bool Utf8 = false;
    TTlsMode Tls = kDefaultTlsMode;
    QByteArray TlsCA; // a CA file for VerifyIdentity; empty: the system's trusted authorities
};

// The default database as the server names it: DBName, unless that could not hold the name.
QString DatabaseName(const TConnectionParams& params);
// Keeps a database name in both forms: DBName in the system code page, and the name itself
// beside it when the code page cannot hold it (数据 would become ??, another database).
void SetDatabaseName(TConnectionParams& params, const QString& name);
