// decode_manifest never crashes, and whatever it accepts keeps every path inside a folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto m = tarnwick::update::decode_manifest(bytes);
    if (!m) return 0;
    for (const auto& e : m->files) {
        if (e.size > tarnwick::update::kMaxEntrySize || e.sha256.size() != 64) std::abort();
        if (!tarnwick::update::check_manifest_path(e.path)) std::abort();
    }
    return 0;
}
