// The settings store: one "settings.json" in a per-user folder, replaced atomically. The
// native side never looks inside; the application script owns the content.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/error.hpp"
#include "engine/platform/process.hpp"
#include "json.hpp"

namespace tarnwick {

// The folder the per-user folders sit in: APPDATA when not empty, else (not on Windows)
// $XDG_CONFIG_HOME when absolute, else $HOME/.config; none when nothing applies.
std::optional<std::filesystem::path> settings_base_dir(const EnvLookup& env);
// TARNWICK_CONFIG_DIR or, when that is unset, BRISEL_CONFIG_DIR, when not empty; else
// <base>/Tarnwick.
std::optional<std::filesystem::path> config_dir(const EnvLookup& env);
// <base>/Brisel, read when the current folder has no file or one without settings.
std::optional<std::filesystem::path> legacy_config_dir(const EnvLookup& env);

// The object in the folder's "settings.json", or null, without waiting or moving anything.
JsonValue read_settings_file(const std::filesystem::path& folder);

// What a save did, for the loop.
struct SettingsSaved {
    // The player's stored settings, read only now (another program held the file at the start):
    // nothing was written, and the session takes them over.
    std::optional<JsonValue> stored{};
    // Something is still to do: a save the system refused, or a file still held.
    bool waiting = false;
};

// One run's settings file, from the load to the last save: what the start could not read or
// move aside, and the newest settings the system refused to take. The engine holds it.
class SettingsStore {
public:
    // The stored settings object, or null. A file another program holds is read again for about
    // a second in all; one still held then is read at a later save, and nothing replaces it
    // before. The legacy folder is read only when the current one has no file, or one that
    // holds no settings object. A file that holds none, or cannot be read at all, is moved aside
    // to the first free "settings.json.broken", ".broken.1", ... (over the oldest when all are
    // taken), with a line on standard error; when the move is refused, the next save moves it
    // first.
    JsonValue load(const EnvLookup& env = process_environment());
    // Saves `settings`, or with none what still waits. A refusal is printed once (the player's
    // "could not save the settings" message with the path and the system's reason) and the
    // settings are kept for the next try; `last` is the run's final try, printed again when it
    // fails too.
    SettingsSaved save(std::optional<JsonValue> settings, bool last = false,
                       const EnvLookup& env = process_environment());
    // A file still to be read, or settings still to be saved: a later save is due.
    bool waiting() const { return unread_.has_value() || unsaved_.has_value(); }

private:
    SettingsSaved refuse(const Error& why, bool last);

    // The file whose settings the session has not read (held at the start): nothing is saved
    // until it has been. The current one is moved aside when it then turns out broken.
    std::optional<std::filesystem::path> unread_;
    bool unread_is_current_ = false;
    // A current file without settings that could not be moved aside yet: it goes before a
    // save replaces it. Unreadable, or read and broken, for the line that says where it went.
    std::optional<std::filesystem::path> set_aside_;
    bool set_aside_unreadable_ = false;
    std::optional<JsonValue> unsaved_;
    bool refusal_shown_ = false;
};

// The save itself: tmp file, fsync, rename (over a read-only file too), fsync of the folder.
// "<path>: <the system's text>".
std::expected<void, Error> write_settings_file(const std::filesystem::path& folder, const JsonValue& settings);

// Two spaces per level, one member or element a line, ": " after names, no final newline.
std::string settings_text(const JsonValue& settings);

}  // namespace tarnwick
