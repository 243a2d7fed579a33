#include "support/StandInServer.h"

#include "support/TestServer.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kClientSsl = 0x800;
constexpr std::uint32_t kCapabilities = 0x1 | 0x2 | 0x4 | 0x8 | 0x80 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 |
                                        0x40000 | 0x80000 | 0x100000 | 0x200000;
constexpr char kNonce[] = "StandInNonce0123456x"; // 20 bytes, no zero among them
constexpr int kNonceLength = 20;

QByteArray Le(std::uint64_t value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray Ok()
{
    return QByteArray("\x00\x00\x00\x02\x00\x00\x00", 7);
}

QByteArray Eof()
{
    return QByteArray("\xfe\x00\x00\x02\x00", 5);
}

QByteArray Error(int number, const QByteArray& text)
{
    return "\xff" + Le(static_cast<std::uint64_t>(number), 2) + "#HY000" + text;
}

// The stand-in's own key pair, made once; the public half goes to any client that asks for it.
struct RsaKey {
    EVP_PKEY* Key = nullptr;
    QByteArray Pem;
    RsaKey()
    {
        Key = EVP_RSA_gen(2048);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, Key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        Pem = QByteArray(data, static_cast<qsizetype>(size));
        BIO_free(bio);
    }
    ~RsaKey() { EVP_PKEY_free(Key); }
    // What the client encrypted, XORed with the nonce back to the password.
    QByteArray Open(const QByteArray& sealed) const
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(Key, nullptr);
        QByteArray out;
        std::size_t size = 0;
        if (ctx && EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
            EVP_PKEY_decrypt(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(sealed.constData()),
                             static_cast<std::size_t>(sealed.size())) > 0) {
            out.resize(static_cast<qsizetype>(size));
            if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                                 reinterpret_cast<const unsigned char*>(sealed.constData()),
                                 static_cast<std::size_t>(sealed.size())) > 0) {
                out.resize(static_cast<qsizetype>(size));
                for (qsizetype i = 0; i < out.size(); ++i)
                    out[i] = static_cast<char>(out[i] ^ kNonce[i % kNonceLength]);
            } else {
                out.clear();
            }
        }
        EVP_PKEY_CTX_free(ctx);
        return out;
    }
};

} // namespace

class StandInServer::Engine {
public:
    explicit Engine(StandInScript script) : fScript(std::move(script))
    {
        fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fListen < 0 || ::bind(fListen, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fListen, 8) != 0 ||
            ::getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        fPort = ntohs(a.sin_port);
        const TestServerInfo s = TestServer();
        fTls = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(fTls, QFile::encodeName(s.TlsCertFile).constData());
        SSL_CTX_use_PrivateKey_file(fTls, QFile::encodeName(s.TlsKeyFile).constData(), SSL_FILETYPE_PEM);
        fAccepting = std::thread([this] { Accept(); });
    }

    ~Engine()
    {
        fStopping = true;
        if (fListen >= 0)
            ::shutdown(fListen, SHUT_RDWR);
        if (fAccepting.joinable())
            fAccepting.join();
        {
            std::lock_guard lock(fMutex);
            for (int fd : fOpen)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : fServing)
            t.join();
        if (fListen >= 0)
            ::close(fListen);
        SSL_CTX_free(fTls);
    }

    int Port() const { return fPort; }
    int Connections() const { return fConnections.load(); }

    QByteArray Exposed() const
    {
        std::lock_guard lock(fMutex);
        return fExposed;
    }
    QByteArray Received() const
    {
        std::lock_guard lock(fMutex);
        return fReceived;
    }
    QByteArray FileData() const
    {
        std::lock_guard lock(fMutex);
        return fFileData;
    }
    bool TlsUsed() const { return fTlsUsed.load(); }
    bool LoggedIn() const { return fLoggedIn.load(); }

private:
    // One client's conversation, on a thread of its own.
    class Conversation {
    public:
        Conversation(Engine& e, int fd) : fE(e), fFd(fd) {}
        ~Conversation()
        {
            if (fSsl) {
                SSL_shutdown(fSsl);
                SSL_free(fSsl);
            }
        }

