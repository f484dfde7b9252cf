// The JSON reader, then the atlas check against a fixed 1024 x 480 image: only exact
// non-negative integers pass.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/assets.hpp"

// Puts the same question to check_atlas_size and to a comparison worked out here from the parsed
// fields, and aborts when the two answers disagree or a refusal carries another text than
// kAtlasMismatchMessage.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    auto index = protocol::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!index) return 0;
    auto r = check_atlas_size(*index, 1024, 480);
    const JsonValue* atlas = index->find("atlas");
    const JsonValue* w = atlas ? atlas->find("width") : nullptr;
    const JsonValue* h = atlas ? atlas->find("height") : nullptr;
    // The kind tests come first because get_uint64 is dereferenced right after them; a width given
    // as the string "1024" stops there.
    const bool exact = w && h && w->kind() == JsonKind::Uint && h->kind() == JsonKind::Uint &&
                       *w->get_uint64() == 1024 && *h->get_uint64() == 480;
    if (r.has_value() != exact) std::abort();
    if (!r && r.error().text != kAtlasMismatchMessage) std::abort();
    return 0;
}
