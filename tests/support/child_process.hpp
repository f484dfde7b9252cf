// Runs a program for a test and waits for it to end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct ChildResult {
    int status = -1;  // the exit status; -1 when it ended by a signal or could not start
    std::string err;  // what it wrote to standard error
};

// argv[0] is the program's path; the child runs in `cwd`, its standard error captured.
ChildResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

}  // namespace tarnwick::testing
