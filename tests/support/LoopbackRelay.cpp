#include "support/LoopbackRelay.h"

#include "support/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadSize = 64 * 1024;
// A direction stops reading while this much waits in it, so a fast sender cannot fill memory.
constexpr std::size_t kMaxHeld = 16 * 1024 * 1024;
// The longest a poll waits, so the thread looks at its clock and controls regularly anyway.
constexpr milliseconds kTick{100};
constexpr int kMaxAcceptsPerPass = 16;
constexpr int kMaxWritesPerPass = 64;
// ctest stops a test program after 15 minutes; a relay never needs to outlive that.
constexpr std::chrono::minutes kLifetime{15};
// How long CloseAll waits for the thread to have closed everything.
constexpr std::chrono::seconds kControlWait{5};

struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The target's address, or false when it is not on the loopback interface.
bool LoopbackTarget(const std::string& host, int port, Target* target)
{
    if (port <= 0 || port > 65535)
        return false;
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    sockaddr_in v4{};
    if (inet_pton(AF_INET, numeric.c_str(), &v4.sin_addr) == 1) {
        if ((ntohl(v4.sin_addr.s_addr) >> 24) != 127)
            return false;
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&target->address, &v4, sizeof v4);
        target->length = sizeof v4;
        return true;
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, numeric.c_str(), &v6.sin6_addr) == 1 && IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&target->address, &v6, sizeof v6);
        target->length = sizeof v6;
        return true;
    }
    return false;
}

// Small chunks go out at once: Nagle's wait for an acknowledgement would add a delay of its own.
void NoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes; // empty: the sender's end of stream, passed on as a shutdown
    std::size_t sent = 0;
};

// One direction of one connection: what was read from one side and waits for the other.
struct Flow {
    std::deque<Chunk> held;
    std::size_t heldBytes = 0;
    bool ended = false;    // the sender's end of stream was read
    bool finished = false; // ... and passed on

    bool CanRead() const { return !ended && heldBytes < kMaxHeld; }
    bool Due(Clock::time_point now) const { return !held.empty() && held.front().due <= now; }
};

struct Link {
    UniqueFd client, server;
    RelayDelays delays;
    bool connecting = true;
    bool broken = false;
    Flow up;   // client to server
    Flow down; // server to client
};

short ClientEvents(const Link& link, Clock::time_point now)
{
    return static_cast<short>((link.up.CanRead() ? POLLIN : 0) | (link.down.Due(now) ? POLLOUT : 0));
}

short ServerEvents(const Link& link, Clock::time_point now)
{
    if (link.connecting)
        return POLLOUT;
    return static_cast<short>((link.down.CanRead() ? POLLIN : 0) | (link.up.Due(now) ? POLLOUT : 0));
}

// Reads one chunk from `fd` into `flow`, due after `delay`. False when the connection broke.
bool ReadInto(int fd, Flow& flow, milliseconds delay)
{
    std::vector<char> buffer(kReadSize);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    buffer.resize(static_cast<std::size_t>(n));
    if (n == 0)
        flow.ended = true;
    flow.heldBytes += buffer.size();
    flow.held.push_back(Chunk{Clock::now() + delay, std::move(buffer), 0});
    return true;
}

// Passes on the chunks of `flow` whose time has come, as far as `fd` takes them. False when the
// connection broke.
bool WriteDue(int fd, Flow& flow)
{
    for (int i = 0; i < kMaxWritesPerPass && flow.Due(Clock::now()); ++i) {
        Chunk& chunk = flow.held.front();
        if (chunk.bytes.empty()) {
            ::shutdown(fd, SHUT_WR);
            flow.finished = true;
            flow.held.pop_front();
            continue;
        }
        const ssize_t n = ::send(fd, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        chunk.sent += static_cast<std::size_t>(n);
        if (chunk.sent < chunk.bytes.size())
            return true; // the socket is full; the rest goes when it is writable again
        flow.heldBytes -= chunk.bytes.size();
        flow.held.pop_front();
    }
    return true;
}

// The earlier of `next` and the deadline of the first chunk of `flow` that is not due yet.
Clock::time_point NextDeadline(const Flow& flow, Clock::time_point now, Clock::time_point next)
{
    return flow.held.empty() || flow.held.front().due <= now ? next : std::min(next, flow.held.front().due);
}

} // namespace

