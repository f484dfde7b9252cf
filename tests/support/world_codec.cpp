/*
 * Writes the server's half of the world protocol, reads the client's half, and builds JSON deltas
 * to load it with. A delta becomes bytes in state_frame, a message carrying such bytes is encoded
 * by tag, and server_frame puts the length in front. Decoding moves the caller's cursor forward
 * and returns malformed input as an error, not an exception. The functions share no mutable state,
 * so they can be called in any order.
 */
#include "world_codec.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "msgpack.h"

namespace tarnwick::testing {

using namespace protocol;

namespace {

// Byte counts of the zero-valued fields of server tags 2..15 (every integer 0, strings and
// sequences empty, options absent).
constexpr std::size_t kZeroShapeBytes[] = {4, 1, 9, 8, 2, 1, 2, 24, 1, 2, 3, 5, 4, 0};

// Gathers the lambdas' call operators in one object, so std::visit picks by message type and a
// message type that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for clang 16, which lacks aggregate deduction.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Appends to `out` without clearing it; server_frame relies on this to keep its two length bytes
// in front.
void encode_server_message(const ServerMessage& message, Bytes& out) {
    std::visit(Overloaded{
                   [&](const WelcomeMessage& m) {
                       write_leb128(out, kServerWelcomeTag);
                       write_leb128(out, m.player_id);
                       write_leb128(out, m.second);
                       write_leb128(out, m.third);
                   },
                   [&](const ClosedMessage& m) {
                       write_leb128(out, kServerClosedTag);
                       write_leb128(out, m.reason);
                       write_wire_bytes(out, m.text.data(), m.text.size());
                   },
                   [&](const PongMessage& m) {
                       write_leb128(out, kServerPongTag);
                       write_leb128(out, m.counter);
                   },
                   [&](const StateMessage& m) {
                       write_leb128(out, kServerStateTag);
                       write_wire_bytes(out, m.frame.data(), m.frame.size());
                   },
                   [&](const OtherServerMessage& m) {
                       write_leb128(out, m.tag);
                       // The table starts at tag 2, so tag 2 adds its first entry, 4 zero bytes,
                       // and tag 15 its last, none. A tag outside 2 to 15 is sent with no body.
                       if (m.tag >= 2 && m.tag <= 15) out.resize(out.size() + kZeroShapeBytes[m.tag - 2], 0);
                   },
               },
               message);
}

Bytes server_frame(const ServerMessage& message) {
    // Two bytes are held for the length, which is known only after encoding. It leaves out the
    // prefix itself and goes low byte first: a 300-byte message gives 0x2C, 0x01. A message must
    // fit in 16 bits, at most 65535 bytes.
    Bytes out(2, 0);
    encode_server_message(message, out);
    const std::size_t len = out.size() - 2;
    out[0] = static_cast<std::uint8_t>(len & 0xFF);
    out[1] = static_cast<std::uint8_t>(len >> 8);
    return out;
}

// Reads one message and leaves the cursor just after it. Bytes left over are not an error here;
// next_message checks for them. After an error the cursor may stand in the middle of a message.
Result<ClientMessage> decode_client_message(ByteCursor& c) {
    auto tag = read_leb128(c, 32);
    if (!tag) return std::unexpected(tag.error());
    auto byte = [&]() -> Result<std::uint8_t> {
        if (c.pos == c.end) return invalid_payload(kTruncatedText);
        return *c.pos++;
    };
    switch (*tag) {
        case kClientHelloTag: {
            HelloMessage m;
            auto version = read_leb128(c, 16);
            if (!version) return std::unexpected(version.error());
            m.version = static_cast<std::uint16_t>(*version);
            auto id = read_wire_string(c);
            if (!id) return std::unexpected(id.error());
            m.client_id = std::move(*id);
            // The digest has a fixed size and no length prefix, and memcpy checks nothing, so the
            // bytes left are counted first.
            if (c.left() < m.map_digest.size()) return invalid_payload(kTruncatedText);
            std::memcpy(m.map_digest.data(), c.pos, m.map_digest.size());
            c.pos += m.map_digest.size();
            auto ticket = read_wire_string(c);
            if (!ticket) return std::unexpected(ticket.error());
            m.ticket = std::move(*ticket);
            return m;
        }
        case kClientPingTag: {
            auto counter = read_leb128(c, 32);
            if (!counter) return std::unexpected(counter.error());
            return PingMessage{static_cast<std::uint32_t>(*counter)};
        }
        case kClientLogoutTag:
            return LogoutMessage{};
        case kClientInputTag: {
            // Each step is one raw byte read as two's complement, so 0xFF means -1.
            auto dx = byte();
            if (!dx) return std::unexpected(dx.error());
            auto dy = byte();
            if (!dy) return std::unexpected(dy.error());
            return InputMessage{static_cast<std::int8_t>(*dx), static_cast<std::int8_t>(*dy)};
        }
        case kClientCommandTag: {
            auto payload = read_wire_bytes(c);
            if (!payload) return std::unexpected(payload.error());
            return CommandMessage{std::move(*payload)};
        }
        default:
            return invalid_payload(kInvalidValueText);
    }
}

Bytes deflate_raw(ByteView bytes) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
        libdeflate_alloc_compressor(6), &libdeflate_free_compressor);
    // The bound is the largest output possible for this input size, so a result of 0 cannot mean
    // that the buffer was too small.
    Bytes out(libdeflate_deflate_compress_bound(c.get(), bytes.size()));
    const std::size_t n =
        libdeflate_deflate_compress(c.get(), bytes.data(), bytes.size(), out.data(), out.size());
    if (n == 0) throw std::runtime_error("deflate failed");
    out.resize(n);
    return out;
}

