// MessagePack of JsonValues: one smallest byte form per value when writing; when reading, the
// families a JsonValue can hold, at most 1,023 containers deep.
#pragma once

#include "error.h"
#include "json.hpp"
#include "messages.h"

namespace tarnwick::protocol {

inline constexpr int kMaxMsgpackDepth = 1023;

inline constexpr const char* kMsgpackUnserializable = "valor não serializável";
inline constexpr const char* kMsgpackInvalid = "MessagePack inválido";
inline constexpr const char* kMsgpackTrailing = "bytes extras após o MessagePack";

Result<Bytes> encode_msgpack_value(const JsonValue& value);
// Appends to `out`; on failure `out` may hold a partial encoding.
Result<void> encode_msgpack_value(const JsonValue& value, Bytes& out);

// Bytes of the encoding, without writing it (a value the writer refuses counts what it wrote).
std::size_t msgpack_size(const JsonValue& value);
// Bytes of the header before a string of `bytes` bytes, and before an array or object of
// `entries` elements or members.
std::size_t msgpack_string_header_size(std::size_t bytes);
std::size_t msgpack_count_header_size(std::size_t entries);

// Decodes exactly one value from the start of `bytes`; bytes left after it are an error.
Result<JsonValue> decode_msgpack_value(ByteView bytes);

}  // namespace tarnwick::protocol
