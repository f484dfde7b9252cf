// The platform layer on POSIX systems (Linux).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <thread>

#include "engine/platform/file_calls.hpp"
#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/platform/socket_calls.hpp"
#include "engine/platform/sockets.hpp"

// POSIX leaves this declaration to the program; spawn_detached passes it on so the child gets the
// current environment.
extern char** environ;

namespace tarnwick {

namespace fs = std::filesystem;

// ---- paths and errors ----

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }
// The path's bytes come back as they are, neither converted nor checked for being UTF-8.
std::string path_to_utf8(const fs::path& path) { return path.native(); }

// errno is separate for each thread, and almost any later system call may overwrite it, so it has
// to be read right after the failure.
int last_file_error() { return errno; }
void set_last_file_error(int code) { errno = code; }

std::string system_error_text(int code) {
    char buf[256];
    // The returned pointer may be to a fixed text with buf left unwritten, so the result is what
    // counts. It is copied into the string before buf goes away.
    return ::strerror_r(code, buf, sizeof buf);  // GNU form: returns the text
}

bool is_missing_error(int code) { return code == ENOENT || code == ENOTDIR; }
bool is_exists_error(int code) { return code == EEXIST; }
// flock gives this for a lock held elsewhere, and a non-blocking open for a file under a
// conflicting lease.
bool is_busy_error(int code) { return code == EWOULDBLOCK; }
int not_a_folder_error() { return ENOTDIR; }
int a_folder_error() { return EISDIR; }

// ---- files ----

namespace {

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::File;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISLNK(mode)) return FileKind::Link;
    // FIFOs, sockets and devices end here, which is how read_regular_file comes to refuse them.
    return FileKind::Other;
}

FileInfo info_of(const struct stat& st) {
    // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become
    // 2000000005.
    return FileInfo{kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

namespace file_calls {

FileHandle open(const fs::path& path, OpenMode mode) {
    // O_NOFOLLOW makes the open fail when the last name is a link; links among the parent folders
    // are still followed. O_CLOEXEC keeps the descriptor out of programs started later.
    constexpr int kAlways = O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    switch (mode) {
        case OpenMode::Read: fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | kAlways); break;
        case OpenMode::ReadThroughLinks: fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); break;
        case OpenMode::Replace: fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kAlways, 0644); break;
        // O_EXCL makes the check and the creation one step, so of two processes racing for the
        // name only one succeeds. A dangling link at the path counts as something there.
        case OpenMode::CreateNew: fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kAlways, 0644); break;
        case OpenMode::CreateNewPrivate: fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kAlways, 0600); break;
        // No O_TRUNC: taking the lock leaves what the file holds alone.
        case OpenMode::Lock: fd = ::open(path.c_str(), O_RDWR | O_CREAT | kAlways, 0644); break;
    }
    return fd;
}

long write(FileHandle file, const void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(file), data, size);
        // Repeats only when a signal came before anything was written. A short count is returned
        // as it is, and write_all goes on from there.
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

int sync(FileHandle file) { return ::fsync(static_cast<int>(file)); }
// Not repeated after EINTR, unlike the other calls: Linux has released the descriptor by then, and
// a second close could hit a file just opened by another thread.
int close(FileHandle file) { return ::close(static_cast<int>(file)); }
int set_executable(FileHandle file, bool executable) {
    // Sets the whole mode, without the umask: a file made by CreateNewPrivate loses its 0600 here
    // with either value.
    return ::fchmod(static_cast<int>(file), executable ? 0755 : 0644);
}
// Works within one file system only; across two it fails with EXDEV and nothing is moved.
int rename(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); }
int remove_file(const fs::path& path) { return ::unlink(path.c_str()); }
// Only an empty folder can be removed, so its items have to go first.
int remove_folder(const fs::path& path) { return ::rmdir(path.c_str()); }
// The parent must exist already, and an existing folder is an error, which is_exists_error
// recognises.
int make_folder(const fs::path& path) { return ::mkdir(path.c_str(), 0755); }
// An item's own mode never stops a rename over it or its removal here: the folder's does.
int clear_read_only(const fs::path&) { return 0; }

int info(const fs::path& path, FileInfo* out) {
    struct stat st {};
    // lstat describes a link itself, so FileKind::Link can come from here, while handle_info sees
    // what was opened. On failure out is not touched.
    if (::lstat(path.c_str(), &st) != 0) return -1;
    *out = info_of(st);
    return 0;
}

