#include "engine/settings.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// What one look at a settings file found.
enum class Found {
    Settings,    // an object: the settings
    Broken,      // a regular file that holds no settings object, or one too large to read
    Missing,     // nothing there, or an item that is no file (left alone)
    Held,        // another program holds it
    Unreadable,  // a file that cannot be read
};

struct Look {
    Found found;
    JsonValue settings;
    Error why;  // for Held and Unreadable
};

// Reads `file`; a held file is tried again after a pause while `pauses` allows, each pause
// taken off it, so one start waits about a second in all however many files it reads.
Look look_at(const fs::path& file, int& pauses) {
    for (;;) {
        auto text = read_regular_file(file, kMaxSettingsBytes, nullptr, file_ops());
        if (text) {
            auto value = protocol::parse_json(*text);
            if (value && value->is_object()) return {Found::Settings, std::move(*value), {}};
            return {Found::Broken, JsonValue(), {}};
        }
        const int error = last_file_error();
        if (is_busy_error(error) && pauses > 0) {
            --pauses;
            std::this_thread::sleep_for(kHeldPause);
            continue;
        }
        if (is_busy_error(error)) return {Found::Held, JsonValue(), text.error()};
        FileInfo info;
        const bool listed = file_ops().info(file, &info) == 0;
        if (listed && info.kind == FileKind::File && info.size > kMaxSettingsBytes) return {Found::Broken, JsonValue(), {}};
        if (error != 0 && !is_missing_error(error) &&
            (listed ? info.kind == FileKind::File : !is_missing_error(last_file_error()))) {
            return {Found::Unreadable, JsonValue(), text.error()};
        }
        return {Found::Missing, JsonValue(), {}};
    }
}

std::string shown(const fs::path& path) { return protocol::printable(path_to_utf8(path)); }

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

JsonValue read_settings_file(const fs::path& folder) {
    int no_pauses = 0;
    return look_at(folder / kFileName, no_pauses).settings;
}

JsonValue SettingsStore::load(const EnvLookup& env) {
    *this = SettingsStore();
    auto dir = config_dir(env);
    if (!dir) return JsonValue();
    int pauses = kHeldTries - 1;
    const fs::path file = *dir / kFileName;
    Look current = look_at(file, pauses);
    switch (current.found) {
        case Found::Settings:
            return std::move(current.settings);
        case Found::Held:
            // The player's own file: the session starts from the defaults and takes it over once
            // it can be read; the legacy folder's older settings stay out.
            unread_ = file;
            unread_is_current_ = true;
            print_line("Configurações em uso por outro programa (" + current.why.text +
                       "); serão lidas assim que estiverem livres");
            return JsonValue();
        case Found::Unreadable:
            // Kept aside, so the next save does not destroy what the player may want back.
            if (auto kept = keep_broken_file(file)) {
                print_line("Configurações ilegíveis (" + current.why.text + ") guardadas em " + shown(*kept));
            } else {
                set_aside_ = file;
                set_aside_unreadable_ = true;
                print_line("Configurações ilegíveis (" + current.why.text + ") serão guardadas à parte antes de salvar");
            }
            return JsonValue();
        case Found::Broken:
            if (auto kept = keep_broken_file(file)) {
                print_line("Configurações inválidas guardadas em " + shown(*kept));
            } else {
                set_aside_ = file;
                report_error("Não foi possível guardar as configurações inválidas", kept.error());
            }
            break;
        case Found::Missing:
            break;
    }
    auto legacy = legacy_config_dir(env);
    if (!legacy) return JsonValue();
    const fs::path old_file = *legacy / kFileName;
    Look old = look_at(old_file, pauses);
    if (old.found == Found::Held) {
        unread_ = old_file;
        print_line("Configurações em uso por outro programa (" + old.why.text +
                   "); serão lidas assim que estiverem livres");
    }
    return std::move(old.settings);
}

SettingsSaved SettingsStore::save(std::optional<JsonValue> settings, bool last, const EnvLookup& env) {
    if (settings) unsaved_ = std::move(settings);
    if (last && !unsaved_) return {};
    auto dir = config_dir(env);
    if (!dir) {
        unsaved_.reset();
        return {};
    }
    if (unread_) {
        int no_pauses = 0;
        Look look = look_at(*unread_, no_pauses);
        if (look.found == Found::Held) {
            // What the session would save was built without the player's settings.
            if (!unsaved_) return {.waiting = true};
            return refuse(look.why, last);
        }
        if (unread_is_current_ && (look.found == Found::Broken || look.found == Found::Unreadable)) {
            set_aside_ = unread_;
            set_aside_unreadable_ = look.found == Found::Unreadable;
        }
        unread_.reset();
        if (look.found == Found::Settings) {
            unsaved_.reset();
            refusal_shown_ = false;
            return {.stored = std::move(look.settings)};
        }
    }
    if (!unsaved_) return {};
    if (set_aside_) {
        if (auto kept = keep_broken_file(*set_aside_)) {
            print_line(std::string(set_aside_unreadable_ ? "Configurações ilegíveis" : "Configurações inválidas") +
                       " guardadas em " + shown(*kept));
        } else {
            FileInfo info;
            if (file_ops().info(*set_aside_, &info) == 0 || !is_missing_error(last_file_error())) {
                return refuse(kept.error(), last);
            }
        }
        set_aside_.reset();
    }
    if (auto written = write_settings_file(*dir, *unsaved_); !written) return refuse(written.error(), last);
    unsaved_.reset();
    refusal_shown_ = false;
    return {};
}

SettingsSaved SettingsStore::refuse(const Error& why, bool last) {
    if (!refusal_shown_ || last) report_error("Não foi possível salvar as configurações", why);
    refusal_shown_ = true;
    return {.waiting = true};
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
        if (!write_all(ops, f.get(), text) || ops.sync(f.get()) != 0) return path_error(tmp);
        if (f.close() != 0) return path_error(tmp);
    }
    // Windows replaces no read-only file: a save clears the attribute or says why it cannot.
    if (file_ops().clear_read_only(file) != 0 && !is_missing_error(last_file_error())) return path_error(file);
    if (file_ops().rename(tmp, file) != 0) return path_error(file);
    remove_tmp.done = true;
    if (file_ops().sync_folder(folder) != 0) return path_error(folder);
    return {};
}

}  // namespace tarnwick
