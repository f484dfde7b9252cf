// What the engine asks of the operating system: the executable's path, guarded file reads,
// starting programs without a shell, signals.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.hpp"

namespace tarnwick {

// Reads one environment variable; nullopt when unset. Tests inject their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// The running executable, read once from /proc/self/exe (an updated binary reads
// "... (deleted)", which is stripped). nullopt when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// Reads a whole regular file: opened non-blocking (a FIFO cannot hang the start), refused
// when it is not a regular file ("<path>: não é um arquivo comum") or larger than max_bytes
// ("<path>: arquivo grande demais"), before anything is allocated. Other failures give
// "<path>: " + the system's text. `shown` is the name used in messages (default: the path).
std::expected<std::string, Error> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                    const std::string* shown = nullptr);

// Starts a program found on PATH with these arguments, without a shell: SIGPIPE back to
// its default and every descriptor above stderr closed in the child. A detached thread
// reaps it. argv[0] is the program.
std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv);

// Opens a web address with xdg-open.
std::expected<void, Error> open_url(const std::string& url);

// The text of errno as the messages use it.
std::string system_error_text(int error_number);

// SIGPIPE ignored, so a closed socket is an error value, not a killed process.
void ignore_sigpipe();

}  // namespace tarnwick
