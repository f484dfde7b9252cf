// What the sockets do the same way on every system, over the calls in socket_calls.hpp.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <string>

#include "engine/platform/files.hpp"
#include "engine/platform/socket_calls.hpp"
#include "engine/platform/sockets.hpp"

namespace tarnwick {

// A code that ending_of maps to Other leaves the switch and keeps its number: 5 would read "erro
// de rede 5".
std::string socket_error_text(int code) {
    using socket_calls::Ending;
    switch (socket_calls::ending_of(code)) {
        case Ending::Refused: return "conexão recusada";
        case Ending::Reset: return "a conexão foi reiniciada pelo mundo";
        case Ending::TimedOut: return "tempo de conexão esgotado";
        case Ending::Closed: return "o mundo fechou a conexão";
        case Ending::Unreachable: return "servidor fora de alcance";
        case Ending::NetworkDown: return "rede indisponível";
        case Ending::AddressUnavailable: return "endereço indisponível";
        case Ending::Blocked: return "conexão bloqueada pelo sistema";
        case Ending::Other: break;
    }
    return "erro de rede " + std::to_string(code);
}

bool is_reset_error(int code) { return socket_calls::ending_of(code) == socket_calls::Ending::Reset; }

namespace {

// Address must fit in the 128 bytes of storage. Its exact size becomes the length handed to
// connect, and the bytes after it stay zero.
template <class Address>
SocketAddress copied(const Address& address) {
    SocketAddress a;
    std::memcpy(a.storage, &address, sizeof address);
    a.length = sizeof address;
    return a;
}

}  // namespace

// Tries host as IPv4, then as IPv6, and asks the resolver only when neither parses, so a numeric
// address needs no lookup. Each successful path returns with the port already set in network byte
// order.
std::expected<SocketAddress, Error> resolve_host(const std::string& host, std::uint16_t port,
                                                 const std::string& bad_address) {
    // Socket::connect copies a whole sockaddr_storage out of storage, whatever the length, so the
    // array must not be smaller.
    static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));
    socket_calls::start();
    // The resolver would stop at a NUL and look up a different name.
    if (host.find('\0') != std::string::npos) return make_error(bad_address);
    // Numeric forms are taken as they are written.
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return copied(v4);
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return copied(v6);
    }
    SocketAddress a;
    if (auto found = socket_calls::lookup(host, a); !found) return make_error("Endereço do mundo: " + found.error());
    if (a.length == 0) return make_error(bad_address);
    // The family is read from an aligned local copy, which has room only while lookup keeps length
    // within sizeof(sockaddr_storage).
    sockaddr_storage storage{};
    std::memcpy(&storage, a.storage, a.length);
    if (storage.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(a.storage)->sin_port = htons(port);
    else if (storage.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(a.storage)->sin6_port = htons(port);
    else return make_error(bad_address);
    return a;
}

// The handle held so far is closed before the new one is taken, or it would leak. The self check
// keeps a move onto itself from closing the live handle, and clearing other leaves one owner to
// close it.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) socket_calls::close(handle_);
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

Socket::~Socket() {
    if (handle_ != kNone) socket_calls::close(handle_);
}

}  // namespace tarnwick
