// Program entry: command line, project folder, update at start, the engine, restart, and
// the run's exit status.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace tarnwick {

struct CommandLine {
    std::optional<std::filesystem::path> project;
    bool offline = false;
    std::optional<std::string> login_url;
};

inline constexpr const char* kUsageMessage = "Uso: client [pasta-do-projeto] [--offline] [--login-url URL]";
inline constexpr const char* kAddressMessage = "--login-url precisa ser uma URL http:// ou https:// válida";

// The arguments after the program's name, as bytes.
std::expected<CommandLine, Error> parse_command_line(std::span<const std::string> args);
bool is_valid_login_url(std::string_view text);

// The parent of the build-time folder when it holds the atlas; else the executable's
// folder; the build-time parent again when the executable's path is unknown.
std::filesystem::path default_project_folder(const std::filesystem::path& build_folder,
                                             const std::optional<std::filesystem::path>& executable,
                                             const std::function<bool(const std::filesystem::path&)>& holds_atlas);

// What the entry calls; the defaults are the real ones, tests replace them.
struct EntryHooks {
    std::function<std::expected<bool, Error>(const std::filesystem::path& project, bool offline,
                                             const std::optional<std::string>& login_url)>
        run_engine;
    std::function<std::optional<std::filesystem::path>()> executable_path;
    std::function<bool(const std::filesystem::path&)> project_holds_atlas;
    std::filesystem::path build_folder;
    // The built-in update key decoded to 32 bytes.
    std::function<bool()> update_key_usable;
    // An error when the work folder is refused.
    std::function<std::expected<void, Error>(const std::filesystem::path& project)> remove_old_backup;
    // Whether files were replaced.
    std::function<std::expected<bool, Error>(const std::filesystem::path& project)> apply_prepared_update;
    std::function<std::expected<void, Error>(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments)>
        relaunch_client;
    std::function<void(std::string_view line)> write_stderr;  // one line, newline included
};
EntryHooks default_entry_hooks();

std::expected<void, Error> run_client(std::span<const std::string> args, const EntryHooks& hooks);

// main: runs run_client; an error is the fatal line "Tarnwick: <text>" and status 1.
// Ends the process with _exit after flushing: detached workers may still run.
[[noreturn]] void run_main(int argc, char** argv);
// The status run_main exits with, for tests.
int run_main_status(std::span<const std::string> args, const EntryHooks& hooks);

}  // namespace tarnwick
