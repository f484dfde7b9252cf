// The server's side of the world protocol, for loopback servers in tests: server messages
// encoded, client messages decoded, state frames written.
#pragma once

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

}  // namespace tarnwick::testing
