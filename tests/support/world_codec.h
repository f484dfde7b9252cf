// The server's side of the world protocol, for loopback servers in tests: server messages
// encoded, client messages decoded, state frames written.
#pragma once

#include <cstdint>

#include "json.hpp"
#include "messages.h"

namespace tarnwick::testing {

using protocol::Bytes;
using protocol::ByteView;

void encode_server_message(const protocol::ServerMessage& message, Bytes& out);
// A whole frame (length prefix included) holding one server message.
Bytes server_frame(const protocol::ServerMessage& message);

protocol::Result<protocol::ClientMessage> decode_client_message(protocol::ByteCursor& cursor);

// Raw DEFLATE (no zlib header).
Bytes deflate_raw(ByteView bytes);
// A state frame holding `delta`: format 0 (MessagePack) or 1 (raw DEFLATE of MessagePack).
Bytes state_frame(const protocol::JsonValue& delta, int format);

// The merge patch that turns `from` into `to`: changed members, removed keys as null; arrays
// and scalars are replaced whole.
protocol::JsonValue merge_diff(const protocol::JsonValue& from, const protocol::JsonValue& to);

// A hostile server's delta: a new top-level key "swell<index>" holding 18,000 strings of 200
// characters, about 3.6 MB of MessagePack and 52 KB once deflated, inside every frame limit.
protocol::JsonValue swelling_delta(int index);

// A flooding server's delta: `events` creature_moved events numbered from `first_event` (a
// creature of the delta's own stepping one tile east, ids in the order sent) and `tiles`
// changed ground tiles; nothing else changes.
protocol::JsonValue flooding_delta(std::int64_t first_event, int events, int tiles);

}  // namespace tarnwick::testing
