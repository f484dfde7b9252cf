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
    auto [events, received] = make_channel<JsonValue>();
    WorldIncoming in(std::move(events));
    const auto now = std::chrono::steady_clock::now();
    in.pending = PendingPing{1, now};
    auto check_events = [&received] {
        while (auto e = received.try_recv()) {
            const JsonValue* type = e->find("type");
            if (!type || !type->is_string() || *type->get_string() != "world") std::abort();
            if (const JsonValue* s = e->find("state")) {
                if (!s->find("events") || !s->find("tiles")) std::abort();
            }
        }
    };
    while (!rest.empty()) {
        const std::size_t n = std::min(chunk, rest.size());
        const bool end = in.on_bytes(rest.first(n), now).has_value();
        check_events();
        if (end) return 0;
        rest = rest.subspan(n);
        chunk = chunk * 5 % 113 + 1;
        if (in.state().value.find("events") || in.state().value.find("tiles")) std::abort();
    }
    return 0;
}
