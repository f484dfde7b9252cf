#include "support/fault_fs.hpp"

#include <cerrno>
#include <csignal>

#include "engine/update/fs_ops.hpp"

namespace tarnwick::testing {
namespace {

using update::FsOps;

FaultMode g_mode = FaultMode::Count;
long g_at = 0;
int g_error = 0;
long g_calls = 0;
FsOps g_real{};

// true: the call must fail.
bool tick() {
    ++g_calls;
    if (g_calls != g_at) return false;
    if (g_mode == FaultMode::Kill) std::raise(SIGKILL);
    if (g_mode == FaultMode::Fail) {
        errno = g_error;
        return true;
    }
    return false;
}

}  // namespace

void install_faults(FaultMode mode, long at, int error) {
    update::reset_fs_ops();
    g_real = update::fs_ops();
    g_mode = mode;
    g_at = at;
    g_error = error;
    g_calls = 0;
    FsOps& ops = update::fs_ops();
    ops.open = [](const char* p, int f, mode_t m) { return tick() ? -1 : g_real.open(p, f, m); };
    ops.write = [](int fd, const void* d, std::size_t n) -> ssize_t { return tick() ? -1 : g_real.write(fd, d, n); };
    ops.fsync = [](int fd) { return tick() ? -1 : g_real.fsync(fd); };
    ops.close = [](int fd) {
        if (tick()) {
            g_real.close(fd);
            errno = g_error;
            return -1;
        }
        return g_real.close(fd);
    };
    ops.fchmod = [](int fd, mode_t m) { return tick() ? -1 : g_real.fchmod(fd, m); };
    ops.rename = [](const char* a, const char* b) { return tick() ? -1 : g_real.rename(a, b); };
    ops.unlink = [](const char* p) { return tick() ? -1 : g_real.unlink(p); };
    ops.rmdir = [](const char* p) { return tick() ? -1 : g_real.rmdir(p); };
    ops.mkdir = [](const char* p, mode_t m) { return tick() ? -1 : g_real.mkdir(p, m); };
    ops.lstat = [](const char* p, struct stat* st) { return tick() ? -1 : g_real.lstat(p, st); };
    ops.flock = [](int fd, int op) { return tick() ? -1 : g_real.flock(fd, op); };
}

long fault_calls() { return g_calls; }

void remove_faults() { update::reset_fs_ops(); }

}  // namespace tarnwick::testing
