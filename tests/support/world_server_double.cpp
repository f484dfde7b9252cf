/*
 * Plays the server end of one TLS connection at a time, with every step run by the calling thread.
 * The constructor makes the key, the certificate, its fingerprint and the listening socket;
 * accept() then sets up the connection that the other calls read, write or close. Message calls
 * need an accept with TLS, while end_handshake works on the bare socket. Received bytes gather in
 * reader_ until a whole frame can be taken and decoded.
 */
#include "support/world_server_double.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN  // no wincrypt.h, whose X509_NAME would hide OpenSSL's
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <stdexcept>

#include "support/world_codec.h"

namespace tarnwick::testing {

namespace {

// The few socket calls that differ on Windows. A socket is kept in an int there too: it is
// what OpenSSL takes, and Winsock's handles are small.
#ifdef _WIN32
using socklen_t = int;
constexpr int kCloexec = 0, kNonblock = 0, kNoSignal = 0;
void close_socket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int poll_one(pollfd* p, int ms) { return ::WSAPoll(p, 1, ms); }
// INVALID_SOCKET becomes -1 in the cast, so callers can test for a negative result on both
// platforms.
int accept_one(int fd) { return static_cast<int>(::accept(static_cast<SOCKET>(fd), nullptr, nullptr)); }
void set_receive_limit(int fd, std::chrono::milliseconds limit) {
    // Winsock takes this limit as a DWORD of milliseconds, not as a timeval.
    const DWORD ms = static_cast<DWORD>(limit.count());
    ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
int new_socket(bool nonblocking) {
    // Winsock must be started before the first socket; the static runs this once per process and
    // keeps the outcome.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return -1;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return -1;
    u_long on = 1;
    if (nonblocking) ::ioctlsocket(s, FIONBIO, &on);
    return static_cast<int>(s);
}
#else
// Close-on-exec keeps the sockets out of child processes, and MSG_NOSIGNAL turns a send to a
// closed peer into an error instead of a SIGPIPE.
constexpr int kCloexec = SOCK_CLOEXEC, kNonblock = SOCK_NONBLOCK, kNoSignal = MSG_NOSIGNAL;
void close_socket(int fd) { ::close(fd); }
int poll_one(pollfd* p, int ms) { return ::poll(p, 1, ms); }
int accept_one(int fd) { return ::accept4(fd, nullptr, nullptr, kCloexec); }
void set_receive_limit(int fd, std::chrono::milliseconds limit) {
    // Split into seconds and microseconds: 1500 ms gives 1 and 500000.
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
int new_socket(bool nonblocking) { return ::socket(AF_INET, SOCK_STREAM | kCloexec | (nonblocking ? kNonblock : 0), 0); }
#endif

// False covers both a time-out and a failed poll. A hang-up or socket error counts as ready, and
// the read that follows reports it.
bool wait_fd(int fd, short events, std::chrono::milliseconds limit) {
    pollfd p{};
    p.fd = static_cast<decltype(p.fd)>(fd);
    p.events = events;
    return poll_one(&p, static_cast<int>(limit.count())) > 0;
}

// A listening socket on 127.0.0.1 with a port of the system's choosing.
int listen_on_loopback(int backlog, std::uint16_t& port) {
    const int fd = new_socket(false);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        // Nothing owns the descriptor yet, so it is closed before the throw.
        if (fd >= 0) close_socket(fd);
        throw std::runtime_error("listen");
    }
    // The bind asked for port 0, so the port really given has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void must(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

WorldServerDouble::WorldServerDouble(WorldCertificate certificate) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    must(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    // X.509 versions are stored counting from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // The expired certificate ran from three days ago to one day ago. The other starts a minute
    // back, so a clock slightly behind still accepts it.
    if (certificate.expired) {
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3 * 86400);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), -86400);
    } else {
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    }
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(certificate.common_name.c_str()), -1, -1, 0);
    // Issuer and subject are the same, which makes the certificate self-signed. All fields are set
    // before X509_sign, because the signature covers them.
    X509_set_issuer_name(cert.get(), name);
    must(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The digest covers the signature too, so it can only be taken after signing.
    X509_digest(cert.get(), EVP_sha256(), md, &n);
    static const char* digits = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        fingerprint_ += digits[md[i] >> 4];
        fingerprint_ += digits[md[i] & 15];
    }

    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    // The context takes its own references to the certificate and key, so the local owners may
    // free theirs.
    must(ctx_ && SSL_CTX_use_certificate(ctx_.get(), cert.get()) == 1 &&
             SSL_CTX_use_PrivateKey(ctx_.get(), key.get()) == 1,
         "tls context");

    // Opened last: the destructor does not run when a constructor throws, so a failure in an
    // earlier step has no socket to leak.
    listen_fd_ = listen_on_loopback(4, port_);
}

WorldServerDouble::~WorldServerDouble() {
    ssl_.reset();
    if (conn_fd_ >= 0) close_socket(conn_fd_);
    if (listen_fd_ >= 0) close_socket(listen_fd_);
}

