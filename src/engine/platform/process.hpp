// The process and its environment: arguments and variables in UTF-8, the executable's own
// path, starting programs without a shell, standard error, signals and the console.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace tarnwick {

// Reads one environment variable, in UTF-8; nullopt when unset. Tests inject their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// The arguments after the program's name, in UTF-8 (on Windows from the system's own wide
// command line, not the code-page argv).
std::vector<std::string> program_arguments(int argc, char** argv);

// The running executable, asked of the system once (on Linux an updated binary reads
// "... (deleted)", which is stripped). nullopt when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// Starts a program with these arguments, without a shell and without waiting for it: argv[0]
// is the program (looked up on PATH when it holds no folder; on Windows an absolute argv[0] is
// that file and no other). It inherits the environment,
// the working folder and the standard streams only.
std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv);

#ifdef _WIN32
// The command line the program is started with: each argument quoted so that the C runtime's
// parser gives it back unchanged.
std::wstring windows_command_line(const std::vector<std::string>& argv);
// A command line split as the C runtime splits it, each word in UTF-8.
std::vector<std::string> command_line_words(const std::wstring& line);
// What open_url starts: rundll32.exe by its full path in `system_folder` (the system's own
// folder when empty), so that none planted in the executable's or the working folder runs.
// Empty when the system folder cannot be told (its error left for GetLastError).
std::vector<std::string> open_url_command(const std::string& url, const std::filesystem::path& system_folder = {});
#endif

// Opens a web address in the player's browser, without waiting.
std::expected<void, Error> open_url(const std::string& url);

// Writes the bytes to standard error in as few writes as the system allows, unbuffered.
void write_standard_error(std::string_view bytes);

// Set once at start: a write to a closed socket is an error value, never the end of the
// process; a console closed or interrupted asks `on_quit` (from any thread) to end the run
// the way the window system's quit does. Where the window system hears those itself (SIGINT,
// SIGTERM on POSIX), `on_quit` is not called.
void prepare_process(void (*on_quit)());

// Ends the process at once with this status: no static destructors, no waiting for threads.
[[noreturn]] void exit_process(int status);

// Names the calling thread for debuggers and the system's tools; errors ignored.
void name_this_thread(const char* name);

// The process's memory as the system and the C allocator count it, for measuring runs; a figure
// the system cannot give is nullopt. Walking the heap takes time in proportion to its blocks.
struct ProcessMemory {
    std::optional<std::uint64_t> resident_bytes;  // the process's pages in memory
    std::optional<std::uint64_t> heap_in_use;     // malloc's blocks handed out
    std::optional<std::uint64_t> heap_held;       // what malloc holds, in use or free
};
ProcessMemory process_memory();

}  // namespace tarnwick
