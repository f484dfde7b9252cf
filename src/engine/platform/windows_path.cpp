/*
 * Rewrites Windows path text between the plain and the extended-length form without asking the
 * file system anything. extended_length_path copies a drive or share root to the output, then
 * walks the remaining names with name_at, which advances a position the caller holds, and joins
 * those left once "." and ".." are resolved. plain_path cuts the prefix off again. Both return
 * text they don't convert unchanged.
 */
#include "engine/platform/windows_path.hpp"

#include <vector>

namespace tarnwick {

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kExtendedShare = L"\\\\?\\UNC\\";

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The name that starts at `pos` and the position after the separator that ends it.
std::wstring_view name_at(std::wstring_view path, std::size_t& pos) {
    std::size_t end = pos;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring_view name = path.substr(pos, end - pos);
    // Steps past one separator only, so a doubled separator yields an empty name, which the caller
    // skips.
    pos = end < path.size() ? end + 1 : end;
    return name;
}

}  // namespace

std::wstring extended_length_path(std::wstring_view path) {
    const std::wstring given(path);
    // Also guards the fixed indexes below: path[0] to path[3] exist because at least 248
    // characters remain.
    if (path.size() < kShortPathLimit) return given;
    std::wstring out;
    std::size_t pos = 0;
    if (is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
        out = std::wstring(kExtended) + path[0] + L':';
        pos = 3;
    } else if (is_separator(path[0]) && is_separator(path[1])) {
        // "\\.\" and "\\?\" already go to the file system as written.
        if ((path[2] == L'.' || path[2] == L'?') && is_separator(path[3])) return given;
        pos = 2;
        const std::wstring_view server = name_at(path, pos);
        const std::wstring_view share = name_at(path, pos);
        if (server.empty() || share.empty()) return given;
        out = std::wstring(kExtendedShare) + std::wstring(server) + L'\\' + std::wstring(share);
    } else {
        return given;
    }
    // As lexically_normal: a path whose last name is empty, "." or ".." names a folder and
    // keeps a separator at its end.
    std::vector<std::wstring_view> names;
    bool ends_in_folder = true;
    while (pos < path.size()) {
        const std::wstring_view name = name_at(path, pos);
        ends_in_folder = name.empty() || name == L"." || name == L".." || is_separator(path[pos - 1]);
        if (name == L"..") {
            // At the root ".." is dropped; server and share can't be popped, being already in
            // `out`.
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
    }
    for (const std::wstring_view name : names) out += L'\\' + std::wstring(name);
    // "C:\a\.." leaves no names and becomes "\\?\C:\"; without the separator the root would read
    // "\\?\C:".
    if (names.empty() || ends_in_folder) out += L'\\';
    return out;
}

std::wstring plain_path(std::wstring_view path) {
    if (path.starts_with(kExtendedShare)) return L"\\\\" + std::wstring(path.substr(kExtendedShare.size()));
    // Without the prefix `rest` is empty, so the drive test fails and the path returns as given.
    const std::wstring_view rest = path.substr(path.starts_with(kExtended) ? kExtended.size() : path.size());
    if (rest.size() >= 3 && is_drive_letter(rest[0]) && rest[1] == L':' && rest[2] == L'\\') return std::wstring(rest);
    return std::wstring(path);
}

}  // namespace tarnwick
