// The world connection: one detached "world-net" thread per connection, TLS pinned to the
// server certificate's SHA-256, hello, pings, and the server's frames turned into events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/channel.hpp"
#include "engine/error.hpp"
#include "engine/services.hpp"
#include "frame.h"
#include "json.hpp"
#include "messages.h"
#include "sha256.h"
#include "state.h"

namespace tarnwick {

// Time limits of a connection; tests shorten them.
struct WorldTimings {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds handshake_read{10000};
    std::chrono::milliseconds handshake_total{10000};
    std::chrono::milliseconds read{5};
    std::chrono::milliseconds write{10000};
    std::chrono::milliseconds ping_interval{1000};
    // The clock that times the pings and their round trips; tests turn it by hand.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

inline constexpr std::uint16_t kWorldProtocolVersion = 4;
inline constexpr const char* kWorldClientId = "tarnwick-native 0.1.0";

// The "connect" op's members; a port is an integer 0..65535, anything else gives 7172.
ConnectParams connect_params_from_op(const JsonValue& op);

// "input", "logout" and "command" ops; nothing for anything else or a bad op.
std::optional<protocol::ClientMessage> encode_world_command(const JsonValue& op);

// The server-certificate check: SHA-256 of the end-entity certificate's DER, as 64 lower-case
// hex digits, equal to the expected text ignoring ASCII case. No chain, name or date.
struct Pinned {
    std::string fingerprint;

    bool matches(std::span<const std::uint8_t> leaf_der) const;
    bool matches(const protocol::Digest& leaf_digest) const;
    // Only the fingerprint, which is public.
    std::string debug() const;
};

// The pending ping and the round trip of a pong that answers it.
struct PendingPing {
    std::uint32_t counter = 0;
    std::chrono::steady_clock::time_point sent;
};
std::optional<std::uint64_t> measure_latency(const std::optional<PendingPing>& pending, std::uint32_t counter,
                                             std::chrono::steady_clock::time_point now);

// The MessagePack size of the "events" and "tiles" that may gather for the next state event
// before the connection stops taking frames: about what the scripts convert in one frame. The
// loop takes one state event a frame, so this bounds what the client takes a second too: it
// holds a 30th of a second of 1,000 deltas of 50 events (each event about 100 bytes) with room.
inline constexpr std::size_t kMaxHeldTransients = 262144;

// What arrives from the server after the handshake: bytes in, events out, or the closing text.
// At most one state event waits unread: while it waits, later deltas merge into the held state
// and their "events" and "tiles" gather, in order, for the next state event, which goes out
// once the loop has taken the one before. Once what gathered reaches kMaxHeldTransients, the
// frames after it wait in the reader and the connection reads nothing more (full()) until the
// loop has taken the state event, so a server that sends faster than the scripts take is
// slowed by its own socket instead of filling memory.
class WorldIncoming {
public:
    // `now` times the pongs that read_turn's frames carry.
    explicit WorldIncoming(Sender<JsonValue> events,
                           std::function<std::chrono::steady_clock::time_point()> now = [] {
                               return std::chrono::steady_clock::now();
                           })
        : events_(std::move(events)), now_(std::move(now)) {}

    // The bytes that arrived (none within the read time-out is no failure), or the closing text.
    using ReadBytes = std::function<std::expected<std::span<const std::uint8_t>, Error>()>;
    // One turn's reading: the state held back goes out once the loop took the last one, and the
    // frames waiting in the reader are handled. While they fill the bound again, nothing is read:
    // the turn waits up to `wait` for the loop to take the state event instead. Otherwise `read`
    // is called once and its bytes handled. Returns the closing text when the connection must end.
    std::optional<std::string> read_turn(const ReadBytes& read, std::chrono::milliseconds wait);

    // Handles the complete frames the bytes finish, and those still waiting in the reader,
    // until full(). Returns the closing text when the connection must end.
    std::optional<std::string> on_bytes(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point now);

    // True while the transients held for an untaken state event have reached the bound.
    bool full() const { return held_ && held_size_ >= kMaxHeldTransients; }
    // Waits up to `timeout` for the loop to take the last state event.
    void wait_taken(std::chrono::milliseconds timeout) const { (void)events_.wait_taken(last_state_, timeout); }
    // The MessagePack size of the transients held for the next state event.
    std::size_t held_size() const { return held_ ? held_size_ : 0; }

    // Sends the state held back, once the last state event has been taken, or at once with
    // `force` (before the closing event). False when nobody receives events any more.
    bool hand_over(bool force = false);
    // Sends one event; false when nobody receives events any more.
    bool emit(JsonValue event) const { return events_.send(std::move(event)); }

    std::optional<PendingPing> pending;
    const protocol::FrameReader& reader() const { return reader_; }
    const protocol::WorldState& state() const { return state_; }

private:
    Sender<JsonValue> events_;
    std::function<std::chrono::steady_clock::time_point()> now_;
    protocol::FrameReader reader_ = protocol::new_frame_reader(protocol::kMaxFramePayload);
    protocol::WorldState state_;
    // The transients of the deltas merged since the last state event; none when that event
    // holds the newest state.
    std::optional<protocol::StateTransients> held_;
    std::size_t held_size_ = 0;  // msgpack size of held_'s elements
    std::uint64_t last_state_ = 0;  // the channel's number of the last state event (0: none yet)
};

// Starts the connection thread and returns at once. A thread that cannot start leaves the
// link with its "closed" event already queued.
WorldConnection start_world_connection(const ConnectParams& params, const protocol::Digest& digest,
                                 const WorldTimings& timings = {});

// Queues one message for the connection thread; once the thread has ended it is dropped
// silently.
void send_world_message(const WorldConnection& link, protocol::ClientMessage message);

// The map digest as the loop carries it (64 hex digits) back to bytes; zeros when malformed.
protocol::Digest digest_from_hex(std::string_view hex);

// Waits up to `limit` for connection threads still running (so a dropped connection's logout
// goes out before the process exits). Returns true when none is left.
bool wait_for_world_threads(std::chrono::milliseconds limit);

}  // namespace tarnwick
