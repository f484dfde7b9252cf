// The draw pass: five layers of a validated Frame into the window, each command list
// batched into as few raw-geometry submissions as its texture changes allow.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.hpp"
#include "engine/error.hpp"
#include "engine/frame.hpp"
#include "engine/layout.hpp"
#include "engine/text.hpp"

namespace tarnwick {

struct TextureDeleter {
    void operator()(SDL_Texture* texture) const noexcept { SDL_DestroyTexture(texture); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const noexcept { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// SDL's latest error, after `prefix`.
inline Error last_sdl_error(std::string_view prefix = {}) { return Error{std::string(prefix) + SDL_GetError()}; }

struct UiImageTexture {
    std::string name;
    TexturePtr texture;
};

// What the renderer draws from. Built once after the window exists.
struct TextureSet {
    TexturePtr atlas;        // sprite atlas; its filtering is set by every pass
    TexturePtr glyph_atlas;  // atlas of `glyphs`, linear filtering
    GlyphSet glyphs;
    std::vector<UiImageTexture> images;  // first match by name wins
    RgbaImage atlas_image;   // the atlas's pixels, for the software renderer's scaled atlas; empty leaves it unmade
};

// 32 bytes; positions, colours and texture coordinates go to the renderer as three
// strided views of one array.
struct Vertex {
    float x, y;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(Vertex) == 32);

// A command value (x, y) lands at (x_origin + x * scale, y_origin + y * scale).
struct Transform {
    float x = 0, y = 0, scale = 1;
    // The world at a fractional scale: sprites' corners go out rounded to whole pixels, so two
    // tiles side by side share the edge between them on every renderer.
    bool whole_pixel_sprites = false;
    // The renderer samples the atlas through a linear filter: sprites' texture coordinates are
    // drawn in so that the filter never reads the texels of the atlas around a sprite.
    bool filtered_sprites = false;
};

enum class SlotKind : std::uint8_t { none, atlas, glyphs, image };
struct Slot {
    SlotKind kind = SlotKind::none;
    std::size_t image = 0;  // index into TextureSet::images when kind is image
    bool operator==(const Slot&) const = default;
};

// Where a batch goes: the renderer, or a recording sink in tests. `indices` holds six
// entries per quad into `vertices` (four per quad).
class BatchSink {
public:
    virtual ~BatchSink() = default;
    virtual std::expected<void, Error> submit(Slot slot, std::span<const Vertex> vertices,
                                              std::span<const std::uint16_t> indices) = 0;
};

// The texture a slot samples; null for none.
SDL_Texture* slot_texture(const TextureSet& textures, Slot slot);

// Submits quads to the renderer as raw geometry.
std::expected<void, Error> submit_geometry(SDL_Renderer* renderer, SDL_Texture* texture,
                                           std::span<const Vertex> vertices, std::span<const std::uint16_t> indices);

// Every batch as raw geometry.
class RendererSink final : public BatchSink {
public:
    RendererSink(SDL_Renderer* renderer, const TextureSet& textures) : renderer_(renderer), textures_(textures) {}
    std::expected<void, Error> submit(Slot slot, std::span<const Vertex> vertices,
                                      std::span<const std::uint16_t> indices) override {
        return submit_geometry(renderer_, slot_texture(textures_, slot), vertices, indices);
    }

private:
    SDL_Renderer* renderer_;
    const TextureSet& textures_;
};

// A submission never holds more quads than this, so long texts stay bounded in memory, the
// renderer's int vertex count stays safe and every index fits 16 bits.
inline constexpr std::size_t kMaxBatchQuads = 16384;
// Corners beyond this many pixels (or not finite) would break the rasteriser's fixed point.
inline constexpr float kMaxQuadCoordinate = 16777216.0f;

// A run of quads: four vertices each (top-left, top-right, bottom-left, bottom-right) and the
// six indices of its two triangles.
struct QuadList {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::size_t quads() const { return vertices.size() / 4; }
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

// The size in texels of the texture a quad samples; 0 when it samples none or is unknown.
struct TexelSize {
    float w = 0, h = 0;
};

// A quad's corners in window pixels: top left (x0, y0), bottom right (x1, y1).
struct Corners {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Corners transformed(const Transform& t, float x, float y, float w, float h);

// Texture coordinates pulled in so that a linear filter sampling the centres of the pixels
// between whole-pixel corners `c` reads only the texels inside `uv` (a rectangle of a
// `texels`-sized texture, upright, mirrored or turned): the outermost centres land half a texel
// inside where the quad magnifies; shrunk, they already lie further in and nothing changes.
Uv drawn_in(const Uv& uv, TexelSize texels, const Corners& c);

// Appends one quad; returns false, appending nothing, when a transformed corner is not finite
// or lies beyond kMaxQuadCoordinate. Its triangles share the top-left to bottom-right diagonal
// when the quad maps onto whole texels of a `texels`-sized texture, upright or mirrored (or
// samples none): the software renderer then recognises the pair as one rectangle and blits it
// instead of rasterising two triangles. Rotated coordinates, and coordinates between texels,
// share the other diagonal, which it always draws as triangles: its rectangle path would read
// a rotation as a flip, and truncate coordinates to the texel below.
bool push_quad(QuadList& out, const Corners& c, const Uv& uv, const Color& color, TexelSize texels = {});
inline bool push_quad(QuadList& out, const Transform& t, float x, float y, float w, float h, const Uv& uv,
                      const Color& color, TexelSize texels = {}) {
    return push_quad(out, transformed(t, x, y, w, h), uv, color, texels);
}

// Whether six indices of a quad from push_quad share the top-left to bottom-right diagonal.
inline bool shares_blit_diagonal(std::span<const std::uint16_t> six) { return six[2] == six[0] + 3; }

// Owns the quad list, reused across lists and frames.
class Batcher {
public:
    std::expected<void, Error> draw_commands(BatchSink& sink, const TextureSet& textures,
                                             std::span<const Command> commands, const Transform& transform);

private:
    std::expected<void, Error> add(BatchSink& sink, Slot slot, const Corners& corners, const Uv& uv,
                                   const Color& color);
    std::expected<void, Error> add_sprite(BatchSink& sink, Slot slot, const Transform& t, const SpriteCommand& sprite);
    std::expected<void, Error> flush(BatchSink& sink, Slot slot);

    QuadList quads_;
    TexelSize texels_;  // of the current slot's texture
};

class SoftwareDraw;

// The commands through `software`'s shortcuts when given, else as raw geometry.
std::expected<void, Error> draw_commands(SDL_Renderer* renderer, const TextureSet& textures,
                                         std::span<const Command> commands, const Transform& transform,
                                         Batcher& batcher, SoftwareDraw* software = nullptr);

// True when texture exists and has exactly this size in pixels.
bool texture_matches_size(SDL_Texture* texture, std::uint32_t width, std::uint32_t height);

// The world rectangle rounded out to whole pixels for the clip: left and top truncated,
// width and height rounded up, all clamped before the integer conversion.
SDL_Rect world_clip_rect(const Layout& layout);

// Clear, backdrop, world, light, overlay, UI; no present, so tests can read pixels back. With
// `software` given, on the software renderer its shortcuts draw what they can.
std::expected<void, Error> render_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                        const Frame& frame, const Layout& layout, Batcher& batcher,
                                        SoftwareDraw* software = nullptr);
// render_frame, then present.
std::expected<void, Error> draw_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                      const Frame& frame, const Layout& layout, Batcher& batcher,
                                      SoftwareDraw* software = nullptr);

}  // namespace tarnwick
