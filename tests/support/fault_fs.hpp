// Fault injection over the updater's file operations: fail or kill at the N-th call.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace tarnwick::testing {

enum class FaultMode { Count, Fail, Kill };

// Counts every call of the updater's file operations from now on; with Fail, call number
// `at` (1-based) fails with `error`; with Kill, the process SIGKILLs itself at that call.
void install_faults(FaultMode mode, long at = 0, int error = 0);
long fault_calls();
void remove_faults();

// Windows' rules for read-only items over the real operations, on every system (Wine keeps only
// the first): a marked item is not removed, nor renamed over, until clear_read_only clears its
// mark; a rename carries the mark along.
void install_read_only_rules(const std::vector<std::filesystem::path>& marked);
bool marked_read_only(const std::filesystem::path& path);
// The error Windows gives for both refusals (EACCES on POSIX).
int access_denied_error();

// Until remove_faults, `before` sees each file the updater removes, just before it goes.
void watch_removals(std::function<void(const std::filesystem::path&)> before);

}  // namespace tarnwick::testing
