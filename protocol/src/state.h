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
// The most MessagePack a merged state may encode to: what one state frame can carry (format 0:
// the frame less its format byte; format 1: the inflated limit), so a server can always send
// its whole state to a new connection.
inline constexpr std::size_t kMaxStateEncoding = kStateFrameLimit - 2;
static_assert(kMaxStateEncoding == kMaxInflatedState);

// One state frame (format byte, then MessagePack or raw DEFLATE of MessagePack) to its delta.
Result<JsonValue> decode_state_frame(ByteView frame);

// A connection's merged state and the size of its MessagePack encoding, which merging keeps
// up to date without walking the whole state.
struct WorldState {
    JsonValue value;               // null until the first delta
    std::size_t encoded_size = 1;  // msgpack_size(value)
};

// What a delta brings for one hand-over only: its "events" and "tiles" arrays.
struct StateTransients {
    JsonArray events;
    JsonArray tiles;
};

// Merges `delta` (an object) into `state`, which never keeps "events" and "tiles": they come
// back apart. A delta after which the state would encode to more than kMaxStateEncoding bytes
// is refused. A failure leaves `state` as it was.
Result<StateTransients> merge_state_delta(WorldState& state, JsonValue delta);

// The value handed to the scripts: a copy of the state with "events" and "tiles".
JsonValue state_for_scripts(const WorldState& state, StateTransients transients);

// merge_state_delta, then state_for_scripts.
Result<JsonValue> apply_state_delta(WorldState& state, JsonValue delta);

// RFC 7396 merge patch; the patch's subtrees are moved into the target.
void merge_patch(JsonValue& target, JsonValue patch);

Result<Bytes> encode_command_payload(const JsonValue& command);

// SHA-256 of the canonical compact JSON text, streamed without building the text.
Digest json_digest(const JsonValue& value);

// A deep copy whose objects list their keys in ascending byte order.
JsonValue canonical_value(const JsonValue& value);

}  // namespace tarnwick::protocol