        bool Send(const QByteArray& payload)
        {
            const QByteArray packet = Le(static_cast<std::uint64_t>(payload.size()), 3) +
                                      QByteArray(1, static_cast<char>(fSeq++)) + payload;
            return WriteAll(packet);
        }

        // The next packet's payload; false when the client closed or went quiet.
        bool Read(QByteArray& payload)
        {
            QByteArray header;
            if (!ReadAll(header, 4))
                return false;
            const int size = static_cast<unsigned char>(header[0]) | (static_cast<unsigned char>(header[1]) << 8) |
                             (static_cast<unsigned char>(header[2]) << 16);
            fSeq = static_cast<unsigned char>(header[3]) + 1;
            payload.clear();
            return size == 0 || ReadAll(payload, size);
        }

        bool StartTls()
        {
            fSsl = SSL_new(fE.fTls);
            SSL_set_fd(fSsl, fFd);
            if (SSL_accept(fSsl) != 1)
                return false;
            fE.fTlsUsed = true;
            return true;
        }

        void NewCommand() { fSeq = 0; }

    private:
        bool WriteAll(const QByteArray& bytes)
        {
            qsizetype done = 0;
            while (done < bytes.size()) {
                const long n = fSsl ? SSL_write(fSsl, bytes.constData() + done, static_cast<int>(bytes.size() - done))
                                    : ::send(fFd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done),
                                             MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += n;
            }
            return true;
        }

        bool ReadAll(QByteArray& into, int size)
        {
            into.resize(size);
            int have = 0;
            while (have < size) {
                const long n = fSsl ? SSL_read(fSsl, into.data() + have, size - have)
                                    : ::recv(fFd, into.data() + have, static_cast<std::size_t>(size - have), 0);
                if (n <= 0)
                    return false;
                have += static_cast<int>(n);
            }
            std::lock_guard lock(fE.fMutex);
            if (!fSsl)
                fE.fExposed += into;
            fE.fReceived += into;
            return true;
        }

        Engine& fE;
        int fFd;
        SSL* fSsl = nullptr;
        int fSeq = 0;
    };

    void Accept()
    {
        for (int index = 0;; ++index) {
            const int fd = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || fStopping) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            timeval quiet{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
            fConnections++;
            std::lock_guard lock(fMutex);
            fOpen.push_back(fd);
            fServing.emplace_back([this, fd, index] {
                Serve(fd, index);
                std::lock_guard inner(fMutex);
                std::erase(fOpen, fd);
                ::close(fd);
            });
        }
    }

    QByteArray Greeting(bool offerTls) const
    {
        const std::uint32_t caps = kCapabilities | (offerTls ? kClientSsl : 0);
        QByteArray g("\x0a", 1);
        g += QByteArray("5.5.5-10.11.99-StandIn", 23); // with its terminating zero
        g += Le(77, 4);
        g += QByteArray(kNonce, 8) + QByteArray(1, '\0');
        g += Le(caps & 0xffff, 2) + QByteArray("\x21", 1) + Le(2, 2) + Le(caps >> 16, 2);
        g += QByteArray(1, static_cast<char>(kNonceLength + 1)) + QByteArray(10, '\0');
        g += QByteArray(kNonce + 8, 12) + QByteArray(1, '\0');
        g += QByteArray("mysql_native_password", 22);
        return g;
    }

    void Serve(int fd, int index)
    {
        Conversation c(*this, fd);
        if (index == 0 && fScript.errorToFirst) {
            c.Send(Error(1040, "Too many connections"));
            return;
        }
        const bool offer = fScript.tlsInGreeting.at(std::min<qsizetype>(index, fScript.tlsInGreeting.size() - 1));
        QByteArray p;
        if (!c.Send(Greeting(offer)) || !c.Read(p))
            return;
        if (p.size() == 32 && (static_cast<unsigned char>(p[1]) << 8 & kClientSsl)) {
            if (!offer || !c.StartTls() || !c.Read(p))
                return;
        }
        if (!Login(c))
            return;
        fLoggedIn = true;
        for (;;) {
            c.NewCommand();
            if (!c.Read(p) || p.isEmpty() || p[0] == '\x01')
                return;
            if (p[0] == '\x03' && p.contains("standin")) {
                if (!Reply(c))
                    return;
            } else if (!c.Send(Ok())) {
                return;
            }
        }
    }

