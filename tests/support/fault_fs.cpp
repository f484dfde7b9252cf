/*
 * Swaps entries in the updater's table of file operations for lambdas that count, fail, refuse or
 * report a call before handing it to the real operation. What the lambdas need is kept in
 * file-level variables: a copy of the real table, the fault settings, the marked paths and the
 * removal callback. Each installer starts from a reset table, so a later one replaces an earlier
 * one instead of stacking on it.
 */
#include "support/fault_fs.hpp"

#ifdef _WIN32
#include <windows.h>
#endif
#include <cerrno>
#include <csignal>
#include <set>

#include "engine/update/fs_ops.hpp"

namespace tarnwick::testing {
namespace {

using update::FsOps;

FaultMode g_mode = FaultMode::Count;
long g_at = 0;
int g_error = 0;
long g_calls = 0;
FsOps g_real{};
std::function<void(const std::filesystem::path&)> g_before_remove;

// true: the call must fail.
bool tick() {
    // Counting comes before the comparison, so the first call is number 1 and the default g_at of
    // 0 matches none. With Fail and g_at = 3, calls 1 and 2 go through, call 3 fails and call 4
    // goes through again.
    ++g_calls;
    if (g_calls != g_at) return false;
    if (g_mode == FaultMode::Kill) {
#ifdef _WIN32
        ::TerminateProcess(::GetCurrentProcess(), 137);  // as a kill from outside: nothing runs on
#else
        // The process dies before the real operation runs, with no destructors and no flushing of
        // buffers.
        std::raise(SIGKILL);
#endif
    }
    if (g_mode == FaultMode::Fail) {
        set_last_file_error(g_error);
        return true;
    }
    return false;
}

}  // namespace

void install_faults(FaultMode mode, long at, int error) {
    // Without this reset g_real could be a copy of a wrapped table, and each lambda would then
    // call itself without end.
    update::reset_fs_ops();
    g_real = update::fs_ops();
    g_mode = mode;
    g_at = at;
    g_error = error;
    g_calls = 0;
    FsOps& ops = update::fs_ops();
    using Path = const std::filesystem::path&;
    ops.open = [](Path p, OpenMode m) { return tick() ? kNoFile : g_real.open(p, m); };
    ops.write = [](FileHandle f, const void* d, std::size_t n) -> long { return tick() ? -1 : g_real.write(f, d, n); };
    ops.sync = [](FileHandle f) { return tick() ? -1 : g_real.sync(f); };
    ops.close = [](FileHandle f) {
        if (tick()) {
            // The handle is really closed although failure is reported, so the test leaks none.
            // The error is set again because the real close may have changed it.
            g_real.close(f);
            set_last_file_error(g_error);
            return -1;
        }
        return g_real.close(f);
    };
    ops.set_executable = [](FileHandle f, bool x) { return tick() ? -1 : g_real.set_executable(f, x); };
    ops.rename = [](Path a, Path b) { return tick() ? -1 : g_real.rename(a, b); };
    ops.remove_file = [](Path p) { return tick() ? -1 : g_real.remove_file(p); };
    ops.remove_folder = [](Path p) { return tick() ? -1 : g_real.remove_folder(p); };
    ops.make_folder = [](Path p) { return tick() ? -1 : g_real.make_folder(p); };
    ops.clear_read_only = [](Path p) { return tick() ? -1 : g_real.clear_read_only(p); };
    ops.info = [](Path p, FileInfo* out) { return tick() ? -1 : g_real.info(p, out); };
    ops.try_lock = [](FileHandle f) { return tick() ? -1 : g_real.try_lock(f); };
    ops.sync_folder = [](Path p) { return tick() ? -1 : g_real.sync_folder(p); };
    ops.final_path = [](Path p, std::filesystem::path* out) { return tick() ? -1 : g_real.final_path(p, out); };
}

long fault_calls() { return g_calls; }

namespace {

std::set<std::filesystem::path> g_marked;

bool refused(const std::filesystem::path& p) {
    // Paths match as normalized text: "d/./f" finds a mark on "d/f", but a relative path does not
    // find an absolute one.
    if (!g_marked.count(p.lexically_normal())) return false;
    set_last_file_error(access_denied_error());
    return true;
}

}  // namespace

int access_denied_error() {
#ifdef _WIN32
    return ERROR_ACCESS_DENIED;
#else
    return EACCES;
#endif
}

void install_read_only_rules(const std::vector<std::filesystem::path>& marked) {
    // This also fills g_real. The four operations replaced below bypass tick, so fault_calls does
    // not count them.
    install_faults(FaultMode::Count);
    g_marked.clear();
    for (const auto& p : marked) g_marked.insert(p.lexically_normal());
    FsOps& ops = update::fs_ops();
    using Path = const std::filesystem::path&;
    ops.rename = [](Path a, Path b) {
        if (refused(b)) return -1;
        const int rc = g_real.rename(a, b);
        // The mark moves only after the real rename succeeded; a marked source may be renamed,
        // since only the target is checked.
        if (rc == 0 && g_marked.erase(a.lexically_normal())) g_marked.insert(b.lexically_normal());
        return rc;
    };
    ops.remove_file = [](Path p) { return refused(p) ? -1 : g_real.remove_file(p); };
    ops.remove_folder = [](Path p) { return refused(p) ? -1 : g_real.remove_folder(p); };
    ops.clear_read_only = [](Path p) {
        g_marked.erase(p.lexically_normal());
        return g_real.clear_read_only(p);
    };
}

bool marked_read_only(const std::filesystem::path& path) { return g_marked.count(path.lexically_normal()) > 0; }

void remove_faults() {
    // The table is reset before the callback is dropped, or a removal could call an empty
    // function. The call count stays readable.
    update::reset_fs_ops();
    g_marked.clear();
    g_before_remove = nullptr;
}

void watch_removals(std::function<void(const std::filesystem::path&)> before) {
    update::reset_fs_ops();
    g_real = update::fs_ops();
    g_before_remove = std::move(before);
    update::fs_ops().remove_file = [](const std::filesystem::path& p) {
        g_before_remove(p);
        return g_real.remove_file(p);
    };
}

}  // namespace tarnwick::testing
