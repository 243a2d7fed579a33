#pragma once
// Whether a server offers TLS, read from the greeting it sends to every new TCP connection
// before anything is said to it. Asked before a connection that only prefers or requires TLS
// without checking the certificate: the client library would fall back to a plain connection
// without a word, and in that fallback some login methods send the password as it is. Knowing
// first, the connection either asks for TLS from a server that offers it or makes a plain
// connection on which the library protects the password itself.

#include <QByteArray>

enum class TTlsOffer { Offered, NotOffered, Unknown };

// Connects, reads the greeting and closes; Unknown when the server could not be reached or sent
// no readable greeting (the real attempt then reports why). Waits at most `timeoutMs` in all.
TTlsOffer ProbeTlsOffer(const QByteArray& host, unsigned port, int timeoutMs);
