// The server's side of the world protocol, for loopback servers in tests: server messages
// encoded, client messages decoded, state frames written.
#pragma once

#include "messages.h"

namespace tarnwick::testing {

using protocol::Bytes;
using protocol::ByteView;

void encode_server_message(const protocol::ServerMessage& message, Bytes& out);
// A whole frame (length prefix included) holding one server message.
Bytes server_frame(const protocol::ServerMessage& message);

protocol::Result<protocol::ClientMessage> decode_client_message(protocol::ByteCursor& cursor);

}  // namespace tarnwick::testing
