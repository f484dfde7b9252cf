// The realm-state layer: state frames decoded and merged into a connection's world state,
// realm commands encoded, and the digest of a value's canonical JSON text.
#pragma once

#include <cstddef>

#include "error.h"
#include "json.hpp"
#include "messages.h"
#include "sha256.h"

namespace tarnwick::protocol {

// A format-0 frame must be shorter than this.
inline constexpr std::size_t kStateFrameLimit = 4194306;
inline constexpr std::size_t kMaxInflatedState = 4194304;
inline constexpr std::size_t kMaxCommandPayload = 1536;

// One state frame (format byte, then MessagePack or raw DEFLATE of MessagePack) to its delta.
Result<JsonValue> decode_state_frame(ByteView frame);

// Merges `delta` (an object) into `state` and returns the copy handed to the scripts, which
// always carries "events" and "tiles" as arrays; `state` never keeps them. A failure leaves
// `state` as it was.
Result<JsonValue> apply_state_delta(JsonValue& state, JsonValue delta);

// RFC 7396 merge patch; the patch's subtrees are moved into the target.
void merge_patch(JsonValue& target, JsonValue patch);

Result<Bytes> encode_command_payload(const JsonValue& command);

// SHA-256 of the canonical compact JSON text, streamed without building the text.
Digest json_digest(const JsonValue& value);

// A deep copy whose objects list their keys in ascending byte order.
JsonValue canonical_value(const JsonValue& value);

}  // namespace tarnwick::protocol
