/*
 * Starts a program with its standard error sent to a file in the working directory, waits for it
 * without a time limit, then reads and deletes that file. Windows and POSIX each have their own
 * way to start the child and get its status.
 */
#include "support/child_process.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#endif

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "support/update_release.hpp"

namespace tarnwick::testing {

namespace fs = std::filesystem;

// `cwd` must be writable, and a stderr.txt already there is overwritten and then removed.
ChildResult run_program(const std::vector<std::string>& argv, const fs::path& cwd) {
    const fs::path err = cwd / "stderr.txt";
    ChildResult r;
#ifdef _WIN32
    // The child can write to the file only if the handle is inheritable and CreateProcessW is told
    // to inherit handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = ::CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return r;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = file;
    // CreateProcessW may modify the command line, so it needs a writable string.
    std::wstring line = windows_command_line(argv);
    PROCESS_INFORMATION pi{};
    const std::wstring program = path_from_utf8(argv[0]).wstring();
    const std::wstring folder = cwd.wstring();
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi)) {
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(file);
#else
    pid_t pid = ::fork();
    if (pid == 0) {
        // A failed chdir or exec ends the child with 127, which the parent then reports as its
        // status. _exit avoids flushing stdio buffers copied from the parent.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::FILE* f = std::fopen(err.c_str(), "wb");
        ::dup2(::fileno(f), 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with 3 gives 3; an end by SIGKILL gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    r.err = read_file(err);
    fs::remove(err);
    return r;
}

}  // namespace tarnwick::testing
