// Feeds the input, in chunks whose sizes come from the input, through the world connection's
// incoming path: every event is a world event, and a closing text ends the stream.
#include <cstdint>
#include <cstdlib>

#include "engine/world_net.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t chunk = 1 + data[0] % 64;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    WorldIncoming in;
    const auto now = std::chrono::steady_clock::now();
    in.pending = PendingPing{1, now};
    const WorldIncoming::Emit emit = [](JsonValue e) {
        const JsonValue* type = e.find("type");
        if (!type || !type->is_string() || *type->get_string() != "world") std::abort();
        if (const JsonValue* s = e.find("state")) {
            if (!s->find("events") || !s->find("tiles")) std::abort();
        }
        return true;
    };
    while (!rest.empty()) {
        const std::size_t n = std::min(chunk, rest.size());
        if (in.on_bytes(rest.first(n), emit, now)) return 0;
        rest = rest.subspan(n);
        chunk = chunk * 5 % 113 + 1;
        if (in.state().find("events") || in.state().find("tiles")) std::abort();
    }
    return 0;
}
