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
// <base>/Brisel, read when the current folder yields nothing.
std::optional<std::filesystem::path> legacy_config_dir(const EnvLookup& env);

// The object in the folder's "settings.json", or null; a file another program holds is read
// again for about a second. With rename_broken, a file that yields null is moved aside to the
// first free "settings.json.broken", ".broken.1", ... (over the oldest when all are taken), and
// a line on standard error says where. That includes a regular file that could not be read;
// when even the move is refused, the next save of that file moves it aside first.
JsonValue read_settings_file(const std::filesystem::path& folder, bool rename_broken = false);

JsonValue load_settings(const EnvLookup& env = process_environment());
// Failures are printed ("Não foi possível salvar as configurações: ..."), never returned.
void save_settings(const JsonValue& settings, const EnvLookup& env = process_environment());

// The save itself: tmp file, fsync, rename (over a read-only file too), fsync of the folder.
// A file that a start could not read is moved aside first, or the save fails.
// "<path>: <the system's text>".
std::expected<void, Error> write_settings_file(const std::filesystem::path& folder, const JsonValue& settings);

// Two spaces per level, one member or element a line, ": " after names, no final newline.
std::string settings_text(const JsonValue& settings);

}  // namespace tarnwick
