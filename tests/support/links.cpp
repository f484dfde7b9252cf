/*
 * Makes a symbolic link and, on Windows, falls back to a junction when that fails for a folder.
 */
#include "support/links.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace tarnwick::testing {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A mount-point reparse point on a new empty folder: what "mklink /J" makes, with no privilege.
bool make_junction(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::path full = fs::absolute(target, ec).lexically_normal();
    // An existing item at link also gives false here, so the cleanup at the end removes only a
    // folder made by this call.
    if (ec || !fs::create_directory(link, ec)) return false;
    full.make_preferred();
    const std::wstring print = full.native();
    const std::wstring substitute = L"\\??\\" + print;
    // The mount-point layout of REPARSE_DATA_BUFFER, which MinGW's headers keep to the DDK:
    // tag, data length, reserved, then four offsets and lengths of the two names, then the names.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buf(8 + 8 + names, 0);
    auto put16 = [&buf](std::size_t at, std::size_t v) {
        const WORD w = static_cast<WORD>(v);
        std::memcpy(buf.data() + at, &w, 2);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buf.data(), &tag, 4);
    // The data length leaves out the first 8 bytes. For C:\t the names take (8 + 1 + 4 + 1) * 2 =
    // 28 bytes, so it is 36. Name lengths exclude the terminators, but the second offset, 18,
    // counts the first one.
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buf.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buf.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    // Backup semantics are needed to open a folder, and the reparse flag opens the item itself
    // instead of following it.
    HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool made = false;
    if (h != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                 &done, nullptr);
        ::CloseHandle(h);
    }
    // The handle, opened without sharing, is closed by now, so the leftover empty folder can be
    // removed.
    if (!made) fs::remove(link, ec);
    return made;
}
#endif

}  // namespace

bool make_link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    // A relative target is resolved from the link's folder, as the system will do; an absolute one
    // replaces the parent path in the join. A missing target counts as a file.
    const bool folder = fs::is_directory(link.parent_path() / target, ec);
    if (folder) fs::create_directory_symlink(target, link, ec);
    else fs::create_symlink(target, link, ec);
#ifdef _WIN32
    // A junction stores an absolute path, so it gets the joined path and not the bare target.
    if (ec && folder) return make_junction(link.parent_path() / target, link);
#endif
    return !ec;
}

}  // namespace tarnwick::testing