int try_lock(FileHandle file) {
    for (;;) {
        // The lock belongs to this opening of the file: a second open conflicts even within the
        // same process, and the lock goes when the last descriptor of this opening is closed.
        if (::flock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Syncing a file does not by itself keep its name: after a rename, the folder has to be synced too
// for the new entry to outlast a power cut.
int sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rc = ::fsync(fd);
    // close may change errno, and the caller needs the one from fsync.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return rc;
}

int final_path(const fs::path& path, fs::path* out) {
    // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
    // Each part of the path has to exist, or the call fails.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return -1;
    *out = fs::path(real.get());
    return 0;
}

fs::path absolute_folder(const fs::path& folder) {
    std::string text = folder.native();
    if (!text.starts_with('/')) {
        const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return folder;
        // With the working folder /srv, "data//" becomes "/srv/data//" and then "/srv/data", and
        // an empty folder becomes "/srv". Any ".." is left in place. The loop below stops at one
        // character, so "/" survives.
        text = text.empty() ? std::string(cwd.get()) : std::string(cwd.get()) + "/" + text;
    }
    // "link/" names what the link leads to, while every path joined onto it meets the link.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

}  // namespace file_calls

long read_file(FileHandle file, void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(file), data, size);
        // May give fewer bytes than asked for before the end of the file; only 0 means the end, so
        // callers loop.
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

int handle_info(FileHandle file, FileInfo* out) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return -1;
    *out = info_of(st);
    return 0;
}

std::optional<std::vector<fs::path>> folder_items(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<fs::path> items;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        // The name is copied because the entry's memory may be reused by the next readdir. Items
        // come in the file system's order, which is not sorted.
        if (name != "." && name != "..") items.push_back(folder / std::string(name));
    }
    ::closedir(dir);
    return items;
}

