/*
 * Checks the client's side of the world connection in two layers. First come the pure steps:
 * reading a connect op, encoding commands, matching the pinned fingerprint, reading the digest,
 * timing a pong, and the incoming path, where received bytes become JSON events in a channel that
 * the test drains in the loop's place. The later tests start the real connection thread against a
 * TLS server double, send through the link's command sender and read its event receiver until a
 * "closed" event carries the ending text. Those threads can outlive a test case, so whatever they
 * touch is shared with them, and the process-wide environment waits for them before it releases
 * OpenSSL state.
 */
#include "engine/world_net.hpp"

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/platform/process.hpp"
#include "engine/update/manifest.hpp"
#include "hex_text.h"
#include "msgpack.h"
#include "state.h"
#include "support/world_codec.h"
#include "support/world_server_double.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using protocol::Bytes;
using protocol::ClientMessage;

// For literals in the tests: value() throws when the text does not parse, so a typo in a case
// stops its test instead of feeding it an empty value.
JsonValue json(std::string_view text) { return protocol::parse_json(text).value(); }

// As in the client, a peer that resets is an error value, not a killed process. OpenSSL is
// initialised without clean-up at exit (threads may outlive the loop), so the test thread's
// own OpenSSL state is released here once every connection thread has ended.
class PreparedProcess : public ::testing::Environment {
public:
    void SetUp() override { prepare_process([] {}); }
    // The wait has to come before the release. Its result is not looked at: after five seconds the
    // tear-down goes on even if a thread still runs.
    void TearDown() override {
        wait_for_world_threads(std::chrono::seconds(5));
        OPENSSL_thread_stop();
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that the registration runs during static initialisation, before the tests are started.
const auto* const kPreparedProcess = ::testing::AddGlobalTestEnvironment(new PreparedProcess);

// A port counts only as a JSON integer from 0 to 65535; everything else falls back to 7172 instead
// of failing the connect. So 80.0 is refused because it is written as a float, "80" because it is
// a string, and 70000 because it does not fit 16 bits, while 0 is kept as given.
TEST(ConnectParamsFromOp, PortAndDefaults) {
    struct Case {
        const char* op;
        std::uint16_t port;
    };
    const Case cases[] = {
        {R"({"op":"connect","port":7173})", 7173}, {R"({"op":"connect","port":-1})", 7172},
        {R"({"op":"connect","port":80.5})", 7172}, {R"({"op":"connect","port":80.0})", 7172},
        {R"({"op":"connect","port":"80"})", 7172}, {R"({"op":"connect","port":70000})", 7172},
        {R"({"op":"connect","port":65535})", 65535}, {R"({"op":"connect","port":0})", 0},
        {R"({"op":"connect"})", 7172},
    };
    for (const auto& c : cases) EXPECT_EQ(connect_params_from_op(json(c.op)).port, c.port) << c.op;
    // Fields of the wrong type are treated like missing ones: the number 5 as host gives the
    // loopback default, and the null ticket and the absent fingerprint give empty strings.
    const ConnectParams d = connect_params_from_op(json(R"({"op":"connect","host":5,"ticket":null})"));
    EXPECT_EQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.ticket, "");
    EXPECT_EQ(d.fingerprint, "");
    const ConnectParams p =
        connect_params_from_op(json(R"({"op":"connect","host":"w.example","ticket":"t","fingerprint":"ab"})"));
    EXPECT_EQ(p.host, "w.example");
    EXPECT_EQ(p.ticket, "t");
    EXPECT_EQ(p.fingerprint, "ab");
}

// An op becomes a wire message or nothing at all; no case reports an error. The empty result
// covers unknown ops, a missing field, a value that is not an object, and "connect", which has no
// message of its own here.
TEST(EncodeWorldCommand, Table) {
    struct Case {
        const char* op;
        std::optional<ClientMessage> want;
    };
    // Input steps are reduced to their sign, so 5 and -3 travel as 1 and -1. The two ends of the
    // 64-bit range must work too, which rules out negating the value to get its size. One past the
    // upper end, 0.5 and even 1.0 are not integers of that range and yield no message. A command's
    // payload is the MessagePack of the inner "command" object alone, without the op around it.
    const Case cases[] = {
        {R"({"op":"input","dx":5,"dy":-3})", protocol::InputMessage{1, -1}},
        {R"({"op":"input","dx":0,"dy":0})", protocol::InputMessage{0, 0}},
        {R"({"op":"input","dx":-9223372036854775808,"dy":9223372036854775807})", protocol::InputMessage{-1, 1}},
        {R"({"op":"input","dx":9223372036854775808,"dy":0})", std::nullopt},
        {R"({"op":"input","dx":0.5,"dy":0})", std::nullopt},
        {R"({"op":"input","dx":1.0,"dy":0})", std::nullopt},
        {R"({"op":"input","dx":1})", std::nullopt},
        {R"({"op":"logout"})", protocol::LogoutMessage{}},
        {R"({"op":"command","command":{"type":"stopWalk"}})",
         protocol::CommandMessage{protocol::encode_msgpack_value(json(R"({"type":"stopWalk"})")).value()}},
        {R"({"op":"command","command":{"type":5}})", std::nullopt},
        {R"({"op":"command"})", std::nullopt},
        {R"({"op":"connect"})", std::nullopt},
        {R"({"op":"dance"})", std::nullopt},
        {R"({"op":7})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_world_command(json(c.op)), c.want) << c.op;
}

// The fingerprint is the SHA-256 of the certificate bytes as 64 hex digits. Letter case is
// ignored, but separators, a digit too few or too many, and an empty text never match.
TEST(Pinned, FingerprintTable) {
    const Bytes der = {0x30, 0x03, 0x02, 0x01, 0x05};
    const std::string hex = protocol::hex_lower(protocol::sha256(der));
    std::string upper = hex;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string colons;
    for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
    std::string wrong = hex;
    // Changes one digit to another valid one, whatever it was, so this case has the right length
    // and alphabet and can fail only on the comparison itself.
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    struct Case {
        std::string fingerprint;
        bool want;
    };
    const Case cases[] = {
        {hex, true}, {upper, true}, {colons, false}, {hex.substr(1), false}, {hex + "0", false}, {wrong, false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Pinned{c.fingerprint}.matches(der), c.want) << c.fingerprint;
    EXPECT_EQ(Pinned{"ab"}.debug(), "Pinned { fingerprint: \"ab\" }");
}

TEST(DigestFromHex, ReadsTheLoopsDigestText) {
    protocol::Digest d;
    // The bytes run from 255 down to 224, all different, so a swapped or shifted byte shows. Each
    // also has a letter as its first hex digit, which makes the upper-case variant below differ in
    // every byte.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(255 - i);
    const std::string hex = protocol::hex_lower(d);
    EXPECT_EQ(digest_from_hex(hex), d);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(digest_from_hex(upper), d);
    // Text of the wrong length, or with a character that is not a hex digit, gives a
    // value-initialised digest. There is no error result, so a caller cannot tell the two apart by
    // anything but the value.
    EXPECT_EQ(digest_from_hex(hex.substr(2)), protocol::Digest{});
    EXPECT_EQ(digest_from_hex(std::string(63, '0') + "g"), protocol::Digest{});
}

TEST(MeasureLatency, MatchesOnlyThePendingCounter) {
    const auto t0 = std::chrono::steady_clock::now();
    const PendingPing p{3, t0};
    // Whole milliseconds are cut, not rounded: 1999 microseconds count as 1.
    EXPECT_EQ(measure_latency(p, 3, t0 + 1999us), 1u);
    EXPECT_EQ(measure_latency(p, 3, t0 + 25ms), 25u);
    // A pong must carry the counter of the ping still open. Counter 2 against a pending 3 gives no
    // latency, and neither does a pong with no ping open.
    EXPECT_EQ(measure_latency(p, 2, t0 + 25ms), std::nullopt);
    EXPECT_EQ(measure_latency(std::nullopt, 3, t0), std::nullopt);
}

// Gives a printable word in every case, so a check on a missing or malformed event fails with a
// readable text instead of following a null pointer.
std::string event_name(const std::optional<JsonValue>& e) {
    if (!e) return "(none)";
    const JsonValue* name = e->find("event");
    return name && name->is_string() ? *name->get_string() : "(bad)";
}

// The incoming path with the test as the loop: take() drains what it sent.
struct Incoming {
    // Must stay declared before the member below: members are initialised in declaration order,
    // and that one is built from this channel's sender.
    std::pair<Sender<JsonValue>, Receiver<JsonValue>> channel = make_channel<JsonValue>();
    WorldIncoming in{channel.first};

    // Takes without waiting until the channel is empty. This has an effect on the tested code as
    // well: an unread state event is what holds back the next one, so calling take() is what lets
    // it go out.
    std::vector<JsonValue> take() {
        std::vector<JsonValue> out;
        while (auto e = channel.second.try_recv()) out.push_back(std::move(*e));
        return out;
    }
};

// Joins the encoded messages into one run of bytes, so that a single on_bytes call can bring
// several messages, as one read from a socket can.
Bytes frames(std::initializer_list<protocol::ServerMessage> messages) {
    Bytes out;
    for (const auto& m : messages) {
        Bytes f = testing::server_frame(m);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The format selects how state_frame encodes the delta. The tests mix 0 and 1, and both must merge
// into the same state.
Bytes state_message(std::string_view delta, int format = 0) {
    return frames({protocol::StateMessage{testing::state_frame(json(delta), format)}});
}

TEST(WorldIncoming, EventsInOrderAcrossSplitReads) {
    const auto now = std::chrono::steady_clock::now();
    // Four messages but three events: the OtherServerMessage is passed over silently. The state
    // also shows the normalising of its lists, since "tiles" given as 5 and the absent "events"
    // both come out as empty arrays.
    const Bytes stream = frames({protocol::WelcomeMessage{42, 0, 0},
                                 protocol::StateMessage{testing::state_frame(json(R"({"a":1,"tiles":5})"), 1)},
                                 protocol::OtherServerMessage{4}, protocol::PongMessage{7}});
    // Cuts the stream at every position, inside lengths and payloads too. The first and last
    // rounds, with the split at 0 and at the full size, make one of the two reads empty, which
    // must be harmless.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        Incoming c;
        c.in.pending = PendingPing{7, now - 12ms};
        EXPECT_EQ(c.in.on_bytes(std::span(stream).first(split), now), std::nullopt);
        EXPECT_EQ(c.in.on_bytes(std::span(stream).subspan(split), now), std::nullopt);
        const std::vector<JsonValue> events = c.take();
        ASSERT_EQ(events.size(), 3u) << split;
        EXPECT_EQ(protocol::write_json(events[0]), R"({"event":"welcome","playerId":42,"type":"world"})");
        EXPECT_EQ(protocol::write_json(events[1]),
                  R"({"event":"state","state":{"a":1,"events":[],"tiles":[]},"type":"world"})");
        EXPECT_EQ(protocol::write_json(events[2]), R"({"event":"latency","ms":12,"type":"world"})");
        // The matching pong closes the ping; were it left pending, a repeated pong would be
        // measured again.
        EXPECT_FALSE(c.in.pending);
    }
}

// While a state event waits unread, later deltas only merge: the next state event, once the
// loop took the first, is the newest state with every delta's events and tiles in order.
TEST(WorldIncoming, AStateWaitingUnreadHoldsBackTheNextOnes) {
    const auto now = std::chrono::steady_clock::now();
    Incoming c;
    ASSERT_EQ(c.in.on_bytes(state_message(R"({"n":1,"events":[1],"tiles":["a"]})"), now), std::nullopt);
    // Set only now so that the pong in the next batch has a ping to match. Its latency event does
    // not wait behind the held states: it comes out right after the first state, although two
    // deltas preceded the pong.
    c.in.pending = PendingPing{4, now};
    ASSERT_EQ(c.in.on_bytes(cat({state_message(R"({"n":2,"events":[2]})"), state_message(R"({"n":3,"tiles":["c"]})"),
                                 frames({protocol::PongMessage{4}}), state_message(R"({"n":4,"events":[4,5]})", 1)}),
                            now),
              std::nullopt);
    // True does not mean that something was sent. It comes back as well while a state is held, and
    // further down when nothing is held at all.
    EXPECT_TRUE(c.in.hand_over()) << "the first state is still unread: nothing more goes out";
    std::vector<JsonValue> events = c.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(protocol::write_json(events[0]),
              R"({"event":"state","state":{"events":[1],"n":1,"tiles":["a"]},"type":"world"})");
    EXPECT_EQ(event_name(events[1]), "latency");

    EXPECT_TRUE(c.in.hand_over());
    events = c.take();
    ASSERT_EQ(events.size(), 1u);
    // The deltas with n 2, 3 and 4 became one state: n is the last value, events are [2] followed
    // by [4,5], and tiles hold just the "c" of the middle delta. The "a" is gone because it
    // already went out with the first state; events and tiles belong to one handing over, while
    // other keys persist.
    EXPECT_EQ(protocol::write_json(events[0]),
              R"({"event":"state","state":{"events":[2,4,5],"n":4,"tiles":["c"]},"type":"world"})");
    EXPECT_TRUE(c.in.hand_over());
    EXPECT_TRUE(c.take().empty()) << "nothing held";

    // Taken at once, each delta has its own state event again.
    ASSERT_EQ(c.in.on_bytes(state_message(R"({"n":5})"), now), std::nullopt);
    ASSERT_EQ(c.take().size(), 1u);
    ASSERT_EQ(c.in.on_bytes(state_message(R"({"n":6})"), now), std::nullopt);
    ASSERT_EQ(c.take().size(), 1u);

    // Before the closing event the held state goes out whether or not the last one was read.
    ASSERT_EQ(c.in.on_bytes(cat({state_message(R"({"n":7,"events":[7]})"), state_message(R"({"n":8,"events":[8]})")}), now),
              std::nullopt);
    EXPECT_TRUE(c.in.hand_over(true));
    // Two states are now in the channel at once, the one case here where the rule of a single
    // unread state gives way. Without the forced call, the events of the last delta would be lost
    // at the close.
    events = c.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(protocol::write_json(*events[1].find("state")), R"({"events":[8],"n":8,"tiles":[]})");
}

// A flood of deltas while the loop takes its states only now and then: once what waits for the
// loop reaches the bound, a turn neither reads nor buffers anything more until the state event
// is taken; then reading goes on, and every event arrives once, in order.
TEST(WorldIncoming, NothingIsReadWhileTheBoundIsReached) {
    constexpr int kDeltas = 200;
    constexpr int kEvents = 50;  // a delta
    constexpr std::size_t kChunk = 4096;  // what one read brings
    Bytes stream;
    std::size_t one_delta = 0;
    for (int i = 0; i < kDeltas; ++i) {
        const JsonValue delta = testing::flooding_delta(std::int64_t{i} * kEvents, kEvents, 0);
        // The largest single delta is kept because the bound is noticed only after a delta has
        // been merged. What is held may therefore pass the bound by up to one delta, and the check
        // in take allows for that.
        one_delta = std::max(one_delta, protocol::msgpack_size(*delta.find("events")));
        const Bytes f = testing::server_frame(protocol::StateMessage{testing::state_frame(delta, 1)});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    std::size_t served = 0;
    int reads = 0;
    // Plays the socket: it counts the calls and hands out at most 4096 bytes each time, cutting
    // frames anywhere. The spans point into the stream, which must stay unchanged meanwhile. When
    // the stream is used up it returns an empty span and no error, so later turns can still work
    // off what is buffered or held.
    const WorldIncoming::ReadBytes read = [&]() -> std::expected<std::span<const std::uint8_t>, Error> {
        ++reads;
        const std::size_t n = std::min(kChunk, stream.size() - served);
        const auto bytes = std::span<const std::uint8_t>(stream).subspan(served, n);
        served += n;
        return bytes;
    };

    Incoming c;
    std::int64_t next_id = 0;
    // One counter runs across all the takes, so a lost, doubled or reordered event breaks the
    // comparison from that point on.
    auto take = [&] {
        for (const JsonValue& e : c.take()) {
            const JsonValue& state = *e.find("state");
            EXPECT_LE(protocol::msgpack_size(*state.find("events")), kMaxHeldTransients + one_delta + 10);
            for (const JsonValue& event : *state.find("events")->get_array())
                EXPECT_EQ(event.find("id")->get_int64(), next_id++);
        }
    };
    int fills = 0;
    // The limit on turns is there so that a path that stops making progress ends in a failed check
    // below instead of hanging. Between fills the loop takes nothing on purpose, which is what
    // makes the held state grow to the bound.
    for (int turn = 0; turn < 10000; ++turn) {
        ASSERT_EQ(c.in.read_turn(read, 0ms), std::nullopt);
        if (c.in.full()) {
            ++fills;
            const int reads_before = reads;
            // Both numbers are needed: the read count shows that the source was not touched, and
            // the buffered size shows that waiting bytes were not decoded either. Three idle turns
            // must leave both as they were.
            const std::size_t buffered = c.in.reader().buffered();
            for (int idle = 0; idle < 3; ++idle) ASSERT_EQ(c.in.read_turn(read, 0ms), std::nullopt);
            ASSERT_EQ(reads, reads_before) << "read while the bound is reached, fill " << fills;
            ASSERT_EQ(c.in.reader().buffered(), buffered) << "fill " << fills;
            take();
        } else if (served == stream.size()) {
            take();
            // Having read the whole stream is not enough to stop: frames may still wait undecoded
            // in the reader, and a merged state may wait to be handed over.
            if (c.in.reader().buffered() == 0 && c.in.held_size() == 0) break;
        }
    }
    take();
    // More than one fill proves that reading went on after the bound had been reached and the
    // state was taken.
    EXPECT_GT(fills, 1);
    // 200 deltas of 50 events each: the counter must end at 10,000.
    EXPECT_EQ(next_id, std::int64_t{kDeltas} * kEvents);
}

// The loop takes one state event a frame, so what may gather for it bounds what the client
// takes a second: a server sending 1,000 deltas of 50 events a second must fit in 30 frames.
TEST(WorldIncoming, ABoundHoldsAFrameOfAThousandDeltasASecond) {
    // 1000 / 30 is 33 in integer arithmetic, and the added 1 rounds it up to 34 deltas a frame.
    // The loop below runs 35 times, because its first delta goes straight out and does not count
    // towards what is held.
    constexpr int kDeltas = 1000 / 30 + 1;
    Incoming c;
    const auto now = std::chrono::steady_clock::now();
    // The first state goes out at once and stays untaken; the deltas after it gather.
    for (int i = 0; i <= kDeltas; ++i) {
        const JsonValue delta = testing::flooding_delta(std::int64_t{i} * 50, 50, 0);
        ASSERT_EQ(c.in.on_bytes(testing::server_frame(protocol::StateMessage{testing::state_frame(delta, 1)}), now),
                  std::nullopt);
        ASSERT_FALSE(c.in.full()) << "full after " << i << " deltas held";
    }
    ASSERT_EQ(c.take().size(), 1u);
    // Taking the first state does not bring out the held one by itself; with no further bytes
    // arriving, this call has to do it.
    c.in.hand_over();
    const std::vector<JsonValue> held = c.take();
    ASSERT_EQ(held.size(), 1u);
    // All 34 gathered deltas arrive in one state, 1,700 events together.
    EXPECT_EQ(held[0].find("state")->find("events")->get_array()->size(), std::size_t{kDeltas} * 50);
}

TEST(WorldIncoming, ClosingTexts) {
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        Bytes bytes;
        std::string want;
    };
    // An empty text and no text are different results: an empty optional means the connection goes
    // on, while "" ends it with nothing to show. The raw frames begin with a two-byte length, low
    // byte first, so {1, 0, 18} is a payload of one byte, the tag. In the state cases the first
    // byte is the format: 2 is unknown, and 0x90 after format 0 is an empty MessagePack array,
    // well formed but not an object.
    const Case cases[] = {
        {"empty closed message", frames({protocol::ClosedMessage{0, ""}}), ""},
        {"closed message", frames({protocol::ClosedMessage{3, "Servidor em manutenção"}}), "Servidor em manutenção"},
        {"empty frame", {0, 0}, "frame vazio"},
        {"tag 18", {1, 0, 18}, "payload inválido: valor fora do esperado"},
        {"extra byte", {3, 0, 16, 5, 0}, "payload inválido: bytes extras no frame"},
        {"bad state format", frames({protocol::StateMessage{{2, 0xC0}}}),
         "mensagem inválida: estado com formato desconhecido"},
        {"state not an object", frames({protocol::StateMessage{{0, 0x90}}}),
         "mensagem inválida: delta de estado não é objeto"},
    };
    for (const auto& c : cases) {
        Incoming in;
        EXPECT_EQ(in.in.on_bytes(c.bytes, now), std::optional<std::string>(c.want)) << c.name;
    }
    // A pong for another counter is ignored and the ping stays pending.
    Incoming c;
    c.in.pending = PendingPing{2, now};
    EXPECT_EQ(c.in.on_bytes(frames({protocol::PongMessage{1}}), now), std::nullopt);
    EXPECT_TRUE(c.take().empty());
    // The counter did not match, so a later pong for 2 could still be measured.
    EXPECT_TRUE(c.in.pending);
    // An event nobody receives ends the connection with an empty text.
    c.channel.second = Receiver<JsonValue>();
    EXPECT_EQ(c.in.on_bytes(frames({protocol::WelcomeMessage{1, 0, 0}}), now), std::optional<std::string>(""));
    // A state event finds the missing receiver just as the welcome does; the end is reported again
    // on each call.
    EXPECT_EQ(c.in.on_bytes(state_message("{}"), now), std::optional<std::string>(""));
}

// ---- against the world server double ----

// Bounds a loaded sanitizer or Wine run stays well inside; a case that waits for one of them
// to pass shortens it.
WorldTimings fast() {
    WorldTimings t;
    t.connect = 10000ms;
    t.handshake_read = 10000ms;
    t.handshake_total = 10000ms;
    // Short enough that pings turn up among the messages of a slow case. Tests using these timings
    // must skip pings when they compare what the server received.
    t.ping_interval = 400ms;
    t.write = 10000ms;
    return t;
}

// A clock for the pings that moves only when the test turns it; shared with the connection
// thread, which may outlive the case.
struct HandClock {
    // Atomic because the test thread turns the clock while the connection thread reads it.
    std::atomic<std::int64_t> ns{0};
    void turn(std::chrono::nanoseconds by) { ns += by.count(); }
};

WorldTimings turned_by_hand(const std::shared_ptr<HandClock>& clock) {
    WorldTimings t = fast();
    t.ping_interval = 1000ms;
    // The lambda holds its own shared pointer, so the clock lives as long as any copy of the
    // timings does. Time starts at zero here, which does no harm because only differences are
    // used.
    t.now = [clock] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock->ns.load())); };
    return t;
}

// Waits for one event and gives nothing once the limit has passed, so a silent connection fails a
// test rather than blocking it.
std::optional<JsonValue> next_event(WorldConnection& link, std::chrono::milliseconds limit = 5000ms) {
    auto e = link.event_receiver.recv_for(limit);
    if (!e) return std::nullopt;
    return std::move(*e);
}


std::string closed_text(WorldConnection& link) {
    for (;;) {
        auto e = next_event(link);
        if (!e) return "(no closed event)";
        if (event_name(e) == "closed") return *e->find("message")->get_string();
    }
}

protocol::Digest test_digest() {
    protocol::Digest d;
    // The largest value is 31 * 7 = 217, which fits a byte, so all 32 bytes differ and a wrong
    // order would be seen.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 7);
    return d;
}

// Parameters that succeed, with the double's own fingerprint as the pin. A test that wants a
// failure changes one field of the result.
ConnectParams params_for(const testing::WorldServerDouble& server) {
    ConnectParams p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.ticket = "bilhete-1";
    p.fingerprint = server.fingerprint();
    return p;
}

// The pings follow the connection's clock, turned here by hand: each turn past the interval
// gives exactly one ping, and a pong's round trip is the time the clock moved meanwhile.
TEST(WorldConnection, HelloWelcomePingAndLatency) {
    testing::WorldServerDouble server;
    const auto clock = std::make_shared<HandClock>();
    WorldConnection link = start_world_connection(params_for(server), test_digest(), turned_by_hand(clock));
    ASSERT_TRUE(server.accept());
    auto hello = server.next_message();
    ASSERT_TRUE(hello);
    const auto* h = std::get_if<protocol::HelloMessage>(&*hello);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, 4);
    EXPECT_EQ(h->client_id, "tarnwick-native 0.1.0");
    EXPECT_EQ(h->map_digest, test_digest());
    EXPECT_EQ(h->ticket, "bilhete-1");

    server.send(protocol::WelcomeMessage{9, 1, 2});
    EXPECT_EQ(protocol::write_json(*next_event(link)), R"({"event":"welcome","playerId":9,"type":"world"})");

    // The input serves as a marker: messages arrive in order, so if it is the first thing the
    // server reads, no ping went out at 999 ms. The next millisecond completes the interval and
    // brings ping 1.
    clock->turn(999ms);
    send_world_message(link, protocol::InputMessage{0, 1});
    EXPECT_EQ(server.next_message(), std::optional<ClientMessage>(protocol::InputMessage{0, 1})) << "no ping before a second";
    clock->turn(1ms);
    EXPECT_EQ(server.next_message(), std::optional<ClientMessage>(protocol::PingMessage{1}));
    // The clock must move before the pong is sent. The other way round, the thread could read the
    // pong with the clock unmoved and report 0 ms.
    clock->turn(25ms);
    server.send(protocol::PongMessage{1});
    EXPECT_EQ(protocol::write_json(*next_event(link)), R"({"event":"latency","ms":25,"type":"world"})");

    // No pong: the next turn reports latency without "ms", then pings with counter 3; the
    // late pong for 2 is ignored.
    clock->turn(1000ms);
    EXPECT_EQ(server.next_message(), std::optional<ClientMessage>(protocol::PingMessage{2}));
    // Turned only after ping 2 was seen; two turns made without that wait could look like one long
    // interval to the thread and give a single ping.
    clock->turn(1000ms);
    EXPECT_EQ(server.next_message(), std::optional<ClientMessage>(protocol::PingMessage{3}));
    EXPECT_EQ(protocol::write_json(*next_event(link)), R"({"event":"latency","type":"world"})");
    // Nothing can be awaited to show that the late pong is ignored, so a state follows it. The
    // state being the very next event proves that no latency came from the pong.
    server.send(protocol::PongMessage{2});
    server.send(protocol::StateMessage{testing::state_frame(json(R"({"hp":3})"), 0)});
    EXPECT_EQ(protocol::write_json(*next_event(link)),
              R"({"event":"state","state":{"events":[],"hp":3,"tiles":[]},"type":"world"})");

    // The input queued before the logout must still arrive first. A logout the player asked for
    // has its own closing text, unlike a connection the server ends.
    send_world_message(link, protocol::InputMessage{1, 0});
    send_world_message(link, protocol::LogoutMessage{});
    EXPECT_EQ(server.next_message(), std::optional<ClientMessage>(protocol::InputMessage{1, 0}));
    EXPECT_EQ(server.next_message(), std::optional<ClientMessage>(protocol::LogoutMessage{}));
    EXPECT_EQ(closed_text(link), "Você saiu do mundo.");
}

TEST(WorldConnection, DroppedHandleSendsQueuedMessagesThenLogout) {
    testing::WorldServerDouble server;
    {
        WorldConnection link = start_world_connection(params_for(server), test_digest(), fast());
        ASSERT_TRUE(server.accept());
        // With the hello read, the handshake is over, so the two inputs below are sent on a live
        // session before the scope ends and drops the link.
        ASSERT_TRUE(server.next_message());  // hello
        link.command_sender.send(protocol::InputMessage{0, 1});
        link.command_sender.send(protocol::InputMessage{0, 0});
    }
    // Pings are left out because their number depends on how long the machine takes. Reading stops
    // at the logout, or when no message comes any more.
    std::vector<ClientMessage> got;
    while (auto m = server.next_message()) {
        if (!std::holds_alternative<protocol::PingMessage>(*m)) got.push_back(*m);
        if (std::holds_alternative<protocol::LogoutMessage>(*m)) break;
    }
    const std::vector<ClientMessage> want = {protocol::InputMessage{0, 1}, protocol::InputMessage{0, 0},
                                             protocol::LogoutMessage{}};
    EXPECT_EQ(got, want);
    // The logout is the thread's last work: it has to end by itself, with no handle left to ask
    // for it.
    EXPECT_TRUE(wait_for_world_threads(5000ms));
}

TEST(WorldConnection, ServerEndings) {
    struct Case {
        const char* name;
        std::function<void(testing::WorldServerDouble&)> act;
        std::string want_prefix;
    };
    // Only the start of each text is compared, since the one for an abrupt end goes on with a
    // cause; the whole texts are checked by expect_endings. A closing message from the server is
    // shown word for word.
    const Case cases[] = {
        {"close_notify", [](auto& s) { s.close_notify(); }, "O mundo encerrou a conexão."},
        {"abrupt end", [](auto& s) { s.drop(); }, "Conexão perdida: "},
        {"closed message", [](auto& s) { s.send(protocol::ClosedMessage{1, "Até logo"}); }, "Até logo"},
        {"empty frame", [](auto& s) { s.send_bytes(Bytes{0, 0}); }, "frame vazio"},
        {"tag 18", [](auto& s) { s.send_bytes(Bytes{1, 0, 18}); }, "payload inválido: valor fora do esperado"},
    };
    for (const auto& c : cases) {
        testing::WorldServerDouble server;
        WorldConnection link = start_world_connection(params_for(server), test_digest(), fast());
        ASSERT_TRUE(server.accept()) << c.name;
        ASSERT_TRUE(server.next_message()) << c.name;
        c.act(server);
        const std::string text = closed_text(link);
        EXPECT_EQ(text.substr(0, c.want_prefix.size()), c.want_prefix) << c.name << ": " << text;
    }
}

// The player reads why the link ended in Portuguese; the TLS library's own words stay out.
using End = testing::WorldServerDouble::HandshakeEnd;
// One way for the server to end the link. When handshake is false, the double accepts TCP only,
// and act decides how the unfinished handshake ends.
struct Ending {
    const char* name;
    bool handshake;
    std::function<void(testing::WorldServerDouble&)> act;
    std::string want;
};

void expect_endings(const std::vector<Ending>& cases) {
    for (const auto& c : cases) {
        testing::WorldServerDouble server;
        WorldTimings t = fast();
        t.ping_interval = 60s;  // no ping write racing the ending
        WorldConnection link = start_world_connection(params_for(server), test_digest(), t);
        ASSERT_TRUE(server.accept(c.handshake)) << c.name;
        // Reading the hello first also matters for the ending: closing a socket with unread bytes
        // can send a reset, which would turn a plain close into the other case.
        if (c.handshake) ASSERT_TRUE(server.next_message()) << c.name;
        c.act(server);
        EXPECT_EQ(closed_text(link), c.want) << c.name;
    }
}

TEST(WorldConnection, EndingsInPortuguese) {
    expect_endings({
        {"closed without an alert", true, [](auto& s) { s.drop(); },
         "Conexão perdida: o mundo fechou a conexão sem aviso"},
        {"closed in the handshake", false, [](auto& s) { s.end_handshake(End::Close); },
         "Mundo indisponível: o mundo fechou a conexão sem aviso"},
        {"handshake refused", false, [](auto& s) { s.end_handshake(End::Alert); },
         "Mundo indisponível: o mundo recusou a conexão segura"},
    });
}

TEST(WorldConnection, ResetsInPortuguese) {
    if (testing::resets_reach_the_peer()) {
        expect_endings({
            {"reset", true, [](auto& s) { s.reset(); }, "Conexão perdida: a conexão foi reiniciada pelo mundo"},
            {"reset in the handshake", false, [](auto& s) { s.end_handshake(End::Reset); },
             "Mundo indisponível: a conexão foi reiniciada pelo mundo"},
        });
        return;
    }
    // Wine's closesocket with SO_LINGER 0 closes plainly: the resets come from a peer on the
    // host (tests/support/reset_peer.py, started around the tests), one port per ending.
#ifndef TARNWICK_RESET_PEER_STATE
    GTEST_SKIP() << "no peer that resets runs beside this test";
#else
    const char* state = TARNWICK_RESET_PEER_STATE;
    // The file holds the peer's process id, its two ports and its fingerprint, separated by
    // blanks. The id is not used but has to be read to reach the rest. Any missing field fails the
    // assertion instead of leaving port 0 in a case.
    std::ifstream in(state);
    long pid = 0;
    std::uint16_t after_hello = 0, in_handshake = 0;
    std::string fingerprint;
    ASSERT_TRUE(in >> pid >> after_hello >> in_handshake >> fingerprint) << state;
    struct Case {
        const char* name;
        std::uint16_t port;
        const char* want;
    };
    for (const Case& c : {Case{"reset", after_hello, "Conexão perdida: a conexão foi reiniciada pelo mundo"},
                          Case{"reset in the handshake", in_handshake,
                               "Mundo indisponível: a conexão foi reiniciada pelo mundo"}}) {
        // Host and ticket keep the defaults of the struct; just the port decides which ending the
        // peer plays.
        ConnectParams p;
        p.port = c.port;
        p.fingerprint = fingerprint;
        WorldTimings t = fast();
        t.ping_interval = 60s;
        WorldConnection link = start_world_connection(p, test_digest(), t);
        EXPECT_EQ(closed_text(link), c.want) << c.name;
    }
#endif
}

TEST(WorldConnection, AServerThatStopsReadingEndsAtTheWriteDeadline) {
    testing::WorldServerDouble server;
    WorldTimings t = fast();
    // Only the write limit is short, so no other deadline can end the session first. The queue
    // below holds 400 messages of 60,000 bytes, 24 MB in all, and queueing them does not wait for
    // the network.
    t.write = 300ms;
    WorldConnection link = start_world_connection(params_for(server), test_digest(), t);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.next_message());
    // Far more than the socket buffers hold; the server reads none of it.
    for (int i = 0; i < 400; ++i) link.command_sender.send(protocol::CommandMessage{Bytes(60000, 1)});
    EXPECT_EQ(closed_text(link), "tempo de escrita esgotado");
}

