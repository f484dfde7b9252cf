// TCP sockets for the world connection: resolving, connecting with a time-out, waiting with a
// time-out, and the error texts the player reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "engine/error.hpp"

namespace tarnwick {

// A socket error number: errno on POSIX, Winsock's code on Windows.
int last_socket_error();
// Socket endings in the player's words; an unknown one by its number.
std::string socket_error_text(int code);
// The peer reset the connection.
bool is_reset_error(int code);
// A read or write that found nothing to do (would block, interrupted): try again.
bool is_retry_error(int code);

// One address to connect to. `resolve_host` fails with its whole text, "Endereço do mundo:
// " + the resolver's text, or `bad_address` when nothing usable comes back.
struct SocketAddress {
    alignas(8) unsigned char storage[128] = {};
    unsigned length = 0;
};
std::expected<SocketAddress, Error> resolve_host(const std::string& host, std::uint16_t port,
                                                 const std::string& bad_address);

// A non-blocking TCP socket, closed with the object.
class Socket {
public:
    Socket() = default;
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    // Connects within `limit`; the error number on failure (a time-out gives the system's
    // own time-out code).
    static std::expected<Socket, int> connect(const SocketAddress& address, std::chrono::milliseconds limit);

    // Turns off Nagle's algorithm; errors ignored.
    void set_no_delay();
    // Waits until the socket can be read (or written); false on time-out.
    bool wait(bool for_write, std::chrono::steady_clock::duration limit) const;
    // What the TLS library takes as the socket.
    int tls_handle() const { return static_cast<int>(handle_); }

private:
    static constexpr std::intptr_t kNone = -1;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = kNone;
};

}  // namespace tarnwick
