/*
 * Runs each world connection on a thread of its own, from the TCP connect to the closing text.
 * start_world_connection() makes two channels, commands in and events out, and Session on the new
 * thread connects, shakes hands, sends the hello and then loops over commands, pings and reading.
 * Received bytes pass through WorldIncoming, which cuts them into frames, merges state deltas and
 * turns the results into events. A failure travels upwards as text until the thread sends it in a
 * "closed" event. The TLS objects and the merged state belong to that thread; callers reach it
 * through the channels, and the count of live threads is shared under a mutex.
 */
#include "engine/world_net.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/error.hpp"
#include "engine/platform/process.hpp"
#include "engine/platform/sockets.hpp"
#include "hex_text.h"
#include "msgpack.h"
#include "state.h"
#include "utf8.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;
using protocol::ClientMessage;

constexpr const char* kLeftWorld = "Você saiu do mundo.";
constexpr const char* kBadAddress = "Endereço do mundo inválido.";
constexpr const char* kUnavailable = "Mundo indisponível: ";
constexpr const char* kHandshakeSilent = "Mundo não respondeu à conexão TLS.";
constexpr const char* kPinRefused = "certificado do mundo não confere";
constexpr const char* kServerClosed = "O mundo encerrou a conexão.";
constexpr const char* kLost = "Conexão perdida: ";
constexpr const char* kWriteTimeout = "tempo de escrita esgotado";
// The provider's signature schemes, in this order.
constexpr const char* kSigalgs =
    "ECDSA+SHA384:ECDSA+SHA256:ed25519:rsa_pss_rsae_sha512:rsa_pss_rsae_sha384:rsa_pss_rsae_sha256:"
    "RSA+SHA512:RSA+SHA384:RSA+SHA256";

// Connection threads still running, so the exit can wait for their logout.
std::mutex g_live_mutex;
std::condition_variable g_live_done;
// Guarded by g_live_mutex. It rises before a thread is created and falls at the thread's end, or
// at once when the creation fails.
int g_live = 0;

void live_add() {
    std::lock_guard lock(g_live_mutex);
    ++g_live;
}
void live_done() {
    {
        // The count changes under the lock, so a waiter cannot miss the change between testing
        // g_live and going to sleep.
        std::lock_guard lock(g_live_mutex);
        --g_live;
    }
    g_live_done.notify_all();
}

constexpr const char* kPeerVanished = "o mundo fechou a conexão sem aviso";
constexpr const char* kTlsRefused = "o mundo recusou a conexão segura";
constexpr const char* kTlsFailed = "falha na conexão segura";

// The TLS library's words are for whoever reads standard error, not for the player.
void report_tls_detail(unsigned long e) {
    // ERR_error_string_n cuts the text to the buffer's size and ends it with a zero.
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    report_error("conexão com o mundo", Error{buf});
}

// Why a TLS call failed, in the player's words: a peer gone without a closing alert, a
// reset or time-out of the socket, an alert refusing the handshake, else a general failure.
std::string tls_failure_text(int ssl_error, int saved_errno, bool handshaking) {
    // This takes the oldest entry of the thread's error queue; the rest is dropped so that it
    // cannot pass for the cause of a later failure.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    // With an empty queue only the socket can explain the failure. The saved error has to come
    // from the caller, as the calls made since may have changed the current one.
    if (e == 0) {
        if (ssl_error == SSL_ERROR_SYSCALL) return saved_errno != 0 ? socket_error_text(saved_errno) : kPeerVanished;
        return kTlsFailed;
    }
    // For system errors the reason code is the operating system's error number itself.
    if (ERR_GET_LIB(e) == ERR_LIB_SYS) return socket_error_text(ERR_GET_REASON(e));
    if (ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // A reset can reach the TLS library as the end of the stream (Wine's Winsock does so),
        // the reset left as the socket's last error, which the library clears before each read.
        return is_reset_error(saved_errno) ? socket_error_text(saved_errno) : kPeerVanished;
    }
    report_tls_detail(e);
    // Reasons from SSL_AD_REASON_OFFSET up are alerts the peer sent.
    if (handshaking && ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) >= SSL_AD_REASON_OFFSET) return kTlsRefused;
    return kTlsFailed;
}

