// The asset bundle: everything the scripts and the renderer need from data files, read once
// at start from the project folder or from the copies built into the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/text.hpp"
#include "json.hpp"

namespace tarnwick {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4, top row first, no padding
};

struct UiImage {
    std::string name;
    RgbaImage image;
};

struct AssetBundle {
    JsonValue map;
    JsonValue entities;
    JsonValue atlas_index;
    RgbaImage atlas;
    GlyphSet font;
    std::vector<UiImage> ui_images;  // sorted by name
    std::uint32_t atlas_width = 0;
    std::uint32_t atlas_height = 0;
};

// Bounds on what one file may hold, checked before anything is allocated.
inline constexpr std::size_t kMaxMapBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxDataFileBytes = std::size_t{64} << 20;
// The decoder's bound on one image's RGBA pixels.
inline constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;
inline constexpr std::uint32_t kMaxImageSide = 16384;

inline constexpr const char* kMapPath = "src/maps/thornmere.json";
inline constexpr const char* kEntitiesPath = "src/data/entities.json";
inline constexpr const char* kAtlasIndexPath = "src/design/assets/atlas.json";
inline constexpr const char* kAtlasImagePath = "src/design/assets/atlas.png";
inline constexpr const char* kFontPath = "assets/fonts/VT323-Regular.ttf";
inline constexpr const char* kLoginImagesPath = "assets/ui/login";
inline constexpr const char* kAtlasMismatchMessage = "Atlas e índice incompatíveis: rode node tools/build-atlas.mjs";

// Whether the project folder holds "src/design/assets/atlas.png" (followed through links;
// an error counts as absent; any kind of file counts).
bool project_holds_atlas(const std::filesystem::path& project);

// The project tree: map (TARNWICK_MAP, else BRISEL_MAP, else the default, joined onto the
// project; its compiled sibling when newer), entities, atlas index and image, font, login
// images. Every error names the file.
std::expected<AssetBundle, Error> load_project_assets(const std::filesystem::path& project,
                                                      const EnvLookup& env = process_environment());
// The copies built into the program.
std::expected<AssetBundle, Error> load_embedded_assets();

// The map file the project loader reads.
std::filesystem::path project_map_path(const std::filesystem::path& project, const EnvLookup& env);

std::expected<JsonValue, Error> read_json_document(const std::filesystem::path& project, std::string_view relative);
std::expected<RgbaImage, Error> decode_png_file(const std::filesystem::path& path);
// 8-bit RGBA from any PNG; transparency chunks become alpha, 16-bit samples keep their high
// byte. Errors are the decoder's texts, or "PNG grande demais" past the size bounds.
std::expected<RgbaImage, Error> decode_png_bytes(std::span<const std::uint8_t> bytes);

// The atlas index's "atlas" width and height must be non-negative JSON integers equal to
// the image's; otherwise kAtlasMismatchMessage.
std::expected<void, Error> check_atlas_size(const JsonValue& index, std::uint32_t width, std::uint32_t height);
std::expected<AssetBundle, Error> check_atlas_index(JsonValue map, JsonValue entities, JsonValue index,
                                                    RgbaImage atlas, GlyphSet font, std::vector<UiImage> images);

// {name: {"width", "height"}} over the UI images (a later equal name replaces an earlier).
JsonValue image_size_table(const std::vector<UiImage>& images);

}  // namespace tarnwick
