#pragma once
// A peer on 127.0.0.1 that sends back every byte it receives, one client at a time, on a thread of
// its own: the far end for the relay's timing tests, which need a server that answers at once.

#include "support/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

class EchoPeer {
public:
    EchoPeer() : fListen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!fListen.Valid() || ::bind(fListen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fListen.Get(), 8) != 0 ||
            ::getsockname(fListen.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        fPort = ntohs(address.sin_port);
        fThread = std::thread([this] { Run(); });
    }
    ~EchoPeer()
    {
        fStop = true;
        if (fThread.joinable())
            fThread.join();
    }
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    int Port() const { return fPort; } // 0 when it could not listen

private:
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + std::chrono::minutes(5);
        UniqueFd client;
        char buffer[4096];
        while (!fStop && Clock::now() < end) {
            pollfd p{client.Valid() ? client.Get() : fListen.Get(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue; // a tick to look at fStop, or EINTR
            if (!client.Valid()) {
                client = UniqueFd(::accept4(fListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                const int one = 1;
                if (client.Valid())
                    ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                continue;
            }
            // Never blocks: a reader that stops reading loses its connection instead, so the
            // thread always sees fStop.
            const ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
                (n > 0 && ::send(client.Get(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT) != n))
                client.Reset();
        }
    }

    UniqueFd fListen;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};