TEST(WorldConnection, ConnectAndHandshakeFailures) {
    // Empty fingerprint: no network at all.
    {
        // The port is set so that an attempt to connect would most likely be refused and give
        // another text; the offline text shows that the empty fingerprint was noticed first.
        ConnectParams p;
        p.port = 1;
        WorldConnection link = start_world_connection(p, test_digest(), fast());
        EXPECT_EQ(closed_text(link), "Mundo offline.");
        send_world_message(link, protocol::LogoutMessage{});  // the thread has ended: dropped
    }
    // Refused TCP: a port nobody listens on.
    {
        // The double picks a port and is destroyed at the end of the inner block, which leaves a
        // port that was just valid and now has no listener.
        std::uint16_t port;
        { testing::WorldServerDouble gone; port = gone.port(); }
        ConnectParams p;
        p.port = port;
        // Any text that is not empty will do, since the connection fails before a certificate
        // could be compared.
        p.fingerprint = std::string(64, 'a');
        WorldConnection link = start_world_connection(p, test_digest(), fast());
        EXPECT_EQ(closed_text(link), "Mundo indisponível: conexão recusada");
    }
    // A listener whose queue is full never answers the connect.
    {
        testing::FullListener full;
        ConnectParams p;
        p.port = full.port();
        p.fingerprint = std::string(64, 'a');
        WorldTimings t = fast();
        // Shortened because this case has to wait the limit out; the usual ten seconds would also
        // outlast the five that closed_text waits.
        t.connect = 300ms;
        WorldConnection link = start_world_connection(p, test_digest(), t);
        EXPECT_EQ(closed_text(link), "Mundo indisponível: tempo de conexão esgotado");
    }
    // A host holding NUL is never looked up.
    {
        ConnectParams p;
        // The length is given so that the string keeps what follows the NUL: 9 letters, the NUL
        // and 5 more characters make 15. Built from the bare literal it would end at the NUL and
        // be an ordinary "localhost".
        p.host = std::string("localhost\0.evil", 15);
        p.fingerprint = "x";
        WorldConnection link = start_world_connection(p, test_digest(), fast());
        EXPECT_EQ(closed_text(link), "Endereço do mundo inválido.");
    }
    // A server that accepts TCP and then stays silent.
    {
        testing::WorldServerDouble server;
        WorldTimings t = fast();
        // Both limits are cut, the one for a single read and the one for the whole handshake, so
        // the case is over quickly whichever of them strikes.
        t.handshake_read = t.handshake_total = 300ms;
        WorldConnection link = start_world_connection(params_for(server), test_digest(), t);
        ASSERT_TRUE(server.accept(false));
        EXPECT_EQ(closed_text(link), "Mundo não respondeu à conexão TLS.");
    }
}

