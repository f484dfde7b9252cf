/*
 * Runs an HTTP or HTTPS server on its own thread and answers requests through a replaceable
 * handler. The constructor builds the server, registers one lambda for GET, POST, DELETE and PUT,
 * binds, and returns once the listening loop runs; the destructor stops the loop, joins the thread
 * and deletes the certificate file. Server threads and the test share the handler and the request
 * list, so both are touched only under mutex_.
 */
#include "support/account_double.hpp"

// The same features as the packaged library was built with, so its types match.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#ifndef _WIN32
#define CPPHTTPLIB_BROTLI_SUPPORT  // the Windows build's library is made without it
#endif
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

struct MadeCertificate {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, &X509_free};
};

MadeCertificate make_certificate(const std::string& host) {
    MadeCertificate m;
    m.key.reset(EVP_EC_gen("P-256"));
    m.cert.reset(X509_new());
    X509* c = m.cert.get();
    // X.509 versions count from zero: 2 means v3, which extensions need.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 7);
    // Starting a minute in the past tolerates a small clock difference; the end is a day from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, m.key.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(c, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
    std::string names = "subjectAltName=DNS:localhost,IP:127.0.0.1";
    if (host != "127.0.0.1") names += ",IP:" + host;
    // CA:TRUE lets a client use this certificate itself as its trust root. The split is at the
    // first '=', giving "basicConstraints" and "critical,CA:TRUE".
    for (const std::string& text : {names, std::string("basicConstraints=critical,CA:TRUE")}) {
        const auto eq = text.find('=');
        X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, text.substr(0, eq).c_str(), text.substr(eq + 1).c_str());
        if (!e) throw std::runtime_error("certificate extension");
        // The certificate takes a copy, so the extension still has to be freed here.
        X509_add_ext(c, e, -1);
        X509_EXTENSION_free(e);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign(c, m.key.get(), EVP_sha256()) <= 0) throw std::runtime_error("certificate signature");
    return m;
}

// Leaves ca_file empty for plain HTTP, which later tells the destructor there is no file to
// delete.
std::unique_ptr<httplib::Server> make_server(bool tls, const std::string& host, std::string& ca_file) {
    if (!tls) return std::make_unique<httplib::Server>();
    MadeCertificate m = make_certificate(host);
    ca_file = (std::filesystem::temp_directory_path() /
               ("account-double-" + std::to_string(std::random_device{}()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(m.cert.get())) + ".pem"))
                  .string();
    const std::string key_file = ca_file + ".key";
    FILE* f = std::fopen(ca_file.c_str(), "w");
    if (!f) throw std::runtime_error("ca file");
    PEM_write_X509(f, m.cert.get());
    std::fclose(f);
    f = std::fopen(key_file.c_str(), "w");
    if (!f) throw std::runtime_error("key file");
    PEM_write_PrivateKey(f, m.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    auto server = std::make_unique<httplib::SSLServer>(ca_file.c_str(), key_file.c_str());
    // The SSLServer constructor has already read the key, so its file goes whether or not the
    // server is valid. The certificate file stays for clients.
    std::filesystem::remove(key_file);
    if (!server->is_valid()) throw std::runtime_error("tls server");
    return server;
}

}  // namespace

AccountDouble::AccountDouble(bool tls, std::string host, int port) : tls_(tls), host_(std::move(host)) {
    server_ = make_server(tls, host_, ca_file_);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        AccountRequest r;
        r.method = req.method;
        r.path = req.target;
        r.has_authorization = req.has_header("Authorization");
        r.authorization = req.get_header_value("Authorization");
        r.content_type = req.get_header_value("Content-Type");
        r.body = req.body;
        std::function<AccountReply(const AccountRequest&)> handler;
        {
            // The request is recorded before its handler runs. Copying the handler lets it and the
            // delay run outside the lock, so a handler may itself call received() or on_request()
            // without a deadlock.
            std::lock_guard lock(mutex_);
            received_.push_back(r);
            handler = handler_;
        }
        // With no handler set, the default reply is status 200 with an empty body and so no
        // content type.
        AccountReply reply = handler ? handler(r) : AccountReply{};
        if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        if (!reply.content_encoding.empty()) res.set_header("Content-Encoding", reply.content_encoding);
        if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    server_->Delete(".*", serve);
    server_->Put(".*", serve);
    if (port == 0) {
        port_ = server_->bind_to_any_port(host_);
    } else if (server_->bind_to_port(host_, port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    // A constructor that throws gets no destructor call, so the certificate file is removed here.
    if (port_ < 0) {
        if (!ca_file_.empty()) std::filesystem::remove(ca_file_);
        throw std::runtime_error("account double cannot listen on " + host_ + ":" + std::to_string(port));
    }
    // Binding was done on the caller's thread, so the port is known and a bind failure has been
    // thrown before this thread exists.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Without this wait, a double destroyed at once could call stop() before the loop had started.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_->is_running()) throw std::runtime_error("account double did not start");
}

AccountDouble::~AccountDouble() {
    server_->stop();
    // Server threads use this object's members, so the loop must have ended before they are
    // destroyed.
    if (thread_.joinable()) thread_.join();
    if (!ca_file_.empty()) std::filesystem::remove(ca_file_);
}

// Applies to requests that arrive later; one already being answered keeps its copy of the old
// handler. Requests can overlap, so a handler must guard its own shared state.
void AccountDouble::on_request(std::function<AccountReply(const AccountRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Returns a copy, since a server thread may append to the list as soon as the lock is released.
std::vector<AccountRequest> AccountDouble::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace tarnwick::testing
