// parse -> write -> parse gives the same value, and writing it again the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::protocol;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = parse_json(text);
    if (!first) return 0;
    const std::string written = write_json(*first);
    auto second = parse_json(written);
    if (!second || !(*second == *first) || write_json(*second) != written) std::abort();
    // The narrower options only ever refuse more.
    auto narrow = parse_json(text, {.max_depth = 64, .refuse_repeated_keys = true});
    if (narrow && !(*narrow == *first)) std::abort();
    return 0;
}