// The pin alone decides. A certificate that has expired or names another host is accepted if its
// fingerprint matches, and a matching certificate is refused when the pin is written with colons
// or lacks a digit.
TEST(WorldConnection, PinTable) {
    struct Case {
        const char* name;
        testing::WorldCertificate certificate;
        std::function<std::string(const std::string&)> fingerprint;
        bool accepted;
    };
    auto same = [](const std::string& f) { return f; };
    const Case cases[] = {
        {"lower case", {}, same, true},
        {"upper case", {}, [](const std::string& f) {
             std::string u = f;
             for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return u;
         }, true},
        {"colons", {}, [](const std::string& f) {
             std::string out;
             for (std::size_t i = 0; i < f.size(); i += 2) out += (i ? ":" : "") + f.substr(i, 2);
             return out;
         }, false},
        {"63 digits", {}, [](const std::string& f) { return f.substr(0, 63); }, false},
        {"wrong", {}, [](const std::string& f) { return std::string(f.rbegin(), f.rend()); }, false},
        {"expired", {"localhost", true}, same, true},
        {"other name", {"elsewhere.example", false}, same, true},
    };
    for (const auto& c : cases) {
        testing::WorldServerDouble server(c.certificate);
        ConnectParams p = params_for(server);
        p.fingerprint = c.fingerprint(server.fingerprint());
        WorldConnection link = start_world_connection(p, test_digest(), fast());
        // Called for refused pins too, as the client sees the certificate only if the server takes
        // part in the handshake. Its result is then left unchecked, and the client's closing text
        // is what counts.
        const bool handshake = server.accept();
        if (c.accepted) {
            EXPECT_TRUE(handshake) << c.name;
            EXPECT_TRUE(server.next_message()) << c.name;
            // Dropping the handle ends this session before the next case starts its own server.
            link = WorldConnection{};
        } else {
            EXPECT_EQ(closed_text(link), "Mundo indisponível: certificado do mundo não confere") << c.name;
        }
    }
}