// A TLS set-up step that failed before any byte was sent.
std::string tls_setup_text() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e != 0) report_tls_detail(e);
    return "falha ao preparar a conexão segura";
}

struct FreeCtx {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct FreeSsl {
    void operator()(SSL* s) const { SSL_free(s); }
};

// Carries the pin into OpenSSL's C callback and the verdict back out. `refused` lets handshake()
// tell a certificate that does not match from any other TLS failure.
struct PinCheck {
    const Pinned* pin = nullptr;
    bool refused = false;
};

// Takes the place of OpenSSL's own chain verification: 1 accepts the certificate, 0 makes the
// handshake fail. A missing certificate, a failed digest or a length other than 32 bytes falls
// through to the refusal.
int verify_pinned(X509_STORE_CTX* store, void* arg) {
    auto* check = static_cast<PinCheck*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (leaf && X509_digest(leaf, EVP_sha256(), md, &n) == 1 && n == 32) {
        protocol::Digest d;
        std::memcpy(d.data(), md, 32);
        if (check->pin->matches(d)) return 1;
    }
    check->refused = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// One connection, used by its own thread only. It keeps a reference to the command receiver, which
// therefore has to outlive it; the thread's lambda owns that receiver and destroys the Session in
// an inner scope.
class Session {
public:
    Session(const ConnectParams& params, const protocol::Digest& digest, const WorldTimings& timings,
            Receiver<ClientMessage>& commands, const Sender<JsonValue>& events)
        : params_(params), digest_(digest), t_(timings), commands_(commands), incoming_(events, timings.now) {
        // check_ points at pin_, and OpenSSL is later given the address of check_, so a Session
        // has to stay where it was built.
        pin_.fingerprint = params.fingerprint;
        check_.pin = &pin_;
    }

    // The state held back goes out before the closing event.
    std::string run() {
        // Whichever way session() ends, it returns a text, so this is the one place where the held
        // state needs flushing. Without the forced hand-over, changes merged while the last state
        // event lay untaken would be lost.
        std::string text = session();
        (void)incoming_.hand_over(true);
        return text;
    }

private:
    std::string session() {
        // Without a fingerprint no certificate could match, so the connection ends before the host
        // is even resolved.
        if (params_.fingerprint.empty()) return "Mundo offline.";
        auto address = resolve_host(params_.host, params_.port, kBadAddress);
        if (!address) return address.error().text;
        auto connected = Socket::connect(*address, t_.connect);
        if (!connected) return kUnavailable + socket_error_text(connected.error());
        sock_ = std::move(*connected);
        sock_.set_no_delay();
        // tls() only builds the TLS objects; the first bytes are exchanged in handshake().
        if (auto r = tls(); !r) return r.error().text;
        if (auto r = handshake(); !r) return r.error().text;

        // The hello carries the ticket, so it may only go out after the handshake has succeeded,
        // which means that verify_pinned() accepted the certificate and the channel is encrypted.
        protocol::HelloMessage hello;
        hello.version = kWorldProtocolVersion;
        hello.client_id = kWorldClientId;
        hello.map_digest = digest_;
        hello.ticket = params_.ticket;
        if (auto r = send(hello); !r) return r.error().text;
        return loop();
    }

    std::expected<void, Error> tls() {
        // Old entries are cleared so that what tls_setup_text() finds comes from the steps below.
        ERR_clear_error();
        ctx_.reset(SSL_CTX_new(TLS_client_method()));
        if (!ctx_ || SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(ctx_.get(), TLS1_3_VERSION) != 1 ||
            SSL_CTX_set1_sigalgs_list(ctx_.get(), kSigalgs) != 1) {
            return make_error(tls_setup_text());
        }
        SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(ctx_.get(), verify_pinned, &check_);
        ssl_.reset(SSL_new(ctx_.get()));
        // The server name sent is a constant, not params_.host. verify_pinned() compares no names,
        // so it plays no part in accepting the certificate.
        if (!ssl_ || SSL_set_fd(ssl_.get(), sock_.tls_handle()) != 1 || SSL_set_tlsext_host_name(ssl_.get(), "localhost") != 1) {
            return make_error(tls_setup_text());
        }
        // Every end drops the session without a closing alert.
        SSL_set_quiet_shutdown(ssl_.get(), 1);
        SSL_set_connect_state(ssl_.get());
        return {};
    }

    // Calls SSL_do_handshake again and again until it is done, waiting in between for the
    // direction OpenSSL asks for.
    std::expected<void, Error> handshake() {
        const auto deadline = Clock::now() + t_.handshake_total;
        for (;;) {
            ERR_clear_error();
            const int r = SSL_do_handshake(ssl_.get());
            if (r == 1) return {};
            // Saved before SSL_get_error and the text functions run, so that no later call can
            // replace it.
            const int saved = last_socket_error();
            const int e = SSL_get_error(ssl_.get(), r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                // Each wait gets the smaller of the time left and the limit for one read. With the
                // defaults, 7000 ms into the handshake the wait is at most min(3000, 10000) = 3000
                // ms, so a server that trickles bytes cannot stretch the total.
                const auto left = std::min<Clock::duration>(deadline - Clock::now(), t_.handshake_read);
                if (!sock_.wait(e == SSL_ERROR_WANT_WRITE, left)) {
                    return make_error(kHandshakeSilent);
                }
                continue;
            }
            if (e == SSL_ERROR_SYSCALL && is_retry_error(saved)) continue;
            // A refusal also leaves an entry in OpenSSL's queue, so the flag is tested first;
            // otherwise the player would read of a general TLS failure instead of the certificate.
            if (check_.refused) return make_error(std::string(kUnavailable) + kPinRefused);
            return make_error(kUnavailable + tls_failure_text(e, saved, true));
        }
    }

    std::expected<void, Error> send(const ClientMessage& message) {
        auto frame = protocol::encode_frame(message);
        if (!frame) return make_error(frame.error().text());
        // One deadline covers the whole frame, however many attempts it takes.
        const auto deadline = Clock::now() + t_.write;
        for (;;) {
            ERR_clear_error();
            // After a "want" result OpenSSL expects the same buffer and length again, so `frame`
            // must stay alive and unchanged until the loop ends.
            const int r = SSL_write(ssl_.get(), frame->data(), static_cast<int>(frame->size()));
            if (r > 0) return {};  // without partial writes, all of it
            const int saved = last_socket_error();
            const int e = SSL_get_error(ssl_.get(), r);
            if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ || (e == SSL_ERROR_SYSCALL && is_retry_error(saved))) {
                // Waits to read only when OpenSSL asked for that; a retry error of the socket
                // waits to write, like SSL_ERROR_WANT_WRITE.
                if (!sock_.wait(e != SSL_ERROR_WANT_READ, deadline - Clock::now())) {
                    return make_error(kWriteTimeout);
                }
                continue;
            }
            return make_error(tls_failure_text(e, saved, false));
        }
    }

    // Nothing within the read time-out is no failure: no bytes.
    std::expected<std::span<const std::uint8_t>, Error> read() {
        // Bytes already decrypted inside the TLS object do not make the socket readable. Without
        // asking SSL_pending first, they would lie there until more data came or the wait ran out.
        if (SSL_pending(ssl_.get()) == 0 && !sock_.wait(false, t_.read)) return {};
        ERR_clear_error();
        const int r = SSL_read(ssl_.get(), buffer_.data(), static_cast<int>(buffer_.size()));
        // The span looks into buffer_, which the next read() overwrites, so the bytes must be used
        // up before then.
        if (r > 0) return std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(r));
        const int saved = last_socket_error();
        const int e = SSL_get_error(ssl_.get(), r);
        // The socket can be readable without giving application data, as with half a TLS record or
        // a session ticket. That counts as no bytes yet, not as a loss.
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return {};
        // The peer's closing alert, an orderly end, which is why it gets its own text without
        // kLost.
        if (e == SSL_ERROR_ZERO_RETURN) return make_error(kServerClosed);
        if (e == SSL_ERROR_SYSCALL && is_retry_error(saved)) return {};
        return make_error(kLost + tls_failure_text(e, saved, false));
    }