// Only starts the writing of dirty pages in the range and does not wait for it; the file's
// metadata is not covered, so sync is still needed for durability. A length of 0 reaches to the
// end of the file.
void start_write_back(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(static_cast<int>(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

// ---- process ----

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        // A copy, as the environment's own text may move when a variable is changed later.
        return std::string(v);
    };
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::optional<fs::path> executable_path() {
    // Worked out once, on the first call, so later calls return the same answer even if the file
    // is moved, and a failure is remembered too.
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        std::string buf(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        // readlink neither ends the text with a zero nor reports a cut, so a result that fills the
        // buffer is taken as cut short.
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        // Linux marks a running file that was unlinked or replaced this way. Removing the mark
        // gives the path where its successor would stand.
        if (buf.size() > kDeleted.size() && buf.ends_with(kDeleted)) buf.resize(buf.size() - kDeleted.size());
        return fs::path(buf);
    }();
    return path;
}

std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return make_error("programa vazio");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The list has to end in null, the slot the extra one in reserve was for.
    args.push_back(nullptr);

    // The child starts with SIGPIPE at its default, no signal blocked, and no descriptor of
    // this process above standard error.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults;
    sigemptyset(&defaults);
    // prepare_process ignores SIGPIPE, and exec passes ignored signals on; a child that relies on
    // dying at a closed pipe would keep running.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the two signal sets above are stored but not applied.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // Looks the program up in PATH when its name has no slash. The error number is the return
    // value, not errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return make_error(system_error_text(rc));
    // A detached thread reaps it.
    std::thread([pid] {
        int status = 0;
        // Until it is waited for, an ended child stays in the process table as a zombie. The loop
        // repeats only after a signal; the exit status is not used.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

// The URL travels as one argument, with no command line to quote it into. Success means that
// xdg-open was started, not that it opened anything.
std::expected<void, Error> open_url(const std::string& url) { return spawn_detached({"xdg-open", url}); }

void write_standard_error(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Gives up on an error and drops the rest, there being nowhere left to report it.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// SIGINT and SIGTERM reach the window system, which turns them into its quit event.
void prepare_process(void (*)()) { ::signal(SIGPIPE, SIG_IGN); }

// Ends at once: no atexit handlers, no destructors of static objects, no flush of C or C++
// streams. Anything that must be kept has to be written before.
void exit_process(int status) { ::_exit(status); }

// Linux takes at most 15 bytes and the closing zero; a longer name is refused and the thread keeps
// its old one.
void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

ProcessMemory process_memory() {
    ProcessMemory m;
    // statm: total pages, then resident pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    if (statm >> pages >> resident) {
        // statm counts pages, not bytes: 1000 resident pages of 4096 bytes are 4096000. If the
        // file cannot be read the field keeps its default.
        m.resident_bytes = resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    // Every arena's figures; blocks mapped on their own count as both in use and held.
    const struct mallinfo2 info = ::mallinfo2();
    m.heap_in_use = info.uordblks + info.hblkhd;
    // The mapped blocks are in both sums, so held minus in use is what the arenas keep without
    // having it handed out.
    m.heap_held = info.arena + info.hblkhd;
#endif
    return m;
}

// ---- sockets ----

int last_socket_error() { return errno; }

// These mean "not now" and leave the connection usable. EAGAIN and EWOULDBLOCK are one number on
// Linux, so they could not both be cases of a switch.
bool is_retry_error(int code) { return code == EINTR || code == EAGAIN || code == EWOULDBLOCK; }

namespace socket_calls {

namespace {

std::string lookup_failure(int rc) {
    switch (rc) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return kNameUnknown;
        case EAI_AGAIN: return kNameTryAgain;
        // Here the resolver's code only says that the reason is in errno, which has to be read
        // before another call changes it.
        case EAI_SYSTEM: return socket_error_text(errno);
        default: return std::string(kNameFailed) + " (" + std::to_string(rc) + ")";
    }
}

}  // namespace

void start() {}

std::expected<void, std::string> lookup(const std::string& host, SocketAddress& out) {
    addrinfo hints{};
    // Either IPv4 or IPv6 may answer. Naming the stream type keeps an address from being listed
    // once per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return std::unexpected(lookup_failure(rc));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    if (found && found->ai_addrlen <= sizeof(sockaddr_storage)) {
        // Only the first address is taken, and it is copied out because the list is freed on
        // return. No service was asked for, so the port in it is 0.
        std::memcpy(out.storage, found->ai_addr, found->ai_addrlen);
        out.length = found->ai_addrlen;
    }
    return {};
}

Ending ending_of(int code) {
    switch (code) {
        case ECONNREFUSED: return Ending::Refused;
        case ECONNRESET: return Ending::Reset;
        case ETIMEDOUT: return Ending::TimedOut;
        case EPIPE: return Ending::Closed;
        case EHOSTUNREACH:
        case ENETUNREACH: return Ending::Unreachable;
        case ECONNABORTED: return Ending::Closed;
        case ENETDOWN: return Ending::NetworkDown;
        case EADDRNOTAVAIL: return Ending::AddressUnavailable;
        case EACCES:
        // On Linux a local firewall rule can refuse a connection with either of these.
        case EPERM: return Ending::Blocked;
        default: return Ending::Other;
    }
}

// The leading :: picks the system's call; without it the function would call itself.
void close(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace socket_calls

bool Socket::wait(bool for_write, std::chrono::steady_clock::duration limit) const {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
        // Whole milliseconds only: a limit below one, or used up, gives false without polling.
        if (ms <= 0) return false;
        pollfd p{static_cast<int>(handle_), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
        const auto start = Clock::now();
        const int r = ::poll(&p, 1, static_cast<int>(ms));
        // Also true for a hang-up or a socket error, so true says the next call has an answer, not
        // that it will succeed.
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // let the next call report the error
        // Charges the interrupted wait to the limit, so signals cannot stretch it: 500 ms
        // interrupted after 200 leaves 300.
        limit -= Clock::now() - start;
    }
}

std::expected<Socket, int> Socket::connect(const SocketAddress& address, std::chrono::milliseconds limit) {
    sockaddr_storage storage{};
    // Copied into a real sockaddr_storage, which has the alignment the system's address types
    // need.
    std::memcpy(&storage, address.storage, sizeof storage);
    // Non-blocking from the start, so that the wait below and not the system's own connect timeout
    // sets the limit.
    Socket sock(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.handle_ < 0) {
        sock.handle_ = kNone;
        return std::unexpected(errno);
    }
    const int fd = static_cast<int>(sock.handle_);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), address.length) == 0) return sock;
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome follows once the
    // socket turns writable.
    if (errno != EINPROGRESS) return std::unexpected(errno);
    if (!sock.wait(true, limit)) return std::unexpected(ETIMEDOUT);
    int err = 0;
    socklen_t len = sizeof err;
    // A failed connect makes the socket writable too; SO_ERROR tells the two apart, 0 being
    // success.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return std::unexpected(err);
    // The socket stays non-blocking, so its later calls can meet the codes of is_retry_error.
    return sock;
}

void Socket::set_no_delay() {
    // Sends small writes at once instead of holding them back to be joined. The result is ignored
    // because the connection works without it, only with more delay.
    const int one = 1;
    (void)::setsockopt(static_cast<int>(handle_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace tarnwick
