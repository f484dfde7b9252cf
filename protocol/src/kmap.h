// Compiled map files ("TKMP"): read back into exactly the JsonValue tree the map document's
// JSON text gives.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "json.hpp"
#include "messages.h"

namespace tarnwick::protocol {

// "TKMP" read as a little-endian 32-bit value.
inline constexpr std::uint32_t kKmapMagic = 0x504D4B54;
inline constexpr std::uint16_t kKmapVersion = 1;
inline constexpr std::uint32_t kKmapMaxPayload = 268435456;
inline constexpr std::size_t kKmapHeaderSize = 12;
inline constexpr std::size_t kKmapMinSize = 44;
inline constexpr int kKmapMaxDepth = 64;

// Failures are the reader's texts; the loader puts the file's path in front.
using MapResult = std::expected<JsonValue, std::string>;

// A compiled map when the bytes begin with the magic, else JSON text.
MapResult read_map_file(ByteView bytes);
MapResult read_compiled_map(ByteView bytes);
// The inflated payload: string table, then one root value, then nothing.
MapResult read_map_payload(ByteView payload);

// The document's path, or its sibling with the extension "kmap" when that exists and is at
// least as new as the document (or the document is missing).
std::filesystem::path choose_map_path(const std::filesystem::path& path);

}  // namespace tarnwick::protocol
