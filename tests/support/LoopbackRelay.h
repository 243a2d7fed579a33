#pragma once
// A TCP relay on 127.0.0.1 for tests that need a distant, silent or vanishing server. Every client
// it accepts is connected on to one target on the loopback interface, and bytes are copied both
// ways by a thread of the relay's own (plain sockets and poll). Each chunk that is read waits for
// its direction's delay and goes on when its own deadline passes, so the delay is latency and not
// a cap on throughput: with 40 ms each way the server is 40 ms away, and a large result still
// streams. Only loopback targets are accepted, so nothing leaves the machine.
//
//     LoopbackRelay relay("127.0.0.1", s.Port, {.toServer = 40ms, .toClient = 40ms});
//     mysql_real_connect(h, "127.0.0.1", ..., relay.Port(), ...);
//     relay.StopAnswering(); // the server falls silent, the connection stays open

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// How long each chunk is held on its way to the server and on its way back to the client.
struct RelayDelays {
    std::chrono::milliseconds toServer{0};
    std::chrono::milliseconds toClient{0};
    // Only the first client accepted is delayed; later ones are relayed at once (a distant
    // session whose cancel takes a short way to the server).
    bool firstClientOnly = false;
    // The other way round: the first client is relayed at once, later ones are delayed (a
    // session next to the server whose cancel takes a long way to it).
    bool laterClientsOnly = false;
};

class LoopbackRelay {
public:
    using Delays = RelayDelays;

    // Relays to targetHost:targetPort; targetHost is an address in 127.0.0.0/8, "::1" or
    // "localhost". Listening() tells whether the relay could start.
    LoopbackRelay(const std::string& targetHost, int targetPort, Delays delays = {});
    // Stops the thread and closes every socket, within a bounded time.
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    bool Listening() const;
    // Where clients connect, on 127.0.0.1.
    int Port() const;
    // How many clients have connected so far.
    int Accepted() const;
    // Bytes the server has sent that are still held on their way to the clients.
    std::size_t HeldForClients() const;

    // From its return on, nothing more is forwarded either way, bytes already held included, and
    // clients that come later are accepted but never connected on: a server that stopped
    // answering in the middle of a handshake or a result. Every socket stays open.
    void StopAnswering();
    // Closes both sides of every connection the relay holds, as if the server had dropped them,
    // before it returns. Clients that come later are served as before.
    void CloseAll();

private:
    class Engine;
    std::unique_ptr<Engine> fEngine;
};
