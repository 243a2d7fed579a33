#pragma once
// Makes the TLS test server present another certificate to the connections that begin while this
// object lives, and its own one again afterwards: the pair is copied over the files the server
// serves and the server re-reads them (FLUSH SSL); sessions already open keep theirs. The tests
// that use the servers hold one lock (RESOURCE_LOCK db), so no other test sees the swap.
//
//     ServedCertificate other(s.TlsOtherCertFile, s.TlsOtherKeyFile);
//     // a client that checks the host name of 127.0.0.1 is refused now

#include <QString>

class ServedCertificate {
public:
    ServedCertificate(const QString& certFile, const QString& keyFile);
    ~ServedCertificate();
    ServedCertificate(const ServedCertificate&) = delete;
    ServedCertificate& operator=(const ServedCertificate&) = delete;
};