// A server that swells the state by about 3.6 MB of MessagePack a delta: the delta that would
// take the state past the bound ends the session with its text, and the one state handed on
// stays within the bound.
TEST(WorldConnection, AStateSwollenPastTheBoundEndsTheSession) {
    testing::WorldServerDouble server;
    WorldConnection link = start_world_connection(params_for(server), test_digest(), fast());
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.next_message());
    // Far past the bound had nothing stopped it; writes after the client has gone fail unseen.
    constexpr int kDeltas = 12;
    // Sending needs its own thread because the main one has to take events meanwhile. It is
    // declared after the server, so it is joined before the server is destroyed.
    std::jthread swell([&] {
        for (int i = 0; i < kDeltas; ++i) {
            server.send(protocol::StateMessage{testing::state_frame(testing::swelling_delta(i), 1)});
        }
    });
    std::vector<JsonValue> states;
    std::string closed = "(no closed event)";
    // Latency events can come between the states; the limit of 100 keeps them from prolonging the
    // loop without end.
    for (int i = 0; i < 100; ++i) {
        auto e = next_event(link);
        if (event_name(e) == "state") states.push_back(std::move(*e->find("state")));
        if (event_name(e) == "closed") closed = *e->find("message")->get_string();
        if (!e || event_name(e) == "closed") break;
    }
    EXPECT_EQ(closed, "mensagem inválida: estado grande demais");
    // The delta that crosses the bound is refused as a whole: no second state with part of it is
    // handed on, and the one received comes from the first delta.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].find("swell0"));
    EXPECT_LE(protocol::msgpack_size(states[0]), protocol::kMaxStateEncoding);
}

