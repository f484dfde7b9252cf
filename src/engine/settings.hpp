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

// The object in the folder's "settings.json", or null. With rename_broken, a readable file
// that yields null is moved aside to the first free "settings.json.broken", ".broken.1", ...
// (over the oldest when all are taken), and a line on standard error says where.
JsonValue read_settings_file(const std::filesystem::path& folder, bool rename_broken = false);

JsonValue load_settings(const EnvLookup& env = process_environment());
// Failures are printed ("Não foi possível salvar as configurações: ..."), never returned.
void save_settings(const JsonValue& settings, const EnvLookup& env = process_environment());

// The save itself: tmp file, fsync, rename, fsync of the folder. "<path>: <strerror>".
std::expected<void, Error> write_settings_file(const std::filesystem::path& folder, const JsonValue& settings);

// Two spaces per level, one member or element a line, ": " after names, no final newline.
std::string settings_text(const JsonValue& settings);

}  // namespace tarnwick
