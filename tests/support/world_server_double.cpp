#include "support/world_server_double.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/world_codec.h"

namespace tarnwick::testing {

namespace {

bool wait_fd(int fd, short events, std::chrono::milliseconds limit) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

void must(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

WorldServerDouble::WorldServerDouble(WorldCertificate certificate) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    must(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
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
    X509_set_issuer_name(cert.get(), name);
    must(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert.get(), EVP_sha256(), md, &n);
    static const char* digits = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        fingerprint_ += digits[md[i] >> 4];
        fingerprint_ += digits[md[i] & 15];
    }

    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    must(ctx_ && SSL_CTX_use_certificate(ctx_.get(), cert.get()) == 1 &&
             SSL_CTX_use_PrivateKey(ctx_.get(), key.get()) == 1,
         "tls context");

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    must(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_fd_, 4) == 0, "listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

WorldServerDouble::~WorldServerDouble() {
    ssl_.reset();
    if (conn_fd_ >= 0) ::close(conn_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool WorldServerDouble::accept(bool tls, std::chrono::milliseconds limit) {
    if (!wait_fd(listen_fd_, POLLIN, limit)) return false;
    ssl_.reset();
    if (conn_fd_ >= 0) ::close(conn_fd_);
    reader_ = protocol::new_frame_reader(65535);
    conn_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_fd_ < 0) return false;
    if (!tls) return true;
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(conn_fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl_.get(), conn_fd_);
    return SSL_accept(ssl_.get()) == 1;
}

int WorldServerDouble::read_some(std::uint8_t* buf, int n, std::chrono::milliseconds limit) {
    if (SSL_pending(ssl_.get()) == 0 && !wait_fd(conn_fd_, POLLIN, limit)) return -2;
    return SSL_read(ssl_.get(), buf, n);
}

std::optional<protocol::ClientMessage> WorldServerDouble::next_message(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t buf[4096];
    for (;;) {
        auto frame = protocol::take_frame(reader_);
        if (!frame) return std::nullopt;
        if (*frame) {
            protocol::ByteCursor cursor(**frame);
            auto m = decode_client_message(cursor);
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
        const int r = read_some(buf, sizeof buf, left);
        if (r == -2) return false;
        if (r <= 0) return true;
    }
}

void WorldServerDouble::send(const protocol::ServerMessage& message) { send_bytes(server_frame(message)); }

void WorldServerDouble::send_bytes(protocol::ByteView bytes) {
    if (!bytes.empty()) SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
}

void WorldServerDouble::close_notify() { SSL_shutdown(ssl_.get()); }

void WorldServerDouble::drop() {
    if (ssl_) SSL_set_quiet_shutdown(ssl_.get(), 1);
    ssl_.reset();
    if (conn_fd_ >= 0) ::close(conn_fd_);
    conn_fd_ = -1;
}

void WorldServerDouble::reset() {
    if (ssl_) SSL_set_quiet_shutdown(ssl_.get(), 1);
    ssl_.reset();
    if (conn_fd_ < 0) return;
    const linger abort{1, 0};
    ::setsockopt(conn_fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(conn_fd_);
    conn_fd_ = -1;
}

void WorldServerDouble::end_handshake(HandshakeEnd how) {
    // Everything the client sent is read first, so a plain close sends a FIN, not a reset.
    std::uint8_t buf[4096];
    bool got = false;
    while (wait_fd(conn_fd_, POLLIN, got ? std::chrono::milliseconds(50) : std::chrono::milliseconds(5000))) {
        if (::recv(conn_fd_, buf, sizeof buf, 0) <= 0) break;
        got = true;
    }
    switch (how) {
        case HandshakeEnd::Close: drop(); break;
        case HandshakeEnd::Reset: reset(); break;
        case HandshakeEnd::Alert: {
            // A fatal handshake_failure alert record, as a server refusing every offer sends it.
            const std::uint8_t alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
            (void)::send(conn_fd_, alert, sizeof alert, MSG_NOSIGNAL);
            drop();
            break;
        }
    }
}

}  // namespace tarnwick::testing
