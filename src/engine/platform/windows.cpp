// The platform layer on Windows: UTF-16 at every system call, UTF-8 everywhere else.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
// kernel32's K32 calls, not psapi.dll's
#define PSAPI_VERSION 2
#include <psapi.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/platform/file_calls.hpp"
#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/platform/socket_calls.hpp"
#include "engine/platform/sockets.hpp"
#include "engine/platform/utf16.hpp"
#include "engine/platform/windows_path.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

// ---- paths and errors ----

namespace {

// Every wide text goes through the one converter pair (engine/platform/utf16.hpp).
std::wstring wide(std::string_view text) {
    const std::u16string units = utf16_from_utf8(text);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view text) { return utf8_from_utf16(std::u16string(text.begin(), text.end())); }

// The path as the wide calls take it (engine/platform/windows_path.hpp).
std::wstring sys(const fs::path& path) { return extended_length_path(path.native()); }

// The text of a wide call that writes it into a buffer and answers its length when it fits,
// else the size it needs: the buffer grows until it fits. nullopt when the call answers 0,
// its error left for GetLastError.
template <class Call>
std::optional<std::wstring> sized_text(Call call) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const auto n = static_cast<std::size_t>(call(out.data(), static_cast<DWORD>(out.size())));
        if (n == 0) return std::nullopt;
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(std::max(n, out.size() + 1));
    }
}

std::optional<std::wstring> full_path_name(const std::wstring& path) {
    return sized_text([&](wchar_t* buf, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buf, nullptr); });
}

}  // namespace

fs::path path_from_utf8(std::string_view text) { return fs::path(wide(text)); }

std::string path_to_utf8(const fs::path& path) { return narrow(path.native()); }

int last_file_error() { return static_cast<int>(::GetLastError()); }
void set_last_file_error(int code) { ::SetLastError(static_cast<DWORD>(code)); }

std::string system_error_text(int code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text) return "erro " + std::to_string(static_cast<unsigned long>(code));
    std::wstring_view w(text, n);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
        w.remove_suffix(1);
    std::string out = narrow(w);
    ::LocalFree(text);
    return out;
}

bool is_missing_error(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
bool is_exists_error(int code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }
bool is_busy_error(int code) { return code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION; }
int not_a_folder_error() { return ERROR_DIRECTORY; }
// ERROR_DIRECTORY_NOT_SUPPORTED, which older headers lack.
int a_folder_error() { return 336; }

// ---- files ----

namespace {

HANDLE as_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle as_file(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t nanoseconds(FILETIME t) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<std::int64_t>(ticks) * 100;
}

// A name surrogate (a symbolic link or a junction) leads elsewhere: it counts as a link.
// Other reparse points (cloud placeholders, deduplicated files) are what they hold.
FileKind kind_of(DWORD attributes, DWORD reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag)) return FileKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::File;
}

int info_of_handle(HANDLE h, FileInfo* out) {
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return -1;
        *out = FileInfo{FileKind::Other, 0, 0};
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return -1;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return -1;
    out->kind = kind_of(info.dwFileAttributes, tag.ReparseTag);
    out->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out->modified_ns = nanoseconds(info.ftLastWriteTime);
    return 0;
}

}  // namespace

