// How Windows' wide calls are handed a path: past MAX_PATH only the extended-length form
// ("\\?\") reaches the file system, and what the system hands back in that form reads the
// same in the plain one. Text work only, built on every system so that its rules are tested
// on each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// From this length on a path needs the extended-length form: MAX_PATH less the 12 characters
// CreateDirectoryW keeps for a short name.
inline constexpr std::size_t kShortPathLimit = 260 - 12;

// A shorter path, a relative one ("a\b", "C:a", "\a") and a device or extended-length one
// ("\\.\", "\\?\") as given; past the limit an absolute drive path as "\\?\C:\..." and a
// share's as "\\?\UNC\server\share\...", with back slashes only and no "." or ".." parts,
// which that form would take as names.
std::wstring extended_length_path(std::wstring_view path);

// The plain form of an extended-length drive or share path ("\\?\C:\a" as "C:\a",
// "\\?\UNC\server\share" as "\\server\share"); any other path as given.
std::wstring plain_path(std::wstring_view path);

}  // namespace tarnwick
