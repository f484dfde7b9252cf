// Paths in tests, on Linux and Windows alike: a scratch folder of a test's own, and paths
// shown with forward slashes for comparing with texts.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "engine/platform/files.hpp"

namespace tarnwick::testing {

// A new empty folder under the system's temporary folder, removed with everything in it.
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(const std::string& prefix = "tarnwick-test-") {
        std::random_device rd;
        do path = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
        while (!std::filesystem::create_directory(path));
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The path in UTF-8 with Windows' backslashes turned into slashes.
inline std::string slashed(const std::filesystem::path& path) {
    std::string s = path_to_utf8(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace tarnwick::testing
