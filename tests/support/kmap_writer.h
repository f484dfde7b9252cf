// Writes compiled map files for tests and benchmarks: a JsonValue (its "floors" list as tile
// chunks) or raw payload bytes, with header fields that can be overridden to build bad files.
#pragma once

#include <cstdint>
#include <optional>

#include "json.hpp"
#include "messages.h"

namespace tarnwick::testing {

using protocol::Bytes;
using protocol::ByteView;
using protocol::JsonValue;

struct KmapOptions {
    std::uint16_t version = 1;
    std::optional<std::uint32_t> size;             // header T; the payload's length by default
    std::optional<Bytes> deflated;                 // used instead of compressing the payload
    std::optional<std::size_t> flip_after_digest;  // flips bit 0 of this byte after the digest
};

// String table and root value; the root's "floors" array becomes tag 9 when every floor is an
// object whose "tiles" are objects with integer "x" and "y".
Bytes kmap_payload(const JsonValue& document);
Bytes kmap_file_from_payload(ByteView payload, const KmapOptions& options = {});
Bytes kmap_file(const JsonValue& document, const KmapOptions& options = {});

// Pieces for hand-built payloads.
void put_varint(Bytes& out, std::uint64_t v);
std::uint64_t zigzag(std::int64_t v);

}  // namespace tarnwick::testing
