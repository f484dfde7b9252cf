// Script modules and data files built into the executable (see cmake/embed.cmake).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick {

struct EmbeddedFile {
    const char* name;  // module name, e.g. "core.map.format"
    const char* data;  // followed by a NUL byte that `size` leaves out
    std::size_t size;

    std::string_view text() const { return {data, size}; }
};

// Sorted by name in byte order; every name unique.
std::span<const EmbeddedFile> embedded_modules();

// The built-in art catalog document (src/design/assets/catalog.json).
std::string_view embedded_data_catalog();

// The built-in copies of the game's data files.
std::string_view embedded_data_map();          // src/maps/thornmere.json
std::string_view embedded_data_entities();     // src/data/entities.json
std::string_view embedded_data_atlas_index();  // src/design/assets/atlas.json
std::string_view embedded_data_atlas_png();    // src/design/assets/atlas.png
std::string_view embedded_data_font();         // assets/fonts/VT323-Regular.ttf
// assets/ui/login/<name>.png as {name, bytes}, sorted by name.
std::span<const EmbeddedFile> embedded_login_images();

}  // namespace tarnwick
