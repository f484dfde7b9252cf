// Fault injection over the updater's file operations: fail or kill at the N-th call.
#pragma once

namespace tarnwick::testing {

enum class FaultMode { Count, Fail, Kill };

// Counts every call of the updater's file operations from now on; with Fail, call number
// `at` (1-based) fails with `error`; with Kill, the process SIGKILLs itself at that call.
void install_faults(FaultMode mode, long at = 0, int error = 0);
long fault_calls();
void remove_faults();

}  // namespace tarnwick::testing
