// A world server for tests: TLS on 127.0.0.1 with an EC P-256 certificate made in memory,
// driven step by step from the test's thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame.h"
#include "messages.h"

namespace tarnwick::testing {

struct WorldCertificate {
    std::string common_name = "localhost";
    bool expired = false;
};

class WorldServerDouble {
public:
    explicit WorldServerDouble(WorldCertificate certificate = {});
    ~WorldServerDouble();
    WorldServerDouble(const WorldServerDouble&) = delete;
    WorldServerDouble& operator=(const WorldServerDouble&) = delete;

    std::uint16_t port() const { return port_; }
    // SHA-256 of the certificate's DER, 64 lower-case hex digits.
    const std::string& fingerprint() const { return fingerprint_; }

    // Accepts the next TCP connection; with `tls`, also completes the handshake. False on
    // time-out or failure.
    bool accept(bool tls = true, std::chrono::milliseconds limit = std::chrono::seconds(5));

    // The next client message, or nothing when none arrives in time or the stream ends.
    std::optional<protocol::ClientMessage> next_message(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until the client closes the connection (end of stream or error); false on time-out.
    bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(5));

    void send(const protocol::ServerMessage& message);
    void send_bytes(protocol::ByteView bytes);
    void close_notify();
    // Closes the TCP connection without any TLS alert.
    void drop();
    // Closes the TCP connection with a reset.
    void reset();

    // After accept(false): reads the client's hello, then ends the handshake that way.
    enum class HandshakeEnd { Close, Reset, Alert };
    void end_handshake(HandshakeEnd how);

private:
    int read_some(std::uint8_t* buf, int n, std::chrono::milliseconds limit);

    struct FreeCtx {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct FreeSsl {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    std::unique_ptr<SSL_CTX, FreeCtx> ctx_;
    std::unique_ptr<SSL, FreeSsl> ssl_;
    int listen_fd_ = -1;
    int conn_fd_ = -1;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
    protocol::FrameReader reader_ = protocol::new_frame_reader(65535);
};

// Whether reset() reaches the client as a reset: not under Wine, whose closesocket with
// SO_LINGER 0 closes the connection plainly.
bool resets_reach_the_peer();

// A listener on 127.0.0.1 whose queue is full: a connect to it is never answered.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    int fillers_[3] = {-1, -1, -1};
    std::uint16_t port_ = 0;
};

}  // namespace tarnwick::testing