class LoopbackRelay::Engine {
public:
    Engine(const Target& target, LoopbackRelay::Delays delays) : fTarget(target), fDelays(delays) {}

    ~Engine()
    {
        if (!fThread.joinable())
            return;
        {
            std::lock_guard lock(fMutex);
            fStop = true;
        }
        Wake();
        fThread.join();
    }

    bool Start()
    {
        fWake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        fListen = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fWake.Valid() || !fListen.Valid())
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fListen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fListen.Get(), 64) != 0 ||
            ::getsockname(fListen.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        fPort = ntohs(address.sin_port);
        fRunning = true;
        fThread = std::thread([this] { Run(); });
        return true;
    }

    int Port() const { return fPort; }
    int Accepted() const { return fAccepted.load(); }

    std::size_t HeldForClients()
    {
        std::lock_guard lock(fMutex);
        std::size_t held = 0;
        for (const auto& link : fLinks)
            held += link->down.heldBytes;
        return held;
    }

    void StopAnswering()
    {
        {
            std::lock_guard lock(fMutex);
            fAnswering = false;
        }
        Wake();
    }

    void CloseAll()
    {
        std::unique_lock lock(fMutex);
        const unsigned ticket = ++fCloseRequests;
        Wake();
        fControlDone.wait_for(lock, kControlWait, [&] { return fClosesDone >= ticket || !fRunning; });
    }

