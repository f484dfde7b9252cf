#include "engine/settings.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/error.hpp"
#include "engine/platform/files.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsBytes = 16u << 20;
constexpr const char* kFileName = "settings.json";
// How many files that were not settings are kept aside: "settings.json.broken", then
// "settings.json.broken.1" and so on.
constexpr int kBrokenCopies = 5;
// A file another program holds (a backup tool, an antivirus, a sync client) is read again for
// about a second: such a hold is usually brief.
constexpr int kHeldTries = 10;
constexpr auto kHeldPause = std::chrono::milliseconds(100);

// The settings file that a start could not read, nor move aside: the save moves it aside
// first, so what the script started from never replaces it.
std::mutex g_unread_mutex;
std::optional<fs::path> g_unread;

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    auto v = env(name);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

// "<path>: " and the system's text of the last failed call.
std::unexpected<Error> path_error(const fs::path& path) {
    return make_error(path_to_utf8(path) + ": " + system_error_text(last_file_error()));
}

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void pretty(const JsonValue& v, int level, std::string& out) {
    if (const JsonArray* a = v.get_array(); a && !a->empty()) {
        out += "[\n";
        for (std::size_t i = 0; i < a->size(); ++i) {
            indent(out, level + 1);
            pretty((*a)[i], level + 1, out);
            out += i + 1 < a->size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += ']';
        return;
    }
    if (const JsonObject* o = v.get_object(); o && !o->empty()) {
        out += "{\n";
        std::size_t i = 0;
        for (const JsonMember& m : *o) {
            indent(out, level + 1);
            protocol::write_json(JsonValue(m.key), out);
            out += ": ";
            pretty(m.value, level + 1, out);
            out += ++i < o->size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += '}';
        return;
    }
    protocol::write_json(v, out);
}

// Moves `file` to the first free name for a broken copy; when every name is taken, over the
// copy modified longest ago (a rename keeps the time, and each broken file was written after
// the one before it was kept). Gives where it went.
std::expected<fs::path, Error> keep_broken_file(const fs::path& file) {
    const FileOps& ops = file_ops();
    std::optional<fs::path> target;
    std::int64_t target_time = 0;
    for (int i = 0; i < kBrokenCopies; ++i) {
        fs::path name = file;
        name += i == 0 ? std::string(".broken") : ".broken." + std::to_string(i);
        FileInfo info;
        if (ops.info(name, &info) != 0) {
            if (!is_missing_error(last_file_error())) return path_error(name);
            target = std::move(name);
            break;
        }
        if (!target || info.modified_ns < target_time) {
            target = std::move(name);
            target_time = info.modified_ns;
        }
    }
    ops.clear_read_only(*target);  // an older copy that is read-only is replaced all the same
    if (ops.rename(file, *target) != 0) return path_error(file);
    return *target;
}

// The folder and its missing parents. Links on the way are followed: the player's own folders
// may be links.
std::expected<void, Error> make_folders(const fs::path& folder) {
    const FileOps& ops = file_ops();
    if (ops.make_folder(folder) == 0) return {};
    int error = last_file_error();
    if (is_missing_error(error) && folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto made = make_folders(folder.parent_path()); !made) return made;
        if (ops.make_folder(folder) == 0) return {};
        error = last_file_error();
    }
    set_last_file_error(error);
    if (!is_exists_error(error)) return path_error(folder);
    const OwnedFile f(ops, folder, OpenMode::ReadThroughLinks);
    FileInfo info;
    if (!f || handle_info(f.get(), &info) != 0) return path_error(folder);
    if (info.kind == FileKind::Folder) return {};
    set_last_file_error(not_a_folder_error());
    return path_error(folder);
}

std::expected<std::string, Error> read_held_file(const fs::path& file) {
    for (int attempt = 1;; ++attempt) {
        auto text = read_regular_file(file, kMaxSettingsBytes, nullptr, file_ops());
        if (text || attempt == kHeldTries || !is_busy_error(last_file_error())) return text;
        std::this_thread::sleep_for(kHeldPause);
    }
}

// A file that exists but could not be read goes aside as a broken one would; when even that
// is refused (Windows moves no file held open), the next save moves it first.
void keep_unread_file(const fs::path& file, const Error& why) {
    if (auto kept = keep_broken_file(file)) {
        print_line("Configurações ilegíveis (" + why.text + ") guardadas em " + protocol::printable(path_to_utf8(*kept)));
        return;
    }
    {
        std::lock_guard lock(g_unread_mutex);
        g_unread = file;
    }
    print_line("Configurações ilegíveis (" + why.text + ") serão guardadas à parte antes de salvar");
}

// Before a save replaces `file`: moves the file that a start could not read out of the way.
std::expected<void, Error> keep_unread_before_save(const fs::path& file) {
    std::lock_guard lock(g_unread_mutex);
    if (g_unread != file) return {};
    auto kept = keep_broken_file(file);
    if (!kept) {
        FileInfo info;
        if (file_ops().info(file, &info) == 0 || !is_missing_error(last_file_error())) return std::unexpected(kept.error());
    } else {
        print_line("Configurações ilegíveis guardadas em " + protocol::printable(path_to_utf8(*kept)));
    }
    g_unread.reset();
    return {};
}

}  // namespace