    // One turn sends every queued command, then a ping if one is due, then does one turn of
    // reading. On a quiet connection the reading waits up to t_.read, so a new command is delayed
    // by about 5 ms with the defaults.
    std::string loop() {
        const WorldIncoming::ReadBytes read_bytes = [this] { return read(); };
        // Starting from now puts the first ping one full interval after the hello.
        auto last_ping = t_.now();
        std::uint32_t counter = 0;
        for (;;) {
            // a. Commands, then the logout once the handle is gone.
            for (;;) {
                auto m = commands_.try_recv();
                if (!m) {
                    if (m.error() == RecvError::Closed) {
                        (void)send(protocol::LogoutMessage{});
                        return kLeftWorld;
                    }
                    break;
                }
                if (auto r = send(*m); !r) return r.error().text;
                // A logout ends the loop as soon as it is sent; commands queued behind it are not
                // sent.
                if (std::holds_alternative<protocol::LogoutMessage>(*m)) return kLeftWorld;
            }
            // b. Ping.
            const auto now = t_.now();
            if (now - last_ping >= t_.ping_interval) {
                // A ping still pending when the next is due counts as unanswered and is reported
                // as a latency event without "ms". If ping 7 has no answer after 1000 ms, ping 8
                // replaces it, and a pong 7 arriving at 1200 ms no longer matches and is ignored.
                if (incoming_.pending) {
                    incoming_.pending.reset();
                    (void)incoming_.emit(JsonValue(JsonObject{{"type", "world"}, {"event", "latency"}}));
                }
                ++counter;
                incoming_.pending = PendingPing{counter, now};
                if (auto r = send(protocol::PingMessage{counter}); !r) return r.error().text;
                last_ping = now;
            }
            // c. Read; d. frames.
            if (auto end = incoming_.read_turn(read_bytes, t_.read)) return *end;
        }
    }