Bytes state_frame(const JsonValue& delta, int format) {
    Bytes packed = encode_msgpack_value(delta).value();
    // The format byte stays uncompressed in front, so a reader knows how to treat the rest before
    // inflating anything.
    Bytes out{static_cast<std::uint8_t>(format)};
    if (format == 1) packed = deflate_raw(packed);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

JsonValue merge_diff(const JsonValue& from, const JsonValue& to) {
    const JsonObject* a = from.get_object();
    const JsonObject* b = to.get_object();
    // Only two objects can be merged member by member; any other pair is replaced whole. This also
    // ends the recursion.
    if (!a || !b) return to;
    JsonObject patch;
    // Equal members are left out: {"a":1,"b":2} to {"a":1,"b":3,"c":4} gives {"b":3,"c":4}, and
    // two equal objects give {}.
    for (const JsonMember& m : *b) {
        const JsonValue* old = a->find(m.key);
        if (!old) patch.set(m.key, m.value);
        else if (!(*old == m.value)) patch.set(m.key, merge_diff(*old, m.value));
    }
    // Null stands for removal, so {"a":1} to {} gives {"a":null}. A member that is really null in
    // `to` therefore looks like a removed one.
    for (const JsonMember& m : *a) {
        if (!b->contains(m.key)) patch.set(m.key, JsonValue());
    }
    return JsonValue(std::move(patch));
}

JsonValue swelling_delta(int index) {
    // The letter repeats after 26 deltas but the key does not: index 27 gives "swell27" filled
    // with 'b'. The long runs of one letter are what make it deflate so small.
    const JsonArray strings(18000, JsonValue(std::string(200, static_cast<char>('a' + index % 26))));
    return JsonValue(JsonObject{{"swell" + std::to_string(index), JsonValue(strings)}});
}

JsonValue flooding_delta(std::int64_t first_event, int events, int tiles) {
    JsonArray moved;
    moved.reserve(static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) {
        // The id also sets the clock, the place and the creature: id 523 moves creature-23 from x
        // 123 to 124. As 500 is a multiple of 50, a creature starts from the same x each time it
        // comes round. To go on with the numbering, pass first_event + events next.
        const std::int64_t id = first_event + i;
        const int x = 100 + static_cast<int>(id % 50);
        moved.push_back(JsonValue(JsonObject{
            {"type", "creature_moved"},
            {"id", id},
            {"clockMs", id},
            {"durationMs", 400},
            {"from", JsonValue(JsonObject{{"x", x}, {"y", 100}, {"z", 7}})},
            {"to", JsonValue(JsonObject{{"id", "creature-" + std::to_string(id % 500)}, {"x", x + 1}, {"y", 100}, {"z", 7}})},
        }));
    }
    JsonArray changed;
    changed.reserve(static_cast<std::size_t>(tiles));
    for (int i = 0; i < tiles; ++i) {
        // Tiles fill rows of 64 from (100, 100), so no position repeats: tile 70 lies at (106,
        // 101).
        changed.push_back(JsonValue(JsonObject{{"x", 100 + i % 64}, {"y", 100 + i / 64}, {"z", 7}, {"ground", "grass"}}));
    }
    return JsonValue(JsonObject{{"events", JsonValue(std::move(moved))}, {"tiles", JsonValue(std::move(changed))}});
}

}  // namespace tarnwick::testing
