/*
 * Learns a server's TLS support from the first packet it sends after a TCP connect. The probe
 * resolves the host, connects to the addresses in turn, reads a four-byte header and the payload
 * it announces, and picks one capability bit out of that payload. One clock, started before the
 * lookup, is handed to the connect and read steps, so they draw on the same time budget. Nothing
 * is ever sent to the server.
 */
#include "db/TlsProbe.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kClientSsl = 0x0800;
constexpr unsigned char kProtocolV10 = 10;

class Socket {
public:
    explicit Socket(int fd) : fFd(fd) {}
    ~Socket()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fFd; }

private:
    int fFd;
};

bool WaitFor(int fd, short events, const QElapsedTimer& clock, int timeoutMs)
{
    for (;;) {
        // Recomputed on every pass, so an interrupted poll does not restart the wait: with 3000 ms
        // allowed and 1200 gone, 1800 remain.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // An error or hang-up also counts as ready; the caller's next socket call tells which it
        // was.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool ConnectTo(const Socket& s, const addrinfo* a, const QElapsedTimer& clock, int timeoutMs)
{
    if (::connect(s.Fd(), a->ai_addr, a->ai_addrlen) == 0)
        return true;
    if (errno != EINPROGRESS || !WaitFor(s.Fd(), POLLOUT, clock, timeoutMs))
        return false;
    // A socket turns writable when a pending connect fails too, so only SO_ERROR tells success
    // from refusal.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Reads exactly `size` bytes unless the time runs out or the peer closes.
bool ReadFully(int fd, unsigned char* into, std::size_t size, const QElapsedTimer& clock, int timeoutMs)
{
    std::size_t have = 0;
    while (have < size) {
        if (!WaitFor(fd, POLLIN, clock, timeoutMs))
            return false;
        const ssize_t n = ::recv(fd, into + have, size - have, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (n > 0)
            have += static_cast<std::size_t>(n);
    }
    return true;
}

// The greeting: protocol version, server version (zero-terminated), thread id (4), the first
// part of the scramble (8), a filler byte, then the low 16 bits of the capabilities.
TTlsOffer ReadOffer(const unsigned char* payload, std::size_t size)
{
    if (size < 1 || payload[0] != kProtocolV10)
        return TTlsOffer::Unknown; // an error packet (too many connections, a blocked host)
    const void* end = std::memchr(payload + 1, 0, size - 1);
    if (!end)
        return TTlsOffer::Unknown;
    // With a six-character version the zero is at 7, so the capabilities start at 7 + 1 + 4 + 8 +
    // 1 = 21 and the payload needs at least 23 bytes.
    const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - payload) + 1 + 4 + 8 + 1;
    if (at + 2 > size)
        return TTlsOffer::Unknown;
    const std::uint16_t capabilities = static_cast<std::uint16_t>(payload[at] | (payload[at + 1] << 8));
    return (capabilities & kClientSsl) ? TTlsOffer::Offered : TTlsOffer::NotOffered;
}

} // namespace

TTlsOffer ProbeTlsOffer(const QByteArray& host, unsigned port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port == 0 ? 3306 : port);
    if (::getaddrinfo(host.constData(), service.c_str(), &hints, &found) != 0 || !found)
        return TTlsOffer::Unknown;
    TTlsOffer offer = TTlsOffer::Unknown;
    // The library tries the addresses in the same order and keeps the first that answers.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        // A failed address is skipped and its socket closed, but the time it used is not given
        // back to the next.
        if (s.Fd() < 0 || !ConnectTo(s, a, clock, timeoutMs))
            continue;
        unsigned char header[4];
        if (!ReadFully(s.Fd(), header, sizeof header, clock, timeoutMs))
            break;
        // The length is three bytes, lowest first: 4A 00 00 gives 74. The fourth header byte is
        // not part of it.
        const std::size_t size = header[0] | (header[1] << 8) | (header[2] << 16);
        std::string payload(size, '\0');
        if (size == 0 ||
            !ReadFully(s.Fd(), reinterpret_cast<unsigned char*>(payload.data()), size, clock, timeoutMs))
            break;
        offer = ReadOffer(reinterpret_cast<const unsigned char*>(payload.data()), size);
        break;
    }
    ::freeaddrinfo(found);
    return offer;
}