    ConnectParams params_;
    protocol::Digest digest_;
    WorldTimings t_;
    Receiver<ClientMessage>& commands_;
    Pinned pin_;
    PinCheck check_;
    // Members are destroyed in reverse order: ssl_ goes first, then ctx_, and sock_, whose handle
    // ssl_ uses, after both.
    Socket sock_;
    std::unique_ptr<SSL_CTX, FreeCtx> ctx_;
    std::unique_ptr<SSL, FreeSsl> ssl_;
    WorldIncoming incoming_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536, 0);
};

// Appends `from` to `to`; answers the MessagePack size of what it appended.
std::size_t append(JsonArray& to, JsonArray from) {
    std::size_t size = 0;
    for (JsonValue& v : from) {
        // Measured before the move, which may leave `v` without its content.
        size += protocol::msgpack_size(v);
        to.push_back(std::move(v));
    }
    return size;
}

JsonValue closed_event(std::string message) {
    return JsonValue(JsonObject{{"type", "world"}, {"event", "closed"}, {"message", JsonValue(std::move(message))}});
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for clang 16, which lacks aggregate deduction.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

ConnectParams connect_params_from_op(const JsonValue& op) {
    // Members that are missing or of the wrong type leave the defaults of ConnectParams in place.
    ConnectParams p;
    if (const JsonValue* host = op.find("host"); host && host->is_string()) p.host = *host->get_string();
    // Only an integer 0..65535 is a port: 80.0, 80.5, -1, 70000 and "80" all give 7172.
    if (const JsonValue* port = op.find("port"); port && port->kind() == JsonKind::Uint) {
        if (auto v = port->get_uint64(); v && *v <= 65535) p.port = static_cast<std::uint16_t>(*v);
    }
    if (const JsonValue* t = op.find("ticket"); t && t->is_string()) p.ticket = *t->get_string();
    if (const JsonValue* f = op.find("fingerprint"); f && f->is_string()) p.fingerprint = *f->get_string();
    return p;
}

std::optional<ClientMessage> encode_world_command(const JsonValue& op) {
    const JsonValue* kind = op.find("op");
    const std::string* name = kind ? kind->get_string() : nullptr;
    if (!name) return std::nullopt;
    if (*name == "input") {
        // Reduces a number to its direction: 5 gives 1 - 0 = 1, -3 gives 0 - 1 = -1, and 0 stays
        // 0. A missing or non-integer value makes the whole input invalid; it is not read as 0.
        auto sign = [](const JsonValue* v) -> std::optional<std::int8_t> {
            if (!v) return std::nullopt;
            auto i = v->get_int64();  // integers in the signed 64-bit range only
            if (!i || !v->is_integer()) return std::nullopt;
            return static_cast<std::int8_t>((*i > 0) - (*i < 0));
        };
        auto dx = sign(op.find("dx"));
        auto dy = sign(op.find("dy"));
        if (!dx || !dy) return std::nullopt;
        return protocol::InputMessage{*dx, *dy};
    }
    if (*name == "logout") return protocol::LogoutMessage{};
    if (*name == "command") {
        const JsonValue* command = op.find("command");
        // A missing "command" goes on as a default JsonValue, so encode_command_payload() alone
        // decides whether it can be sent.
        auto payload = protocol::encode_command_payload(command ? *command : JsonValue());
        if (!payload) return std::nullopt;
        return protocol::CommandMessage{std::move(*payload)};
    }
    return std::nullopt;
}

bool Pinned::matches(std::span<const std::uint8_t> leaf_der) const { return matches(protocol::sha256(leaf_der)); }

bool Pinned::matches(const protocol::Digest& leaf_digest) const {
    const std::string hex = protocol::hex_lower(leaf_digest);
    // CRYPTO_memcmp reads hex.size() bytes from both texts, so the lengths have to be equal before
    // it is called.
    if (fingerprint.size() != hex.size()) return false;
    const std::string lower = protocol::ascii_lower(fingerprint);
    return CRYPTO_memcmp(lower.data(), hex.data(), hex.size()) == 0;
}

std::string Pinned::debug() const { return "Pinned { fingerprint: \"" + fingerprint + "\" }"; }

std::optional<std::uint64_t> measure_latency(const std::optional<PendingPing>& pending, std::uint32_t counter,
                                             Clock::time_point now) {
    // Only the pong to the latest ping counts; a repeated, late or invented counter gives no
    // value.
    if (!pending || pending->counter != counter) return std::nullopt;
    // The cast cuts off fractions, so 12.9 ms gives 12. A clock that was turned back gives a
    // negative number, which would become huge as an unsigned value and is therefore raised to 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - pending->sent).count();
    return static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
}

bool WorldIncoming::hand_over(bool force) {
    if (!held_) return true;
    // Before the first state event last_state_ is 0, and the state goes out without asking. The
    // true returned here does not mean that anything was sent, only that the state may go on
    // waiting.
    if (!force && last_state_ != 0 && !events_.taken(last_state_)) return true;
    JsonValue state = protocol::state_for_scripts(state_, std::move(*held_));
    // Both are reset together, which makes full() false again and lets the next delta start a new
    // collection.
    held_.reset();
    held_size_ = 0;
    last_state_ = events_.send_numbered(
        JsonValue(JsonObject{{"type", "world"}, {"event", "state"}, {"state", std::move(state)}}));
    return last_state_ != 0;
}

std::optional<std::string> WorldIncoming::read_turn(const ReadBytes& read, std::chrono::milliseconds wait) {
    // An empty closing text ends the connection when nobody receives events any more.
    if (!hand_over()) return "";
    // Called without new bytes to work off the frames left in reader_ when full() stopped an
    // earlier call; the hand-over just before may have made room for them.
    if (auto end = on_bytes({}, now_())) return end;
    if (full()) {
        wait_taken(wait);
        return std::nullopt;
    }
    auto bytes = read();
    if (!bytes) return bytes.error().text;
    if (bytes->empty()) return std::nullopt;
    // The clock is read again after read() has returned, so the round trip of a pong includes the
    // time spent waiting for it.
    return on_bytes(*bytes, now_());
}

std::optional<std::string> WorldIncoming::on_bytes(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    reader_.append(bytes);
    // The bound is tested before each frame, not within one, so a single delta can go past it.
    // With the last state event untaken, 262000 bytes held and a delta adding 500, the size
    // becomes 262500 and the next frame stays in reader_.
    while (!full()) {
        auto frame = protocol::take_frame(reader_);
        if (!frame) return frame.error().text();
        // No complete frame is left; what there is of the next one waits in reader_ for more
        // bytes.
        if (!*frame) return std::nullopt;
        auto message = protocol::decode_frame_payload(**frame);
        if (!message) return message.error().text();
        // Stays without a value while the connection goes on. An empty string is a value too and
        // ends it just like a text.
        std::optional<std::string> end;
        std::visit(Overloaded{
                       [&](const protocol::WelcomeMessage& m) {
                           if (!emit(JsonValue(JsonObject{
                                   {"type", "world"}, {"event", "welcome"}, {"playerId", JsonValue(m.player_id)}}))) {
                               end = "";
                           }
                       },
                       [&](protocol::ClosedMessage& m) { end = std::move(m.text); },
                       [&](const protocol::PongMessage& m) {
                           auto ms = measure_latency(pending, m.counter, now);
                           // A pong that answers no pending ping is ignored, and the pending one
                           // goes on waiting.
                           if (!ms) return;
                           pending.reset();
                           if (!emit(JsonValue(JsonObject{
                                   {"type", "world"}, {"event", "latency"}, {"ms", JsonValue(*ms)}}))) {
                               end = "";
                           }
                       },
                       [&](const protocol::StateMessage& m) {
                           auto delta = protocol::decode_state_frame(m.frame);
                           if (!delta) {
                               end = delta.error().text();
                               return;
                           }
                           // The merge updates state_ in place and returns what must not be merged
                           // away: the events and tiles of this delta.
                           auto transients = protocol::merge_state_delta(state_, std::move(*delta));
                           if (!transients) {
                               end = transients.error().text();
                               return;
                           }
                           // Created even when the delta brings no events or tiles, because its
                           // presence also marks state_ as newer than the last state event.
                           if (!held_) held_.emplace();
                           held_size_ += append(held_->events, std::move(transients->events));
                           held_size_ += append(held_->tiles, std::move(transients->tiles));
                           // Tried after every delta, so if the last state event has been taken,
                           // the new state goes out without waiting for the next turn.
                           if (!hand_over()) end = "";
                       },
                       [&](const protocol::OtherServerMessage&) {},
                   },
                   *message);
        if (end) return end;
    }
    return std::nullopt;
}

protocol::Digest digest_from_hex(std::string_view hex) {
    protocol::Digest out{};
    // Returns a fresh digest instead of `out`, so nothing that decode_hex() may have written
    // before failing gets through.
    if (!protocol::decode_hex(hex, out)) return protocol::Digest{};
    return out;
}

WorldConnection start_world_connection(const ConnectParams& params, const protocol::Digest& digest,
                                 const WorldTimings& timings) {
    static std::once_flag ssl_init;
    // With this flag OpenSSL registers no clean-up at process exit, which could otherwise pull its
    // state from under a detached thread still running after wait_for_world_threads() gave up. It
    // has to run before other OpenSSL calls initialise the library.
    std::call_once(ssl_init, [] { OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr); });
    auto [commands_tx, commands_rx] = make_channel<ClientMessage>();
    auto [events_tx, events_rx] = make_channel<JsonValue>();
    // events_tx is moved into the lambda before the thread is created and is lost if that throws;
    // this copy can still send the "closed" event.
    Sender<JsonValue> fallback = events_tx;
    // Counted here and not in the thread, so that a wait begun right after this function returns
    // already sees the connection.
    live_add();
    try {
        std::thread([params, digest, timings, commands = std::move(commands_rx), events = std::move(events_tx)]() mutable {
            name_this_thread("world-net");
            std::string text;
            {
                // The inner scope ends the Session, and with it its TLS objects, before
                // OPENSSL_thread_stop() releases the thread's OpenSSL state.
                Session session(params, digest, timings, commands, events);
                text = session.run();
            }
            (void)events.send(closed_event(std::move(text)));
            // Release this thread's OpenSSL state before telling a waiting exit it is done.
            OPENSSL_thread_stop();
            live_done();
        }).detach();
    } catch (const std::system_error& e) {
        // The thread never ran, so its count is taken back here; otherwise each later wait would
        // run to its limit.
        live_done();
        (void)fallback.send(closed_event(std::string(kUnavailable) + e.what()));
    }
    // When the command sender is gone, the loop's try_recv() reports Closed, and the thread says
    // logout and ends.
    return WorldConnection{std::move(commands_tx), std::move(events_rx)};
}

void send_world_message(const WorldConnection& link, protocol::ClientMessage message) {
    (void)link.command_sender.send(std::move(message));
}

bool wait_for_world_threads(std::chrono::milliseconds limit) {
    std::unique_lock lock(g_live_mutex);
    // The condition is tested before the first sleep, so with no thread running this returns true
    // at once. When the limit passes, the result is the condition's value at that moment.
    return g_live_done.wait_for(lock, limit, [] { return g_live == 0; });
}

}  // namespace tarnwick
