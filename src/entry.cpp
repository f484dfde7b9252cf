/*
 * Parses the arguments, settles the project folder, applies any prepared update, runs the engine,
 * and reopens the client when the engine asks for a restart. run_client holds that sequence and
 * reaches the engine and most of the updater through EntryHooks; run_main supplies the real hooks,
 * and run_main_status turns the result into an exit status. The order matters: the folder is fixed
 * first because every later step works in it, and updates are applied only while the engine is not
 * running. Update and relaunch failures are printed without failing the run, while parse and
 * engine errors are returned and become fatal.
 */
#include "entry.hpp"

#include <SDL3/SDL_events.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/update/apply.hpp"
#include "engine/update/build_config.hpp"
#include "engine/update/manifest.hpp"
#include "engine/update/updater.hpp"
#include "utf8.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> usage() { return make_error(kUsageMessage); }

void write_line(const EntryHooks& hooks, std::string_view text) {
    hooks.write_stderr(protocol::printable(text) + "\n");
}

}  // namespace

bool is_valid_login_url(std::string_view text) {
    std::string_view rest;
    if (text.starts_with("https://")) rest = text.substr(8);
    else if (text.starts_with("http://")) rest = text.substr(7);
    else return false;
    if (rest.empty() || rest.front() == '/') return false;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        char32_t c = 0;
        if (!protocol::next_code_point(rest, pos, c)) return false;  // argv is bytes; an address is text
        if (protocol::is_unicode_space(c) || c == U'#') return false;
    }
    return true;
}

std::expected<CommandLine, Error> parse_command_line(std::span<const std::string> args) {
    CommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--offline") {
            cl.offline = true;
        } else if (a == "--login-url") {
            if (i + 1 >= args.size()) return usage();
            // Advancing i consumes the value, so the loop does not read it again as the project
            // folder. A value such as "--offline" is taken as the address and refused. When the
            // option is repeated, the last address wins.
            const std::string& url = args[++i];
            if (!is_valid_login_url(url)) return make_error(kAddressMessage);
            cl.login_url = url;
        } else if (a.size() >= 12 && a.starts_with("--login-url=")) {
            std::string url = a.substr(12);
            if (!is_valid_login_url(url)) return make_error(kAddressMessage);
            cl.login_url = std::move(url);
        } else if (a.starts_with("-")) {
            // A folder whose name begins with a dash must be written with a path in front, as in
            // "./-maps".
            return usage();
        } else {
            if (cl.project) return usage();
            cl.project = path_from_utf8(a);
        }
    }
    return cl;
}

fs::path default_project_folder(const fs::path& build_folder, const std::optional<fs::path>& executable,
                                const std::function<bool(const fs::path&)>& holds_atlas) {
    const fs::path build_parent = build_folder.parent_path();
    if (holds_atlas(build_parent)) return build_parent;
    // A bare file name has no parent path and falls through to the build-time parent.
    if (executable && executable->has_parent_path()) return executable->parent_path();
    return build_parent;
}

EntryHooks default_entry_hooks() {
    EntryHooks h;
    h.run_engine = [](const fs::path& project, bool offline, const std::optional<std::string>& url) {
        return run_engine(project, offline, url);
    };
    h.executable_path = [] { return executable_path(); };
    h.project_holds_atlas = project_holds_atlas;
    h.build_folder = TARNWICK_BUILD_FOLDER;
    h.update_key_usable = [] { return update::decode_update_key(update::built_in_update_key()).has_value(); };
    h.remove_old_backup = [](const fs::path& project) { return update::remove_old_backup(project); };
    h.apply_prepared_update = [](const fs::path& project) -> std::expected<bool, Error> {
        auto key = update::decode_update_key(update::built_in_update_key());
        // Without a key this reports that no files were replaced, not an error.
        if (!key) return false;
        return update::apply_prepared_update(project, *key);
    };
    h.relaunch_client = [](const fs::path& exe, const std::vector<std::string>& args) {
        return update::relaunch_client(path_to_utf8(exe), args);
    };
    h.write_stderr = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    return h;
}

