/*
 * Gives the program its environment lookup, its own path, bounded reads of whole files, and the
 * launch of other programs on Linux. Failures come back as values holding text for the player,
 * built from errno or from a returned error number. Opening a URL goes through the detached
 * launch, which undoes for the child the ignored SIGPIPE that this process may have set. The
 * executable's path is worked out once and kept; the other calls keep nothing between them.
 */
#include "engine/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

extern char** environ;

namespace tarnwick {

namespace {

struct Fd {
    int fd = -1;
    // Runs after a return value is built, so the close cannot disturb the errno an error message
    // was made from.
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        // Looked up at each call, and copied because a later change to the environment may
        // invalidate the pointer. A variable set to nothing gives an empty string, not nullopt.
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

std::optional<std::filesystem::path> executable_path() {
    // Resolved on the first call only; a failure is kept as well.
    static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
        std::string buf(4096, '\0');
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        // readlink cuts a long path without telling, so a full buffer counts as cut: 4095 bytes is
        // the longest path accepted.
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        // Linux adds this suffix once the running file has been unlinked or replaced; without it
        // the path names the place the program was started from.
        if (buf.size() > kDeleted.size() && buf.ends_with(kDeleted)) buf.resize(buf.size() - kDeleted.size());
        return std::filesystem::path(buf);
    }();
    return path;
}

std::expected<std::string, Error> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                    const std::string* shown) {
    const std::string name = shown ? *shown : path.string();
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) return make_error(name + ": " + system_error_text(errno));
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the checks below hold for the very file
    // that is read.
    if (::fstat(f.fd, &st) != 0) return make_error(name + ": " + system_error_text(errno));
    if (S_ISDIR(st.st_mode)) return make_error(name + ": " + system_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return make_error(name + ": não é um arquivo comum");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return make_error(name + ": arquivo grande demais");
    }
    std::string out;
    try {
        out.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return make_error(name + ": memória insuficiente");
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(name + ": " + system_error_text(errno));
        }
        if (n == 0) break;  // the file shrank while read
        done += static_cast<std::size_t>(n);
    }
    // Drops the zeros left by resize: a file of 4096 bytes that ends after 1000 gives 1000.
    out.resize(done);
    // A file that grew after fstat is read only up to its size then, and at most the bound.
    return out;
}

std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return make_error("programa vazio");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which only have to live until posix_spawnp returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the child would otherwise inherit what
    // ignore_sigpipe set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns its error number; errno is not where to look.
    if (rc != 0) return make_error(system_error_text(rc));
    // Without a wait the ended child would stay a zombie as long as this process runs. The pid is
    // captured by value because this function returns first.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

std::expected<void, Error> open_url(const std::string& url) { return spawn_detached({"xdg-open", url}); }

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tarnwick
