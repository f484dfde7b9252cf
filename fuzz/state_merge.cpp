// Two state frames (the first two bytes give the first frame's length) decoded and merged
// into one world state: the state never keeps "events" or "tiles", every copy carries both as
// arrays, the kept size is the state's encoded size, and a failure leaves the state exactly as
// it was.
#include <cstdint>
#include <cstdlib>

#include "msgpack.h"
#include "state.h"

using namespace tarnwick::protocol;

namespace {

void step(WorldState& world, ByteView frame) {
    const JsonValue& state = world.value;
    const JsonValue before = state;
    auto delta = decode_state_frame(frame);
    if (!delta) {
        if (!(state == before)) std::abort();
        return;
    }
    const bool is_object = delta->is_object();
    auto copy = apply_state_delta(world, std::move(*delta));
    if (!copy) {
        if (is_object || !(state == before)) std::abort();
        return;
    }
    if (!state.is_object() || state.find("events") || state.find("tiles")) std::abort();
    if (world.encoded_size != msgpack_size(state)) std::abort();
    const JsonValue* events = copy->find("events");
    const JsonValue* tiles = copy->find("tiles");
    if (!events || !events->is_array() || !tiles || !tiles->is_array()) std::abort();
    (void)json_digest(*copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t first = data[0] | (static_cast<std::size_t>(data[1]) << 8);
    ByteView rest(data + 2, size - 2);
    first = std::min(first, rest.size());
    WorldState state;
    step(state, rest.first(first));
    step(state, rest.subspan(first));
    return 0;
}
