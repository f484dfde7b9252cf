/*
 * Builds one AssetBundle from either the project folder or the data embedded in the program. Both
 * loaders parse the map, entities and atlas index, decode the atlas, load the font and collect the
 * login images, stopping at the first error. They then meet in check_atlas_index, which compares
 * the index with the decoded atlas before assembling the bundle. PNG data from both sources passes
 * through decode_png_bytes, so the same size bounds apply to each. Errors travel back as values,
 * gaining a prefix that tells which input failed.
 */
#include "engine/assets.hpp"

#include <spng.h>

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "hex_text.h"
#include "kmap.h"
#include "runtime/embedded.hpp"
#include "utf8.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Lets the unique_ptr in decode_png_bytes free the decoder on every early return.
struct SpngDeleter {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

// Only a view of the same memory: the string behind it must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Returns the bare unexpected, so callers with different success types can all return it directly.
std::unexpected<Error> prefixed(std::string_view prefix, const Error& e) {
    return make_error(std::string(prefix) + e.text);
}

// A name or path for messages: control characters and invalid bytes as \xNN.
std::string shown_name(std::string_view raw) { return protocol::printable(raw); }

std::expected<JsonValue, Error> parse_document(std::string_view text, std::string_view prefix) {
    auto v = protocol::parse_json(text);
    if (!v) return make_error(std::string(prefix) + protocol::json_error_text(v.error()));
    return std::move(*v);
}

std::expected<GlyphSet, Error> glyphs_from(std::string_view font_bytes, std::string_view prefix) {
    auto set = load_glyph_set(bytes_of(font_bytes));
    if (!set) return prefixed(prefix, set.error());
    return std::move(*set);
}

// The login images of the project: "<stem>.png" entries, sorted by name.
std::expected<std::vector<UiImage>, Error> load_login_images(const fs::path& project) {
    std::vector<UiImage> images;
    const fs::path folder = join_utf8(project, kLoginImagesPath);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return images;  // no folder, or no access: no login images
    std::vector<fs::path> entries;
    // increment(ec) reports a failure through ec instead of throwing. The check after the loop
    // then turns a half-read folder into an error, whereas a folder that can't be opened at all
    // just means no images.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    if (ec) return make_error(shown_name(path_to_utf8(folder)) + ": " + ec.message());
    // Directory order is unspecified; sorting first makes it predictable which bad file is
    // reported when there are several.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string file = path_to_utf8(entry.filename());
        const std::size_t dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;  // no extension
        const std::string_view ext = std::string_view(file).substr(dot + 1);
        // The match is case-sensitive and looks only past the last dot: "a.b.png" is taken with
        // the name "a.b", while "a.PNG" is skipped.
        if (!protocol::valid_utf8(ext) || ext != "png") continue;
        const std::string_view stem = std::string_view(file).substr(0, dot);
        if (stem.empty() || !protocol::valid_utf8(stem)) {
            return make_error(shown_name(path_to_utf8(entry)) + ": Nome de imagem inválido");
        }
        // One undecodable image fails the whole load rather than being left out.
        auto image = decode_png_file(entry);
        if (!image) return std::unexpected(image.error());
        images.push_back(UiImage{std::string(stem), std::move(*image)});
    }
    // Sorting by path is not sorting by name, because the extension takes part: "a-b.png" comes
    // before "a.png" since '-' is below '.', yet the name "a" comes before "a-b".
    std::stable_sort(images.begin(), images.end(), [](const UiImage& a, const UiImage& b) { return a.name < b.name; });
    return images;
}

}  // namespace

bool project_holds_atlas(const fs::path& project) {
    std::error_code ec;
    auto st = fs::status(join_utf8(project, kAtlasImagePath), ec);
    return !ec && fs::exists(st);
}