namespace file_calls {

int info(const fs::path& path, FileInfo* out) {
    // The item itself, also when it is a folder or a reparse point.
    HANDLE h = ::CreateFileW(sys(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const int rc = info_of_handle(h, out);
    const DWORD saved = ::GetLastError();
    ::CloseHandle(h);
    ::SetLastError(saved);
    return rc;
}

namespace {

bool is_link(const fs::path& path) {
    FileInfo found;
    return info(path, &found) == 0 && found.kind == FileKind::Link;
}

}  // namespace

FileHandle open(const fs::path& path, OpenMode mode) {
    DWORD access = GENERIC_WRITE;
    DWORD disposition = CREATE_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    switch (mode) {
        case OpenMode::Read:
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            break;
        case OpenMode::ReadThroughLinks:
            // A folder opens too, so that it is told apart; a busy named pipe fails at once.
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            flags = FILE_FLAG_BACKUP_SEMANTICS;
            break;
        case OpenMode::Replace: break;
        // The user's own folders keep others out already.
        case OpenMode::CreateNew:
        case OpenMode::CreateNewPrivate: disposition = CREATE_NEW; break;
        case OpenMode::Lock:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
    }
    // A link is refused rather than followed or replaced, as O_NOFOLLOW does.
    if (disposition != CREATE_NEW && mode != OpenMode::ReadThroughLinks && is_link(path)) {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return kNoFile;
    }
    HANDLE h = ::CreateFileW(sys(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    return as_file(h);
}

long write(FileHandle file, const void* data, std::size_t size) {
    DWORD done = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::WriteFile(as_handle(file), data, n, &done, nullptr)) return -1;
    return static_cast<long>(done);
}

int sync(FileHandle file) { return ::FlushFileBuffers(as_handle(file)) ? 0 : -1; }
int close(FileHandle file) { return ::CloseHandle(as_handle(file)) ? 0 : -1; }
// Windows files carry no executable flag.
int set_executable(FileHandle, bool) { return 0; }

int rename(const fs::path& from, const fs::path& to) {
    // A folder moves only to a free name; a file replaces its target in one step, on disk when
    // the call returns.
    const DWORD attributes = ::GetFileAttributesW(sys(from).c_str());
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        flags |= MOVEFILE_REPLACE_EXISTING;
    return ::MoveFileExW(sys(from).c_str(), sys(to).c_str(), flags) ? 0 : -1;
}

int remove_file(const fs::path& path) {
    if (::DeleteFileW(sys(path).c_str())) return 0;
    // A junction or a folder link is removed as the folder it stands for, not followed.
    const DWORD saved = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(sys(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return ::RemoveDirectoryW(sys(path).c_str()) ? 0 : -1;
    }
    ::SetLastError(saved);
    return -1;
}

int remove_folder(const fs::path& path) { return ::RemoveDirectoryW(sys(path).c_str()) ? 0 : -1; }
int make_folder(const fs::path& path) { return ::CreateDirectoryW(sys(path).c_str(), nullptr) ? 0 : -1; }

int clear_read_only(const fs::path& path) {
    const std::wstring name = sys(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    // Setting attributes through a link could reach the item it leads to.
    if (!(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
    const DWORD rest = attributes & kSettable;
    return ::SetFileAttributesW(name.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL) ? 0 : -1;
}

int try_lock(FileHandle file) {
    OVERLAPPED at{};
    return ::LockFileEx(as_handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                        &at)
               ? 0
               : -1;
}

// A rename with MOVEFILE_WRITE_THROUGH is on disk when it returns.
int sync_folder(const fs::path&) { return 0; }

int final_path(const fs::path& path, fs::path* out) {
    HANDLE h = ::CreateFileW(sys(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const std::optional<std::wstring> final = sized_text([h](wchar_t* buf, DWORD size) {
        return ::GetFinalPathNameByHandleW(h, buf, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    const DWORD saved = ::GetLastError();
    ::CloseHandle(h);
    if (!final) {
        ::SetLastError(saved);
        return -1;
    }
    // The answer is in the extended-length form; for a path given in the plain one it is
    // plain again when the system reads that as the same path.
    std::wstring plain = plain_path(*final);
    if (path.native().starts_with(L"\\\\?\\") || full_path_name(plain) != plain) plain = *final;
    *out = fs::path(plain);
    return 0;
}

fs::path absolute_folder(const fs::path& folder) {
    const std::wstring& given = folder.native();
    // "\\?\" hands the rest to the file system as written: there is nothing to resolve.
    if (given.starts_with(L"\\\\?\\")) return folder;
    std::optional<std::wstring> full = full_path_name(given.empty() ? std::wstring(L".") : given);
    if (!full) return folder;
    // "link\" names what the link leads to, while every path joined onto it meets the link;
    // a drive's root ("C:\") keeps its separator.
    while (full->size() > 3 && full->back() == L'\\') full->pop_back();
    return fs::path(*full);
}

}  // namespace file_calls

long read_file(FileHandle file, void* data, std::size_t size) {
    DWORD done = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(as_handle(file), data, n, &done, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return -1;
    }
    return static_cast<long>(done);
}

int handle_info(FileHandle file, FileInfo* out) { return info_of_handle(as_handle(file), out); }

std::optional<std::vector<fs::path>> folder_items(const fs::path& folder) {
    std::vector<fs::path> items;
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileExW(sys(folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                  nullptr, 0);
    // A folder always holds "." and "..": nothing found means it could not be read.
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") items.push_back(folder / std::wstring(name));
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return items;
}

void start_write_back(FileHandle, std::uint64_t, std::uint64_t) {}

// ---- process ----

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const std::wstring key = wide(name);
        const std::optional<std::wstring> value = sized_text([&key](wchar_t* buf, DWORD size) {
            ::SetLastError(NO_ERROR);  // an empty value answers 0 too, without an error
            return ::GetEnvironmentVariableW(key.c_str(), buf, size);
        });
        if (value) return narrow(*value);  // a lone surrogate stays one, as POSIX hands over its bytes
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    };
}

std::vector<std::string> command_line_words(const std::wstring& line) {
    std::vector<std::string> words;
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(line.c_str(), &count);
    if (!list) return words;
    for (int i = 0; i < count; ++i) words.push_back(narrow(list[i]));
    ::LocalFree(list);
    return words;
}

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> words = command_line_words(::GetCommandLineW());
    if (!words.empty()) words.erase(words.begin());
    return words;
}

std::optional<fs::path> executable_path() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        // The buffer grows until the whole path fits: long paths pass MAX_PATH.
        for (DWORD size = MAX_PATH; size <= 32768 * 2; size *= 2) {
            std::wstring buf(size, L'\0');
            const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), size);
            if (n == 0) return std::nullopt;
            if (n < size) {
                buf.resize(n);
                if (buf.starts_with(L"\\\\?\\")) buf.erase(0, 4);
                return fs::path(buf);
            }
        }
        return std::nullopt;
    }();
    return path;
}

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds white space, a
// quote or nothing; back slashes doubled only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') line.append(slashes * 2 + 1, L'\\');
        else line.append(slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring windows_command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        append_quoted(line, wide(argv[i]));
    }
    return line;
}

std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return make_error("programa vazio");
    std::wstring line = windows_command_line(argv);

    // Only the standard streams are handed down, whatever else is inheritable.
    HANDLE streams[3];
    std::size_t count = 0;
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = ::GetStdHandle(which);
        if (!h || h == INVALID_HANDLE_VALUE) continue;
        if (std::find(streams, streams + count, h) != streams + count) continue;
        if (!::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
        streams[count++] = h;
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // operator new's storage is aligned for any object the list holds.
    const auto storage = std::make_unique_for_overwrite<char[]>(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return make_error(system_error_text(static_cast<int>(::GetLastError())));
    struct Release {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~Release() { ::DeleteProcThreadAttributeList(a); }
    } release{attributes};
    if (count > 0 && !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams,
                                                  count * sizeof(HANDLE), nullptr, nullptr))
        return make_error(system_error_text(static_cast<int>(::GetLastError())));

    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.lpAttributeList = attributes;
    if (count > 0) {
        start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        start.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        start.StartupInfo.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        start.StartupInfo.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    // Without an application name the system looks for the program in the executable's and the
    // working folder first.
    const fs::path program = path_from_utf8(argv[0]);
    const std::wstring application = program.is_absolute() ? sys(program) : std::wstring();
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, count > 0 ? TRUE : FALSE,
                          EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &start.StartupInfo, &started))
        return make_error(system_error_text(static_cast<int>(::GetLastError())));
    // Nothing waits for it: the handles go at once.
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return {};
}

std::vector<std::string> open_url_command(const std::string& url, const fs::path& system_folder) {
    fs::path folder = system_folder;
    if (folder.empty()) {
        const std::optional<std::wstring> found =
            sized_text([](wchar_t* buf, DWORD size) { return ::GetSystemDirectoryW(buf, size); });
        if (!found) return {};
        folder = *found;
    }
    return {path_to_utf8(folder / L"rundll32.exe"), "url.dll,FileProtocolHandler", url};
}

std::expected<void, Error> open_url(const std::string& url) {
    const std::vector<std::string> command = open_url_command(url);
    if (command.empty()) return make_error(system_error_text(static_cast<int>(::GetLastError())));
    return spawn_detached(command);
}

void write_standard_error(std::string_view bytes) {
    HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD done = 0;
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!::WriteFile(h, bytes.data(), n, &done, nullptr) || done == 0) break;
        bytes.remove_prefix(done);
    }
}

namespace {

void (*g_on_quit)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (g_on_quit) g_on_quit();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process when this returns: wait here while the main loop
            // saves and exits (the system's own limit still holds).
            if (g_on_quit) g_on_quit();
            ::Sleep(INFINITE);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void prepare_process(void (*on_quit)()) {
    // Texts are UTF-8 bytes; the console shows them as such. A write to a closed socket is an
    // error value here by nature.
    ::SetConsoleOutputCP(CP_UTF8);
    g_on_quit = on_quit;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void exit_process(int status) { ::ExitProcess(static_cast<UINT>(status)); }

void name_this_thread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set) set(::GetCurrentThread(), wide(name).c_str());
}

ProcessMemory process_memory() {
    ProcessMemory m;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        m.resident_bytes = counters.WorkingSetSize;
    }
    // The C runtime's own heap, block by block.
    _HEAPINFO entry{};
    std::uint64_t used = 0, free = 0;
    int status;
    while ((status = ::_heapwalk(&entry)) == _HEAPOK) {
        (entry._useflag == _USEDENTRY ? used : free) += entry._size;
    }
    if (status == _HEAPEND || status == _HEAPEMPTY) {
        m.heap_in_use = used;
        m.heap_held = used + free;
    }
    return m;
}

// ---- sockets ----

namespace {

SOCKET as_socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

int last_socket_error() { return ::WSAGetLastError(); }

bool is_retry_error(int code) { return code == WSAEWOULDBLOCK || code == WSAEINTR; }

namespace socket_calls {

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::expected<void, std::string> lookup(const std::string& host, SocketAddress& out) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int rc = ::GetAddrInfoW(wide(host).c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        switch (rc) {
            case WSAHOST_NOT_FOUND:
            case WSANO_DATA: return std::unexpected(kNameUnknown);
            case WSATRY_AGAIN: return std::unexpected(kNameTryAgain);
            default: return std::unexpected(std::string(kNameFailed) + " (" + std::to_string(rc) + ")");
        }
    }
    std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> owned(found, &::FreeAddrInfoW);
    if (found && found->ai_addrlen <= sizeof(sockaddr_storage)) {
        std::memcpy(out.storage, found->ai_addr, found->ai_addrlen);
        out.length = static_cast<unsigned>(found->ai_addrlen);
    }
    return {};
}

Ending ending_of(int code) {
    switch (code) {
        case WSAECONNREFUSED: return Ending::Refused;
        case WSAECONNRESET: return Ending::Reset;
        case WSAETIMEDOUT: return Ending::TimedOut;
        case WSAESHUTDOWN:
        case WSAECONNABORTED: return Ending::Closed;
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH: return Ending::Unreachable;
        case WSAENETDOWN: return Ending::NetworkDown;
        case WSAEADDRNOTAVAIL: return Ending::AddressUnavailable;
        case WSAEACCES: return Ending::Blocked;
        default: return Ending::Other;
    }
}

void close(std::intptr_t handle) { ::closesocket(static_cast<SOCKET>(handle)); }

}  // namespace socket_calls

namespace {

// select, not WSAPoll: WSAPoll of older Windows 10 never reports a refused connect.
bool wait_socket(SOCKET s, bool for_write, bool connecting, std::chrono::steady_clock::duration limit) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    if (us <= 0) return false;
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval tv{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
    const int r = ::select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr,
                           connecting ? &failed : nullptr, &tv);
    return r != 0;  // an error is reported by the next call
}

}  // namespace

bool Socket::wait(bool for_write, std::chrono::steady_clock::duration limit) const {
    return wait_socket(as_socket(handle_), for_write, false, limit);
}

std::expected<Socket, int> Socket::connect(const SocketAddress& address, std::chrono::milliseconds limit) {
    socket_calls::start();
    sockaddr_storage storage{};
    std::memcpy(&storage, address.storage, sizeof storage);
    const SOCKET s = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return std::unexpected(::WSAGetLastError());
    Socket sock(static_cast<std::intptr_t>(s));
    u_long non_blocking = 1;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return std::unexpected(::WSAGetLastError());
    if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), static_cast<int>(address.length)) == 0) return sock;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(::WSAGetLastError());
    if (!wait_socket(s, true, true, limit)) return std::unexpected(WSAETIMEDOUT);
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) err = ::WSAGetLastError();
    if (err != 0) return std::unexpected(err);
    return sock;
}

void Socket::set_no_delay() {
    const BOOL one = TRUE;
    (void)::setsockopt(as_socket(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

}  // namespace tarnwick