private:
    void Wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fWake.Get(), &one, sizeof one);
    }

    void Run()
    {
        const Clock::time_point end = Clock::now() + kLifetime;
        std::vector<pollfd> fds;
        while (Clock::now() < end) {
            bool answering = false;
            {
                std::lock_guard lock(fMutex);
                if (fStop)
                    break;
                answering = fAnswering;
            }
            // Slots 0 and 1 are the wake-up and the listening socket, then two per link. A side
            // with nothing to wait for is left out (fd -1), so a hang-up it reports cannot keep
            // the poll spinning.
            const Clock::time_point now = Clock::now();
            Clock::time_point next = now + kTick;
            fds.assign({{fWake.Get(), POLLIN, 0}, {fListen.Get(), POLLIN, 0}});
            for (const auto& link : fLinks) {
                const short clientEvents = answering ? ClientEvents(*link, now) : 0;
                const short serverEvents = answering ? ServerEvents(*link, now) : 0;
                fds.push_back({clientEvents ? link->client.Get() : -1, clientEvents, 0});
                fds.push_back({serverEvents ? link->server.Get() : -1, serverEvents, 0});
                next = NextDeadline(link->up, now, NextDeadline(link->down, now, next));
            }
            const auto wait = std::chrono::ceil<milliseconds>(next - now);
            if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<milliseconds::rep>(0, wait.count()))) < 0 &&
                errno != EINTR)
                break;

            std::lock_guard lock(fMutex);
            if (fStop)
                break;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(fWake.Get(), &count, sizeof count);
            }
            if (fClosesDone != fCloseRequests) {
                CloseEverything();
                continue;
            }
            // Links added by Accept come after the ones polled, so the slots still match.
            if (fAnswering)
                Serve(fds);
            if (fds[1].revents & POLLIN)
                Accept();
        }
        std::lock_guard lock(fMutex);
        CloseEverything();
        fRunning = false;
        fControlDone.notify_all();
    }

    // Reads what arrived, passes on what is due, and drops the links that ended or broke.
    // Called with the mutex held, so StopAnswering and CloseAll wait for a pass to finish.
    void Serve(const std::vector<pollfd>& fds)
    {
        for (std::size_t i = 0; i < fLinks.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            Link& link = *fLinks[i];
            const short clientRevents = fds[2 + 2 * i].revents;
            const short serverRevents = fds[2 + 2 * i + 1].revents;
            if ((clientRevents | serverRevents) & (POLLERR | POLLNVAL)) {
                link.broken = true;
                continue;
            }
            if (link.connecting && serverRevents) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(link.server.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
                link.connecting = false;
                link.broken = error != 0;
                continue;
            }
            if (clientRevents & (POLLIN | POLLHUP))
                link.broken |= !ReadInto(link.client.Get(), link.up, link.delays.toServer);
            if (serverRevents & (POLLIN | POLLHUP))
                link.broken |= !ReadInto(link.server.Get(), link.down, link.delays.toClient);
        }
        for (auto& link : fLinks) {
            if (link->broken || link->connecting)
                continue;
            link->broken = !WriteDue(link->server.Get(), link->up) || !WriteDue(link->client.Get(), link->down);
        }
        std::erase_if(fLinks, [](const auto& link) { return link->broken || (link->up.finished && link->down.finished); });
    }

    void Accept()
    {
        for (int i = 0; i < kMaxAcceptsPerPass; ++i) {
            UniqueFd client(::accept4(fListen.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!client.Valid())
                return;
            const bool first = fAccepted.fetch_add(1) == 0;
            if (!fAnswering) {
                fSilent.push_back(std::move(client));
                continue;
            }
            auto link = std::make_unique<Link>();
            if (first ? !fDelays.laterClientsOnly : !fDelays.firstClientOnly)
                link->delays = fDelays;
            link->server = UniqueFd(::socket(fTarget.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!link->server.Valid())
                continue; // the client sees its connection closed
            NoDelay(client.Get());
            NoDelay(link->server.Get());
            if (::connect(link->server.Get(), reinterpret_cast<const sockaddr*>(&fTarget.address), fTarget.length) == 0)
                link->connecting = false;
            else if (errno != EINPROGRESS)
                continue;
            link->client = std::move(client);
            fLinks.push_back(std::move(link));
        }
    }

    void CloseEverything()
    {
        fLinks.clear();
        fSilent.clear();
        fClosesDone = fCloseRequests;
        fControlDone.notify_all();
    }

    const Target fTarget;
    const LoopbackRelay::Delays fDelays;
    UniqueFd fWake, fListen;
    int fPort = 0;
    std::atomic<int> fAccepted{0};

    std::mutex fMutex;
    std::condition_variable fControlDone;
    // Guarded by fMutex.
    bool fAnswering = true;
    bool fStop = false;
    bool fRunning = false;
    unsigned fCloseRequests = 0;
    unsigned fClosesDone = 0;
    // The relay thread's own; it touches them with fMutex held.
    std::vector<std::unique_ptr<Link>> fLinks;
    std::vector<UniqueFd> fSilent; // clients accepted after StopAnswering

    std::thread fThread;
};

LoopbackRelay::LoopbackRelay(const std::string& targetHost, int targetPort, Delays delays)
{
    Target target;
    if (!LoopbackTarget(targetHost, targetPort, &target))
        return;
    auto engine = std::make_unique<Engine>(target, delays);
    if (engine->Start())
        fEngine = std::move(engine);
}

LoopbackRelay::~LoopbackRelay() = default;

bool LoopbackRelay::Listening() const
{
    return fEngine != nullptr;
}

int LoopbackRelay::Port() const
{
    return fEngine ? fEngine->Port() : 0;
}

int LoopbackRelay::Accepted() const
{
    return fEngine ? fEngine->Accepted() : 0;
}

void LoopbackRelay::StopAnswering()
{
    if (fEngine)
        fEngine->StopAnswering();
}

void LoopbackRelay::CloseAll()
{
    if (fEngine)
        fEngine->CloseAll();
}

std::size_t LoopbackRelay::HeldForClients() const
{
    return fEngine ? fEngine->HeldForClients() : 0;
}