std::optional<fs::path> settings_base_dir(const EnvLookup& env) {
    if (auto appdata = non_empty(env, "APPDATA")) return path_from_utf8(*appdata);
#ifndef _WIN32  // the Linux places; Windows keeps to APPDATA
    if (auto xdg = non_empty(env, "XDG_CONFIG_HOME"); xdg && path_from_utf8(*xdg).is_absolute())
        return path_from_utf8(*xdg);
    if (auto home = non_empty(env, "HOME")) return path_from_utf8(*home) / ".config";
#endif
    return std::nullopt;
}

std::optional<fs::path> config_dir(const EnvLookup& env) {
    std::optional<std::string> chosen = env("TARNWICK_CONFIG_DIR");
    if (!chosen) chosen = env("BRISEL_CONFIG_DIR");
    if (chosen && !chosen->empty()) return path_from_utf8(*chosen);
    if (auto base = settings_base_dir(env)) return *base / "Tarnwick";
    return std::nullopt;
}

std::optional<fs::path> legacy_config_dir(const EnvLookup& env) {
    if (auto base = settings_base_dir(env)) return *base / "Brisel";
    return std::nullopt;
}

JsonValue read_settings_file(const fs::path& folder, bool rename_broken) {
    const fs::path file = folder / kFileName;
    if (rename_broken) {
        std::lock_guard lock(g_unread_mutex);
        if (g_unread == file) g_unread.reset();
    }
    auto text = read_held_file(file);
    const int read_error = text ? 0 : last_file_error();
    if (text) {
        auto value = protocol::parse_json(*text);
        if (value && value->is_object()) return std::move(*value);
    }
    if (!rename_broken) return JsonValue();
    // A regular file that yields nothing is kept aside, so the next save does not destroy what
    // the player may want back: one read that is no settings object, or one too large to read.
    FileInfo info;
    const bool listed = file_ops().info(file, &info) == 0;
    if (text || (listed && info.kind == FileKind::File && info.size > kMaxSettingsBytes)) {
        if (auto kept = keep_broken_file(file)) {
            print_line("Configurações inválidas guardadas em " + protocol::printable(path_to_utf8(*kept)));
        } else {
            report_error("Não foi possível guardar as configurações inválidas", kept.error());
        }
    } else if (read_error != 0 && !is_missing_error(read_error) &&
               (listed ? info.kind == FileKind::File : !is_missing_error(last_file_error()))) {
        keep_unread_file(file, text.error());
    }
    return JsonValue();
}

JsonValue load_settings(const EnvLookup& env) {
    auto dir = config_dir(env);
    if (!dir) return JsonValue();
    JsonValue current = read_settings_file(*dir, true);
    if (current.is_object()) return current;
    if (auto legacy = legacy_config_dir(env)) return read_settings_file(*legacy);
    return JsonValue();
}

std::string settings_text(const JsonValue& settings) {
    std::string out;
    pretty(settings, 0, out);
    return out;
}

std::expected<void, Error> write_settings_file(const fs::path& folder, const JsonValue& settings) {
    if (auto made = make_folders(folder); !made) return made;
    const fs::path file = folder / kFileName;
    fs::path tmp = file;
    tmp += ".tmp";
    const std::string text = settings_text(settings);
    // A save that fails takes its temporary file with it; "settings.json" stays as it was.
    struct RemoveTmp {
        const fs::path& tmp;
        bool done = false;
        ~RemoveTmp() {
            if (!done) file_ops().remove_file(tmp);
        }
    } remove_tmp{tmp};
    {
        // Whatever stands at the temporary name (a leftover, a FIFO, a link) goes first, and
        // the file is created anew, so the open never blocks or writes elsewhere.
        const FileOps& ops = file_ops();
        ops.remove_file(tmp);
        OwnedFile f(ops, tmp, OpenMode::CreateNewPrivate);
        if (!f) return path_error(tmp);
        std::string_view rest = text;
        while (!rest.empty()) {
            const long n = ops.write(f.get(), rest.data(), rest.size());
            if (n < 0) return path_error(tmp);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        if (ops.sync(f.get()) != 0) return path_error(tmp);
        if (f.close() != 0) return path_error(tmp);
    }
    if (auto kept = keep_unread_before_save(file); !kept) return kept;
    // Windows replaces no read-only file: a save clears the attribute or says why it cannot.
    if (file_ops().clear_read_only(file) != 0 && !is_missing_error(last_file_error())) return path_error(file);
    if (file_ops().rename(tmp, file) != 0) return path_error(file);
    remove_tmp.done = true;
    if (file_ops().sync_folder(folder) != 0) return path_error(folder);
    return {};
}

void save_settings(const JsonValue& settings, const EnvLookup& env) {
    auto dir = config_dir(env);
    if (!dir) return;
    if (auto r = write_settings_file(*dir, settings); !r) {
        report_error("Não foi possível salvar as configurações", r.error());
    }
}

}  // namespace tarnwick
