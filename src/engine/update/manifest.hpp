// Signed release manifests: Base64, the signature check, field and path rules, comparing a
// file with its entry, and the installed release.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace tarnwick::update {

inline constexpr std::uint64_t kMaxEntrySize = 268'435'456;  // 256 MiB

struct ManifestEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    bool exec = false;

    bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
    std::uint32_t format = 1;
    std::string platform;
    std::string version;
    std::vector<ManifestEntry> files;

    bool operator==(const Manifest&) const = default;
};

using PublicKey = std::array<std::uint8_t, 32>;

std::expected<std::string, Error> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// Trims Unicode white space (UTF-8) from both ends.
std::string_view trim_unicode_space(std::string_view text);

// Steps after the signature: JSON records, format, platform/version and every entry.
std::expected<Manifest, Error> decode_manifest(std::string_view bytes);
std::expected<Manifest, Error> verify_manifest(const PublicKey& key, std::string_view bytes,
                                               std::string_view signature_text);

// Also refuses, on every system, what Windows would read as another name: a segment ending in a
// dot and a device name ("CON", "nul.txt"), so a release means the same files everywhere.
std::expected<void, Error> check_manifest_path(std::string_view path);
std::expected<std::filesystem::path, Error> resolve_entry_path(const std::filesystem::path& folder,
                                                               std::string_view path);
// Content-only: a regular file (never a link, folder or device) of the entry's size and digest.
bool file_matches_entry(const std::filesystem::path& path, const ManifestEntry& entry);

// The update-signing key text built into this executable (a build setting; empty: updates off).
// Defined apart from the libraries, so a test build can carry its own key.
std::string_view built_in_update_key();

// The update-signing key from its Base64 text; nullopt-like error when it is not 32 bytes.
std::expected<PublicKey, Error> decode_update_key(std::string_view text);

// {1, the build's platform, the build's version id, no files}.
Manifest builtin_release_identity();
Manifest load_installed_manifest(const std::filesystem::path& project_folder, const PublicKey& key);


}  // namespace tarnwick::update