// A server that floods deltas with events, or with tiles, while the loop takes its states
// slowly: what waits for the loop stays within the bound (a state event holds at most the
// bound and one delta more), and every event and tile still arrives once, in order, before the
// closing text. That the connection reads nothing meanwhile is NothingIsReadWhileTheBoundIsReached.
TEST(WorldConnection, AFloodWaitsForTheLoopWithinTheBound) {
    struct Case {
        const char* name;
        int events;
        int tiles;
    };
    constexpr int kDeltas = 200;
    constexpr int kBatch = 20;  // deltas a send
    for (const Case& c : {Case{"events", 50, 0}, Case{"tiles", 0, 200}}) {
        SCOPED_TRACE(c.name);
        // The batches are encoded before the connection starts, so the flood runs at the speed of
        // the socket and not of the encoder.
        std::vector<Bytes> batches;
        std::size_t one_delta = 0;
        for (int b = 0; b < kDeltas / kBatch; ++b) {
            Bytes batch;
            for (int i = 0; i < kBatch; ++i) {
                // Numbers the events without gaps over all batches: with 50 events a delta, batch
                // 2 and i 3 give delta 43, whose first id is 2150.
                const std::int64_t first = static_cast<std::int64_t>(b * kBatch + i) * c.events;
                const JsonValue delta = testing::flooding_delta(first, c.events, c.tiles);
                one_delta = std::max(one_delta, protocol::msgpack_size(*delta.find("events")) +
                                                    protocol::msgpack_size(*delta.find("tiles")));
                const Bytes f = testing::server_frame(protocol::StateMessage{testing::state_frame(delta, 1)});
                batch.insert(batch.end(), f.begin(), f.end());
            }
            batches.push_back(std::move(batch));
        }

        testing::WorldServerDouble server;
        WorldConnection link = start_world_connection(params_for(server), test_digest(), fast());
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(server.next_message());
        // The sender can block while the client has stopped reading, and the client reads on only
        // after a state is taken. Sending from the thread that takes the states could therefore
        // lock both up.
        std::jthread flood([&] {
            for (const Bytes& batch : batches) server.send_bytes(batch);
            server.send(protocol::ClosedMessage{0, "fim da enchente"});
        });

        std::int64_t next_id = 0;
        std::size_t tiles = 0, states = 0;
        std::string closed = "(no closed event)";
        for (;;) {
            auto e = next_event(link);
            if (!e || event_name(e) == "closed") {
                if (e) closed = *e->find("message")->get_string();
                break;
            }
            // Latency events may fall between the states and say nothing about the bound.
            if (event_name(e) != "state") continue;
            ++states;
            const JsonValue& state = *e->find("state");
            const JsonArray& events = *state.find("events")->get_array();
            const JsonArray& changed = *state.find("tiles")->get_array();
            EXPECT_LE(protocol::msgpack_size(*state.find("events")) + protocol::msgpack_size(*state.find("tiles")),
                      kMaxHeldTransients + one_delta + 10)
                << "state " << states;
            for (const JsonValue& event : events) EXPECT_EQ(event.find("id")->get_int64(), next_id++);
            tiles += changed.size();
            // Slowly, as a loop busy drawing: the bound holds however long this takes.
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(closed, "fim da enchente");
        // 10,000 ids in the events case and 0 in the tiles case, where the tile count below has to
        // reach 40,000 instead.
        EXPECT_EQ(next_id, static_cast<std::int64_t>(kDeltas) * c.events);
        EXPECT_EQ(tiles, static_cast<std::size_t>(kDeltas) * c.tiles);
    }
}

TEST(WorldConnection, SecondConnectStartsAtOnceAndTheOldOneLogsOut) {
    testing::WorldServerDouble first, second;
    WorldConnection link = start_world_connection(params_for(first), test_digest(), fast());
    ASSERT_TRUE(first.accept());
    ASSERT_TRUE(first.next_message());
    // The right side runs first, so the new connection is started before the assignment drops the
    // old handle. The new server can be accepted at once because starting it does not wait for the
    // old logout.
    link = start_world_connection(params_for(second), test_digest(), fast());
    ASSERT_TRUE(second.accept());
    ASSERT_TRUE(second.next_message());
    std::optional<ClientMessage> m;
    // Passes over pings sent before the handle was dropped. It also stops when no message comes,
    // and the comparison below then fails on the empty optional.
    while ((m = first.next_message()) && std::holds_alternative<protocol::PingMessage>(*m)) {
    }
    EXPECT_EQ(m, std::optional<ClientMessage>(protocol::LogoutMessage{}));
    second.send(protocol::WelcomeMessage{5, 0, 0});
    // The link now belongs to the second connection alone, so its first event is that server's
    // welcome and no closing event of the old session.
    EXPECT_EQ(event_name(next_event(link)), "welcome");
}

}  // namespace
}  // namespace tarnwick
