// Links in test fixtures, on Linux and Windows alike.
#pragma once

#include <filesystem>

namespace tarnwick::testing {

// A link at `link` to a file or folder: a symbolic link, or for a folder on Windows a
// junction when no symbolic link can be made (they need a privilege there). False where the
// system makes neither.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace tarnwick::testing
