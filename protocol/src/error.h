// The one error type of the protocol library and its value-or-error result.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace tarnwick::protocol {

struct FrameTooLarge {
    std::uint64_t length = 0;
    std::uint64_t limit = 0;
};
struct EmptyFrame {};
struct InvalidPayload {
    std::string text;
};
struct EncodeFailed {
    std::string text;
};
// Raised only with fixed texts of the library, never with payload bytes.
struct InvalidMessage {
    const char* text = "";
};

struct ProtocolError {
    std::variant<FrameTooLarge, EmptyFrame, InvalidPayload, EncodeFailed, InvalidMessage> kind;

    // The text shown to the player when a connection ends with this error.
    std::string text() const;

    template <class K>
    bool is() const { return std::holds_alternative<K>(kind); }
    template <class K>
    const K& as() const { return std::get<K>(kind); }

    bool operator==(const ProtocolError&) const = default;
};

inline bool operator==(const FrameTooLarge& a, const FrameTooLarge& b) {
    return a.length == b.length && a.limit == b.limit;
}
inline bool operator==(const EmptyFrame&, const EmptyFrame&) { return true; }
inline bool operator==(const InvalidPayload& a, const InvalidPayload& b) { return a.text == b.text; }
inline bool operator==(const EncodeFailed& a, const EncodeFailed& b) { return a.text == b.text; }
bool operator==(const InvalidMessage& a, const InvalidMessage& b);

template <class T>
using Result = std::expected<T, ProtocolError>;

// Built in place: GCC 12 at -O2 with the sanitizers takes the move of a finished ProtocolError
// into the unexpected for a read of the other alternatives' strings ("may be used uninitialized").
inline std::unexpected<ProtocolError> invalid_message(const char* text) {
    return std::unexpected<ProtocolError>(std::in_place, InvalidMessage{text});
}
inline std::unexpected<ProtocolError> invalid_payload(std::string text) {
    return std::unexpected<ProtocolError>(std::in_place, InvalidPayload{std::move(text)});
}

}  // namespace tarnwick::protocol