std::expected<void, Error> run_client(std::span<const std::string> args, const EntryHooks& hooks) {
    auto cl = parse_command_line(args);
    if (!cl) return std::unexpected(cl.error());
    // Looked up before an update can replace files, and used for both relaunches below.
    const std::optional<fs::path> exe = hooks.executable_path();
    // Made absolute once, a link that is the folder itself followed: every later path is
    // joined onto this one.
    const fs::path project = system_absolute_folder(
        cl->project ? *cl->project : default_project_folder(hooks.build_folder, exe, hooks.project_holds_atlas));
    const std::vector<std::string> arguments(args.begin(), args.end());

    // Without a usable key, backup removal, both update attempts and the relaunch after a restart
    // request are all skipped; the engine still runs.
    const bool key_usable = hooks.update_key_usable();
    if (key_usable) {
        // A work folder that is refused (a link, or not a folder) is never applied from.
        auto kept = hooks.remove_old_backup(project);
        // Starts as false so that a refused work folder leads on to the engine, as when there was
        // nothing to apply.
        std::expected<bool, Error> applied = false;
        if (kept) applied = hooks.apply_prepared_update(project);
        if (!kept) {
            write_line(hooks, "atualização: " + kept.error().text);
        } else if (!applied) {
            write_line(hooks, "atualização: falhou e foi revertida: " + applied.error().text);
        } else if (*applied) {
            std::optional<Error> failure;
            if (!exe) failure = Error{"caminho do executável desconhecido"};
            else if (auto r = hooks.relaunch_client(*exe, arguments); !r) failure = r.error();
            if (failure) write_line(hooks, "atualização: aplicada, mas não foi possível reabrir: " + failure->text);
            // Files were replaced under this process, so it leaves the engine to the relaunched
            // one. The run counts as a success even if reopening failed.
            return {};
        }
    }

    auto restart = hooks.run_engine(project, cl->offline, cl->login_url);
    if (!restart) return std::unexpected(restart.error());
    if (*restart && key_usable) {
        // A check that would not stop in time may still be writing ".update": apply nothing.
        if (update::updater_left_running()) return {};
        // A failed update is only reported: the client is still reopened, since a restart was
        // asked for.
        if (auto applied = hooks.apply_prepared_update(project); !applied) {
            write_line(hooks, "atualização: falhou e foi revertida: " + applied.error().text);
        }
        if (exe) {
            if (auto r = hooks.relaunch_client(*exe, arguments); !r) {
                write_line(hooks, "atualização: não foi possível reabrir o cliente: " + r.error().text);
            }
        }
    }
    return {};
}

// Status 0 also covers update and relaunch failures, which run_client has already printed.
int run_main_status(std::span<const std::string> args, const EntryHooks& hooks) {
    auto r = run_client(args, hooks);
    if (r) return 0;
    // A script error's traceback keeps its lines.
    hooks.write_stderr("Tarnwick: " + protocol::printable(r.error().text, true) + "\n");
    return 1;
}

void run_main(int argc, char** argv) {
    // A console closed or interrupted ends the run as the window's close button does.
    prepare_process([] {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        // SDL copies the event into its queue, so the local variable may go out of scope.
        SDL_PushEvent(&quit);
    });
    const std::vector<std::string> args = program_arguments(argc, argv);
    EntryHooks hooks = default_entry_hooks();
    // The fatal line goes out in one write, so nothing interleaves with it.
    hooks.write_stderr = [](std::string_view line) {
        // Text still buffered in stderr goes out first, keeping the output in order before the
        // direct write.
        std::fflush(stderr);
        write_standard_error(line);
    };
    const int status = run_main_status(args, hooks);
    // The process ends without the C library's own cleanup, so buffered output would be lost if
    // not flushed here.
    std::fflush(stdout);
    std::fflush(stderr);
    // No static destructors: detached workers may still be running.
    exit_process(status);
}

}  // namespace tarnwick
