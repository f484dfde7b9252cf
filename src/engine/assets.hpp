// The asset bundle: everything the scripts and the renderer need from data files, read once
// at start from the project folder or from the copies built into the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/error.hpp"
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

// {name: {"width", "height"}} over the UI images (a later equal name replaces an earlier).
JsonValue image_size_table(const std::vector<UiImage>& images);

}  // namespace tarnwick

namespace tarnwick {

// Whether the project folder holds "src/design/assets/atlas.png" (followed through links;
// an error counts as absent; any kind of file counts).
bool project_holds_atlas(const std::filesystem::path& project);

}  // namespace tarnwick
