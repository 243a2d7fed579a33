#include "support/ServedCertificate.h"

#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>

namespace {

// Replaces `to` whole, so the server never reads half a file; the key keeps its mode 0600.
void CopyOver(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << from.toStdString();
        return;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit())
        ADD_FAILURE() << "cannot replace " << to.toStdString() << ": " << target.errorString().toStdString();
}

void Serve(const QString& certFile, const QString& keyFile)
{
    const TestServerInfo s = TestServer();
    ASSERT_FALSE(s.TlsServedCertFile.isEmpty() || s.TlsServedKeyFile.isEmpty()) << "no served files in server.env";
    CopyOver(certFile, s.TlsServedCertFile);
    CopyOver(keyFile, s.TlsServedKeyFile);
    AdminConnection(Server::Tls).Exec("FLUSH SSL");
}

} // namespace

ServedCertificate::ServedCertificate(const QString& certFile, const QString& keyFile)
{
    Serve(certFile, keyFile);
}

ServedCertificate::~ServedCertificate()
{
    const TestServerInfo s = TestServer();
    Serve(s.TlsCertFile, s.TlsKeyFile);
}