fs::path project_map_path(const fs::path& project, const EnvLookup& env) {
    std::optional<std::string> chosen = env("TARNWICK_MAP");
    if (!chosen) chosen = env("BRISEL_MAP");
    if (!chosen) return join_utf8(project, kMapPath);
    // A path from the root (or another drive) stands on its own, as the system reads it.
    const fs::path given = path_from_utf8(*chosen);
    // The path operator drops the project when the right side is absolute: "/p" / "/m/x.json" is
    // "/m/x.json". A Windows path with a root but no drive keeps the project's drive.
    return given.has_root_path() ? project / given : join_utf8(project, *chosen);
}

std::expected<JsonValue, Error> read_json_document(const fs::path& project, std::string_view relative) {
    const fs::path path = join_utf8(project, relative);
    auto text = read_regular_file(path, kMaxDataFileBytes);
    if (!text) return std::unexpected(text.error());
    // Only parse errors get the path put in front here; read errors pass through unchanged.
    return parse_document(*text, shown_name(path_to_utf8(path)) + ": ");
}

std::expected<RgbaImage, Error> decode_png_bytes(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return make_error("PNG: memória insuficiente");
    // The limits must be set before the header is read, so that an image with too long a side is
    // refused there, ahead of any pixel allocation.
    spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
    spng_set_chunk_limits(ctx.get(), kMaxImageBytes, kMaxImageBytes);
    if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); r) return make_error(spng_strerror(r));
    spng_ihdr ihdr{};
    if (int r = spng_get_ihdr(ctx.get(), &ihdr); r) return make_error(spng_strerror(r));
    std::size_t size = 0;
    if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); r) {
        if (r == SPNG_EOVERFLOW) return make_error("PNG grande demais");
        return make_error(spng_strerror(r));
    }
    // The side limits alone are not enough: 16384 x 16384 x 4 bytes is 1 GiB. An image of 4096 x
    // 4096 takes exactly 64 MiB and still passes.
    if (size > kMaxImageBytes) return make_error("PNG grande demais");
    RgbaImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    // Running out of memory becomes an ordinary load error instead of an exception leaving a
    // function that reports through expected.
    try {
        image.pixels.resize(size);
    } catch (const std::bad_alloc&) {
        return make_error("PNG grande demais");
    }
    if (int r = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r) {
        return make_error(spng_strerror(r));
    }
    return image;
}

std::expected<RgbaImage, Error> decode_png_file(const fs::path& path) {
    auto bytes = read_regular_file(path, kMaxDataFileBytes);
    if (!bytes) return std::unexpected(bytes.error());
    auto image = decode_png_bytes(bytes_of(*bytes));
    if (!image) return prefixed(shown_name(path_to_utf8(path)) + ": ", image.error());
    return image;
}

std::expected<void, Error> check_atlas_size(const JsonValue& index, std::uint32_t width, std::uint32_t height) {
    const JsonValue* atlas = index.find("atlas");
    if (!atlas || !atlas->is_object()) return make_error(kAtlasMismatchMessage);
    // Only the unsigned kind is a non-negative integer; the whole 64-bit value is compared.
    auto matches = [&](const char* key, std::uint32_t want) {
        // The kind test comes before the dereference, which needs a value to be there. Comparing
        // in 64 bits matters too: 4294968320 would equal 1024 if cut to 32 bits.
        const JsonValue* v = atlas->find(key);
        return v && v->kind() == JsonKind::Uint && *v->get_uint64() == want;
    };
    if (!matches("width", width) || !matches("height", height)) return make_error(kAtlasMismatchMessage);
    return {};
}

std::expected<AssetBundle, Error> check_atlas_index(JsonValue map, JsonValue entities, JsonValue index,
                                                    RgbaImage atlas, GlyphSet font, std::vector<UiImage> images) {
    // Runs before anything is moved into the bundle, so a mismatch returns only the error and no
    // partly filled bundle.
    if (auto r = check_atlas_size(index, atlas.width, atlas.height); !r) return std::unexpected(r.error());
    AssetBundle b;
    b.atlas_width = atlas.width;
    b.atlas_height = atlas.height;
    b.map = std::move(map);
    b.entities = std::move(entities);
    b.atlas_index = std::move(index);
    b.atlas = std::move(atlas);
    b.font = std::move(font);
    b.ui_images = std::move(images);
    return b;
}

