// check_manifest_path and resolve_entry_path: an accepted path always stays under the folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/update/manifest.hpp"

// Gives one input to both path functions and aborts when only one of them accepts it. An accepted
// path is then normalized and compared with the folder purely as text, so the folder need not
// exist.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path folder = "/nonexistent-tarnwick-fuzz/project";
    const bool valid = tarnwick::update::check_manifest_path(path).has_value();
    auto resolved = tarnwick::update::resolve_entry_path(folder, path);
    if (valid != resolved.has_value()) std::abort();
    if (!resolved) return 0;
    const std::filesystem::path normal = resolved->lexically_normal();
    auto rel = normal.lexically_relative(folder);
    // A result starting with ".." has climbed out: "a/../../x" under the folder would normalize to
    // its sibling "x" and give "../x".
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) std::abort();
    return 0;
}
