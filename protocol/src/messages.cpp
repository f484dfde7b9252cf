/*
 * Writes client messages as a tag followed by fields, and reads server messages back through a
 * ByteCursor that every read helper moves forward. Integers wider than a byte travel as LEB128
 * with a width limit, while strings and byte blobs carry their length first. Decoding reads the
 * tag, then either builds a message or walks the field kinds listed for that tag in a table and
 * keeps only the tag. Field order is the format, so reads must follow the order of the bytes. The
 * first failure is passed straight up and the cursor stays where it stopped, so a cursor that has
 * failed can't be used to resume.
 */
#include "messages.h"

#include <cstring>

#include "utf8.h"

namespace tarnwick::protocol {

namespace {

std::unexpected<ProtocolError> truncated() { return invalid_payload(kTruncatedText); }

// Takes one raw byte, with no continuation bit, so values of 0x80 and above fit in a single byte
// here, unlike in a LEB128 field.
Result<std::uint8_t> read_u8(ByteCursor& c) {
    if (c.pos == c.end) return truncated();
    return *c.pos++;
}

// x and y are LEB128 limited to 16 bits and z is a raw byte, so a position takes from 3 to 7
// bytes. The width limit is what makes the narrowing casts lossless.
Result<WirePosition> read_position(ByteCursor& c) {
    auto x = read_leb128(c, 16);
    if (!x) return std::unexpected(x.error());
    auto y = read_leb128(c, 16);
    if (!y) return std::unexpected(y.error());
    auto z = read_u8(c);
    if (!z) return std::unexpected(z.error());
    return WirePosition{static_cast<std::uint16_t>(*x), static_cast<std::uint16_t>(*y), *z};
}

// `values` is a count, not the highest value: with 7, the numbers 0 to 6 pass and 7 is refused.
Result<std::uint32_t> read_enum(ByteCursor& c, std::uint32_t values) {
    auto v = read_leb128(c, 32);
    if (!v) return std::unexpected(v.error());
    if (*v >= values) return invalid_payload(kInvalidValueText);
    return static_cast<std::uint32_t>(*v);
}

// Field kinds of the server variants the client only checks and drops.
enum class Field : std::uint8_t { U8, U16, U32, U64, Str, Pos, Stacks, Enum6, Enum7, Enum8, OptU32, Pairs7 };

// Runs the same readers a real decode would use and throws the values away, so a dropped field
// still has to be well formed and the cursor lands exactly on the next field.
Result<void> skip_field(ByteCursor& c, Field f) {
    // Drops the value of a Result of whatever type and keeps its error, so that each case can
    // return a Result<void>.
    auto ok = [](auto&& r) -> Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    switch (f) {
        case Field::U8: return ok(read_u8(c));
        case Field::U16: return ok(read_leb128(c, 16));
        case Field::U32: return ok(read_leb128(c, 32));
        case Field::U64: return ok(read_leb128(c, 64));
        case Field::Str: return ok(read_wire_string(c));
        case Field::Pos: return ok(read_position(c));
        case Field::Enum6: return ok(read_enum(c, 6));
        case Field::Enum7: return ok(read_enum(c, 7));
        case Field::Enum8: return ok(read_enum(c, 8));
        // A presence byte comes first; 0 means nothing follows, 1 means a 32-bit LEB128 follows,
        // and other values are refused because the length of the field would be unknown.
        case Field::OptU32: {
            auto present = read_u8(c);
            if (!present) return std::unexpected(present.error());
            if (*present > 1) return invalid_payload(kBadOptionText);
            if (*present == 1) return ok(read_leb128(c, 32));
            return {};
        }
        // Seven pairs with no count in front, each a 16-bit LEB128 and then a raw byte.
        case Field::Pairs7:
            for (int i = 0; i < 7; ++i) {
                if (auto r = read_leb128(c, 16); !r) return std::unexpected(r.error());
                if (auto r = read_u8(c); !r) return std::unexpected(r.error());
            }
            return {};
        case Field::Stacks: {
            // Each element costs at least two bytes, so a lying count ends as truncated
            // input; nothing is stored, so nothing is reserved.
            auto count = read_leb128(c, 64);
            if (!count) return std::unexpected(count.error());
            for (std::uint64_t i = 0; i < *count; ++i) {
                if (auto r = read_position(c); !r) return std::unexpected(r.error());
                auto items = read_leb128(c, 64);
                if (!items) return std::unexpected(items.error());
                // Each item uses up at least one byte, so this loop is bounded by the input left
                // and not by the count.
                for (std::uint64_t j = 0; j < *items; ++j) {
                    if (auto r = read_leb128(c, 32); !r) return std::unexpected(r.error());
                }
            }
            return {};
        }
    }
    return {};
}

using F = Field;
// An initializer_list doesn't own its elements. The table below lives at namespace scope and so do
// the arrays behind it; a Shape built from a temporary list elsewhere would be left dangling. Rows
// are found by tag minus 2, so their order must follow the tags: tag 7 uses row 5, a single U32,
// and tag 15 uses the empty last row.
struct Shape {
    std::initializer_list<Field> fields;
};
// Tags 2..15.
const Shape kOtherShapes[] = {
    {{F::Pos, F::Stacks}},
    {{F::Stacks}},
    {{F::U32, F::Str, F::Str, F::Pos, F::Enum8, F::U8, F::U16}},
    {{F::U32, F::Pos, F::Pos, F::U16}},
    {{F::U32, F::Enum8}},
    {{F::U32}},
    {{F::U32, F::U8}},
    {{F::U32, F::U64, F::U64, F::U64, F::U32, F::U32, F::U32, F::U32, F::U32, F::U16, F::Pairs7}},
    {{F::OptU32}},
    {{F::Enum6, F::Str}},
    {{F::U32, F::Str, F::Str}},
    {{F::Pos, F::U8, F::Str}},
    {{F::Pos, F::U16}},
    {{}},
};

// Merges one lambda per message type into a single visitor. A type added to the ClientMessage
// variant without a lambda here stops std::visit from compiling.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for clang 16, which lacks aggregate deduction.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Emits seven bits at a time, lowest first, with the top bit set on each byte but the last. 300
// gives 0xAC 0x02: the low byte of 300 with its top bit set, then 300 >> 7 = 2. Zero still writes
// one byte.
void write_leb128(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// The width fixes both the number of bytes and the bits usable in the final one: 16 bits allow 3
// bytes with 2 bits in the last, 32 allow 5 with 4, and 64 allow 10 with 1. Zero padding within
// that length is accepted, so 0x80 0x00 reads as 0.
Result<std::uint64_t> read_leb128(ByteCursor& c, unsigned width_bits) {
    const unsigned max_bytes = (width_bits + 6) / 7;
    const unsigned last_bits = width_bits - 7 * (max_bytes - 1);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < max_bytes; ++i) {
        if (c.pos == c.end) return truncated();
        const std::uint8_t b = *c.pos++;
        if (i + 1 == max_bytes) {
            // One shift catches two errors in the last permitted byte: value bits beyond the
            // width, and a continuation bit asking for yet another byte. At width 16, a third byte
            // of 0x03 passes and 0x04 fails.
            if (b >> last_bits) return invalid_payload(kOverlongText);
            return value | (static_cast<std::uint64_t>(b) << (7 * i));
        }
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return value;
    }
    return value;  // not reached
}

Result<std::string> read_wire_string(ByteCursor& c) {
    auto len = read_leb128(c, 64);
    if (!len) return std::unexpected(len.error());
    // The 64-bit length is compared with the bytes left before it is used as an offset or a size,
    // so a huge length neither overflows the pointer nor causes an allocation.
    if (*len > c.left()) return truncated();
    if (!valid_utf8(c.pos, *len)) return invalid_payload(kBadUtf8Text);
    std::string s(reinterpret_cast<const char*>(c.pos), *len);
    c.pos += *len;
    return s;
}

// Same layout as a string, but the content isn't checked. The bytes are copied, so the result
// doesn't depend on the payload staying alive.
Result<Bytes> read_wire_bytes(ByteCursor& c) {
    auto len = read_leb128(c, 64);
    if (!len) return std::unexpected(len.error());
    if (*len > c.left()) return truncated();
    Bytes b(c.pos, c.pos + *len);
    c.pos += *len;
    return b;
}

void write_wire_bytes(Bytes& out, const void* data, std::size_t size) {
    write_leb128(out, size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Appends to `out` without clearing it, so whatever the caller has already put there stays in
// front.
void encode_client_message(const ClientMessage& message, Bytes& out) {
    std::visit(Overloaded{
                   [&](const HelloMessage& m) {
                       write_leb128(out, kClientHelloTag);
                       write_leb128(out, m.version);
                       write_wire_bytes(out, m.client_id.data(), m.client_id.size());
                       // The digest has a fixed 32 bytes, so it goes out without a length, unlike
                       // the strings on either side.
                       out.insert(out.end(), m.map_digest.begin(), m.map_digest.end());
                       write_wire_bytes(out, m.ticket.data(), m.ticket.size());
                   },
                   [&](const PingMessage& m) {
                       write_leb128(out, kClientPingTag);
                       write_leb128(out, m.counter);
                   },
                   [&](const LogoutMessage&) { write_leb128(out, kClientLogoutTag); },
                   [&](const InputMessage& m) {
                       write_leb128(out, kClientInputTag);
                       // Each step is one two's complement byte, not LEB128: -1 becomes 0xFF.
                       out.push_back(static_cast<std::uint8_t>(m.dx));
                       out.push_back(static_cast<std::uint8_t>(m.dy));
                   },
                   [&](const CommandMessage& m) {
                       write_leb128(out, kClientCommandTag);
                       write_wire_bytes(out, m.payload.data(), m.payload.size());
                   },
               },
               message);
}

// Reads one message and leaves the cursor just past it; bytes that remain are not an error here,
// so a caller that expects a single message has to look at left() itself.
Result<ServerMessage> decode_server_message(ByteCursor& c) {
    auto tag = read_leb128(c, 32);
    if (!tag) return std::unexpected(tag.error());
    switch (*tag) {
        case kServerWelcomeTag: {
            auto id = read_leb128(c, 32);
            if (!id) return std::unexpected(id.error());
            auto second = read_leb128(c, 64);
            if (!second) return std::unexpected(second.error());
            auto third = read_leb128(c, 16);
            if (!third) return std::unexpected(third.error());
            return WelcomeMessage{static_cast<std::uint32_t>(*id), *second,
                                  static_cast<std::uint16_t>(*third)};
        }
        case kServerClosedTag: {
            auto reason = read_enum(c, kServerClosedReasons);
            if (!reason) return std::unexpected(reason.error());
            auto text = read_wire_string(c);
            if (!text) return std::unexpected(text.error());
            return ClosedMessage{*reason, std::move(*text)};
        }
        case kServerPongTag: {
            auto counter = read_leb128(c, 32);
            if (!counter) return std::unexpected(counter.error());
            return PongMessage{static_cast<std::uint32_t>(*counter)};
        }
        case kServerStateTag: {
            auto frame = read_wire_bytes(c);
            if (!frame) return std::unexpected(frame.error());
            return StateMessage{std::move(*frame)};
        }
        default:
            break;
    }
    // Must come before the table lookup. The switch has already handled 0, 1, 16 and 17, so after
    // this check the tag is 2 to 15 and the index stays within 0 to 13.
    if (*tag > kServerStateTag) return invalid_payload(kInvalidValueText);
    for (Field f : kOtherShapes[*tag - 2].fields) {
        if (auto r = skip_field(c, f); !r) return std::unexpected(r.error());
    }
    return OtherServerMessage{static_cast<std::uint32_t>(*tag)};
}

}  // namespace tarnwick::protocol