    bool Login(Conversation& c)
    {
        // Made once and kept to the end: freed after OpenSSL's own clean-up at exit, it would crash.
        static const RsaKey& key = *new RsaKey;
        const QByteArray nonce = QByteArray(kNonce, kNonceLength) + QByteArray(1, '\0');
        QByteArray p;
        switch (fScript.login) {
        case StandInLogin::Accept:
            break;
        case StandInLogin::ClearPassword:
            if (!c.Send(QByteArray("\xfe" "mysql_clear_password", 21) + QByteArray(1, '\0')) || !c.Read(p))
                return false;
            break;
        case StandInLogin::Dialog:
            if (!c.Send(QByteArray("\xfe" "dialog", 7) + QByteArray(1, '\0') + "\x05Password: ") || !c.Read(p))
                return false;
            break;
        case StandInLogin::Sha256:
            if (!c.Send(QByteArray("\xfe" "sha256_password", 16) + QByteArray(1, '\0') + nonce) || !c.Read(p))
                return false;
            if (p == "\x01") {
                if (!c.Send("\x01" + key.Pem) || !c.Read(p))
                    return false;
                Record(key.Open(p));
            }
            break;
        case StandInLogin::Sha2Full:
            if (!c.Send(QByteArray("\xfe" "caching_sha2_password", 22) + QByteArray(1, '\0') + nonce) || !c.Read(p) ||
                !c.Send(QByteArray("\x01\x04", 2)) || !c.Read(p))
                return false;
            if (p == "\x02") {
                if (!c.Send("\x01" + key.Pem) || !c.Read(p))
                    return false;
                Record(key.Open(p));
            }
            break;
        }
        return c.Send(Ok());
    }

    bool Reply(Conversation& c)
    {
        switch (fScript.reply) {
        case StandInReply::Ok:
            return c.Send(Ok());
        case StandInReply::HugeColumnCount:
            return c.Send("\xfe" + Le(std::uint64_t(1) << 31, 8)) && c.Send(Eof());
        case StandInReply::NamelessColumn:
            return c.Send(QByteArray("\x01", 1)) && c.Send(QByteArray("\x03" "def", 4)) && c.Send(Eof()) &&
                   c.Send(Eof());
        case StandInReply::LocalFile: {
            QByteArray p;
            if (!c.Send("\xfb" + fScript.localFileName))
                return false;
            for (;;) {
                if (!c.Read(p))
                    return false;
                if (p.isEmpty())
                    break;
                std::lock_guard lock(fMutex);
                fFileData += p;
            }
            return c.Send(Ok());
        }
        }
        return false;
    }

    void Record(const QByteArray& opened)
    {
        std::lock_guard lock(fMutex);
        fExposed += opened;
        fReceived += opened;
    }

    StandInScript fScript;
    int fListen = -1;
    int fPort = 0;
    SSL_CTX* fTls = nullptr;
    std::atomic<bool> fStopping{false}, fTlsUsed{false}, fLoggedIn{false};
    std::atomic<int> fConnections{0};
    mutable std::mutex fMutex;
    std::vector<int> fOpen;
    std::vector<std::thread> fServing;
    std::thread fAccepting;
    QByteArray fExposed, fReceived, fFileData;
};

StandInServer::StandInServer(StandInScript script) : fEngine(std::make_unique<Engine>(std::move(script))) {}
StandInServer::~StandInServer() = default;
int StandInServer::Port() const { return fEngine->Port(); }
int StandInServer::Connections() const { return fEngine->Connections(); }
QByteArray StandInServer::Exposed() const { return fEngine->Exposed(); }
QByteArray StandInServer::Received() const { return fEngine->Received(); }
QByteArray StandInServer::FileData() const { return fEngine->FileData(); }
bool StandInServer::TlsUsed() const { return fEngine->TlsUsed(); }
bool StandInServer::LoggedIn() const { return fEngine->LoggedIn(); }
