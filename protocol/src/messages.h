// World messages: the binary encoding of client and server messages inside one frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error.h"

namespace tarnwick::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct WirePosition {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t z = 0;
    bool operator==(const WirePosition&) const = default;
};

struct TileStack {
    WirePosition position;
    std::vector<std::uint32_t> items;
    bool operator==(const TileStack&) const = default;
};

// Client to server.
struct HelloMessage {
    std::uint16_t version = 0;
    std::string client_id;
    std::array<std::uint8_t, 32> map_digest{};
    std::string ticket;
    bool operator==(const HelloMessage&) const = default;
};
struct PingMessage {
    std::uint32_t counter = 0;
    bool operator==(const PingMessage&) const = default;
};
struct LogoutMessage {
    bool operator==(const LogoutMessage&) const = default;
};
struct InputMessage {
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    bool operator==(const InputMessage&) const = default;
};
struct CommandMessage {
    Bytes payload;
    bool operator==(const CommandMessage&) const = default;
};

// The variants this client sends; tags 1 to 7 of the protocol are never sent by it.
using ClientMessage =
    std::variant<HelloMessage, PingMessage, LogoutMessage, InputMessage, CommandMessage>;

// Server to client.
struct WelcomeMessage {
    std::uint32_t player_id = 0;
    std::uint64_t second = 0;  // not used by the client
    std::uint16_t third = 0;   // not used by the client
    bool operator==(const WelcomeMessage&) const = default;
};
struct ClosedMessage {
    std::uint32_t reason = 0;  // 0..6
    std::string text;
    bool operator==(const ClosedMessage&) const = default;
};
struct PongMessage {
    std::uint32_t counter = 0;
    bool operator==(const PongMessage&) const = default;
};
struct StateMessage {
    Bytes frame;
    bool operator==(const StateMessage&) const = default;
};
// Tags 2 to 15: checked field by field to keep the stream in step, then dropped.
struct OtherServerMessage {
    std::uint32_t tag = 0;
    bool operator==(const OtherServerMessage&) const = default;
};

using ServerMessage = std::variant<WelcomeMessage, ClosedMessage, PongMessage, StateMessage,
                                   OtherServerMessage>;

inline constexpr std::uint32_t kClientHelloTag = 0;
inline constexpr std::uint32_t kClientPingTag = 8;
inline constexpr std::uint32_t kClientLogoutTag = 9;
inline constexpr std::uint32_t kClientInputTag = 10;
inline constexpr std::uint32_t kClientCommandTag = 11;

inline constexpr std::uint32_t kServerWelcomeTag = 0;
inline constexpr std::uint32_t kServerClosedTag = 1;
inline constexpr std::uint32_t kServerPongTag = 16;
inline constexpr std::uint32_t kServerStateTag = 17;
inline constexpr std::uint32_t kServerClosedReasons = 7;

// Decoder descriptions, shown after "payload inválido: ". The first two are the protocol's
// own wording, shared with the server; the player reads ours in Portuguese.
inline constexpr const char* kTruncatedText = "Hit the end of buffer, expected more data";
inline constexpr const char* kBadUtf8Text = "Tried to parse invalid utf-8";
inline constexpr const char* kOverlongText = "inteiro variável longo demais";
inline constexpr const char* kBadOptionText = "byte de presença nem 0 nem 1";
inline constexpr const char* kInvalidValueText = "valor fora do esperado";

// A read position inside one payload.
struct ByteCursor {
    const std::uint8_t* pos = nullptr;
    const std::uint8_t* end = nullptr;

    explicit ByteCursor(ByteView bytes) : pos(bytes.data()), end(bytes.data() + bytes.size()) {}
    std::size_t left() const { return static_cast<std::size_t>(end - pos); }
};

// Unsigned LEB128 of the world protocol.
void write_leb128(Bytes& out, std::uint64_t value);
// Reads a field of `width_bits` (16, 32 or 64); failures are InvalidPayload.
Result<std::uint64_t> read_leb128(ByteCursor& cursor, unsigned width_bits);

// Length-prefixed strings (UTF-8 checked) and byte strings.
Result<std::string> read_wire_string(ByteCursor& cursor);
Result<Bytes> read_wire_bytes(ByteCursor& cursor);
void write_wire_bytes(Bytes& out, const void* data, std::size_t size);

void encode_client_message(const ClientMessage& message, Bytes& out);
Result<ServerMessage> decode_server_message(ByteCursor& cursor);

}  // namespace tarnwick::protocol