bool WorldServerDouble::accept(bool tls, std::chrono::milliseconds limit) {
    // Waiting first keeps the blocking accept from hanging. On a time-out the previous connection
    // is left as it was.
    if (!wait_fd(listen_fd_, POLLIN, limit)) return false;
    ssl_.reset();
    if (conn_fd_ >= 0) close_socket(conn_fd_);
    // A fresh reader drops any partial frame left from the previous connection.
    reader_ = protocol::new_frame_reader(65535);
    conn_fd_ = accept_one(listen_fd_);
    if (conn_fd_ < 0) return false;
    if (!tls) return true;
    // SSL_accept blocks on its reads, so the socket gets the limit as well. It bounds each read,
    // not the handshake as a whole.
    set_receive_limit(conn_fd_, limit);
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl_.get(), conn_fd_);
    return SSL_accept(ssl_.get()) == 1;
}

int WorldServerDouble::read_some(std::uint8_t* buf, int n, std::chrono::milliseconds limit) {
    // OpenSSL may already hold decrypted bytes that a poll of the socket cannot see, so those are
    // checked first. The -2 marks a time-out, apart from the results of SSL_read.
    if (SSL_pending(ssl_.get()) == 0 && !wait_fd(conn_fd_, POLLIN, limit)) return -2;
    return SSL_read(ssl_.get(), buf, n);
}

std::optional<protocol::ClientMessage> WorldServerDouble::next_message(std::chrono::milliseconds limit) {
    // One deadline covers all the reads, so a client sending a byte at a time cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t buf[4096];
    for (;;) {
        // Frames already buffered are taken before reading, since one read can bring several. An
        // error ends the call; an empty result means the frame is not complete yet.
        auto frame = protocol::take_frame(reader_);
        if (!frame) return std::nullopt;
        if (*frame) {
            protocol::ByteCursor cursor(**frame);
            auto m = decode_client_message(cursor);
            // A frame must hold exactly one message, so leftover bytes are refused.
            if (!m || cursor.left() != 0) return std::nullopt;
            return *m;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        const int r = read_some(buf, sizeof buf, left);
        if (r <= 0) return std::nullopt;
        reader_.append(protocol::ByteView(buf, static_cast<std::size_t>(r)));
    }
}

bool WorldServerDouble::wait_closed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Data that still arrives is read and thrown away; only the end of the stream or an error
        // counts as closed.
        const int r = read_some(buf, sizeof buf, left);
        if (r == -2) return false;
        if (r <= 0) return true;
    }
}

void WorldServerDouble::send(const protocol::ServerMessage& message) { send_bytes(server_frame(message)); }

void WorldServerDouble::send_bytes(protocol::ByteView bytes) {
    // SSL_write has no defined result for zero bytes, so an empty view sends nothing.
    if (!bytes.empty()) SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
}

// Sends the TLS close_notify alert but leaves the TCP connection open; drop() or reset() ends
// that.
void WorldServerDouble::close_notify() { SSL_shutdown(ssl_.get()); }

void WorldServerDouble::drop() {
    if (ssl_) SSL_set_quiet_shutdown(ssl_.get(), 1);
    ssl_.reset();
    if (conn_fd_ >= 0) close_socket(conn_fd_);
    // The -1 keeps the destructor and the next accept() from closing the same descriptor again.
    conn_fd_ = -1;
}

void WorldServerDouble::reset() {
    if (ssl_) SSL_set_quiet_shutdown(ssl_.get(), 1);
    ssl_.reset();
    if (conn_fd_ < 0) return;
    // Lingering for zero seconds makes the close discard unsent data and send a reset instead of a
    // FIN.
    const linger abort{1, 0};
    ::setsockopt(conn_fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    close_socket(conn_fd_);
    conn_fd_ = -1;
}

void WorldServerDouble::end_handshake(HandshakeEnd how) {
    // Everything the client sent is read first, so a plain close sends a FIN, not a reset.
    std::uint8_t buf[4096];
    bool got = false;
    // Up to 5 seconds are allowed for the first bytes; after that, 50 ms of silence counts as the
    // end of the hello.
    while (wait_fd(conn_fd_, POLLIN, got ? std::chrono::milliseconds(50) : std::chrono::milliseconds(5000))) {
        if (::recv(conn_fd_, reinterpret_cast<char*>(buf), sizeof buf, 0) <= 0) break;
        got = true;
    }
    switch (how) {
        case HandshakeEnd::Close: drop(); break;
        case HandshakeEnd::Reset: reset(); break;
        case HandshakeEnd::Alert: {
            // A fatal handshake_failure alert record, as a server refusing every offer sends it.
            const std::uint8_t alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
            (void)::send(conn_fd_, reinterpret_cast<const char*>(alert), sizeof alert, kNoSignal);
            drop();
            break;
        }
    }
}

bool resets_reach_the_peer() {
#ifdef _WIN32
    // Wine's ntdll exports this function and the one in Windows does not.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
    return true;
#endif
}

FullListener::FullListener() {
    listen_fd_ = listen_on_loopback(0, port_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    for (int& filler : fillers_) {
        // Non-blocking, so a connect that gets no answer from the full queue returns at once
        // instead of hanging the constructor. The results are ignored because an unfinished
        // connect is expected. There are several fillers because a system may queue more than the
        // backlog of 0 asks for.
        filler = new_socket(true);
        if (filler >= 0) (void)::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
}

FullListener::~FullListener() {
    for (int filler : fillers_)
        if (filler >= 0) close_socket(filler);
    close_socket(listen_fd_);
}

}  // namespace tarnwick::testing