std::expected<AssetBundle, Error> load_project_assets(const fs::path& project, const EnvLookup& env) {
    const fs::path map_path = protocol::choose_map_path(project_map_path(project, env));
    auto map_bytes = read_regular_file(map_path, kMaxMapBytes);
    if (!map_bytes) return std::unexpected(map_bytes.error());
    auto map = protocol::read_map_file(bytes_of(*map_bytes));
    if (!map) return make_error(shown_name(path_to_utf8(map_path)) + ": " + map.error());
    // The map file may be as large as 256 MiB, so its bytes are given up before the other assets
    // load. Clearing alone keeps the capacity, hence the shrink request. The parsed map must not
    // point into this buffer.
    map_bytes->clear();
    map_bytes->shrink_to_fit();

    auto entities = read_json_document(project, kEntitiesPath);
    if (!entities) return std::unexpected(entities.error());
    auto index = read_json_document(project, kAtlasIndexPath);
    if (!index) return std::unexpected(index.error());
    auto atlas = decode_png_file(join_utf8(project, kAtlasImagePath));
    if (!atlas) return std::unexpected(atlas.error());

    // Font errors carry this project-relative path, unlike JSON and PNG errors, which show the
    // path joined onto the project.
    const std::string font_name = kFontPath;
    auto font_bytes = read_regular_file(join_utf8(project, kFontPath), kMaxDataFileBytes, &font_name);
    if (!font_bytes) return std::unexpected(font_bytes.error());
    auto font = glyphs_from(*font_bytes, font_name + ": ");
    if (!font) return std::unexpected(font.error());

    auto images = load_login_images(project);
    if (!images) return std::unexpected(images.error());
    return check_atlas_index(std::move(*map), std::move(*entities), std::move(*index), std::move(*atlas),
                             std::move(*font), std::move(*images));
}

// There are no paths to show here, so fixed prefixes tell the inputs apart in errors.
std::expected<AssetBundle, Error> load_embedded_assets() {
    auto map = protocol::read_map_file(bytes_of(embedded_data_map()));
    if (!map) return make_error("mapa embutido: " + map.error());
    auto entities = parse_document(embedded_data_entities(), "entidades embutidas: ");
    if (!entities) return std::unexpected(entities.error());
    auto index = parse_document(embedded_data_atlas_index(), "índice do atlas embutido: ");
    if (!index) return std::unexpected(index.error());
    auto atlas = decode_png_bytes(bytes_of(embedded_data_atlas_png()));
    if (!atlas) return prefixed("atlas embutido: ", atlas.error());
    auto font = glyphs_from(embedded_data_font(), "fonte embutida: ");
    if (!font) return std::unexpected(font.error());
    std::vector<UiImage> images;
    for (const EmbeddedFile& record : embedded_login_images()) {
        auto image = decode_png_bytes(bytes_of(record.text()));
        if (!image) return prefixed(std::string("imagem embutida ") + record.name + ": ", image.error());
        // Images keep the order of the embedded table, as nothing sorts them here; that table has
        // to be in name order for the bundle's ui_images to be.
        images.push_back(UiImage{record.name, std::move(*image)});
    }
    return check_atlas_index(std::move(*map), std::move(*entities), std::move(*index), std::move(*atlas),
                             std::move(*font), std::move(images));
}

JsonValue image_size_table(const std::vector<UiImage>& images) {
    JsonObject table;
    for (const UiImage& i : images) {
        // A 320 x 200 image named "logo" becomes "logo": {"width": 320, "height": 200}.
        table.set(i.name, JsonValue(JsonObject{{"width", i.image.width}, {"height", i.image.height}}));
    }
    return JsonValue(std::move(table));
}

}  // namespace tarnwick
