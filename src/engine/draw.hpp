// The draw pass: five layers of a validated Frame into the window, each command list
// batched into as few raw-geometry submissions as its texture changes allow.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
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

struct UiImageTexture {
    std::string name;
    TexturePtr texture;
};

// A scaled copy never grows past this many bytes (the atlas at 8x is 126 MB).
inline constexpr std::size_t kMaxScaledAtlasBytes = std::size_t{128} << 20;

// The sprite atlas enlarged by a whole factor, each texel repeated, for the software renderer:
// at the world's whole scale it copies sprites from here unstretched instead of stretching each.
// Only the copy for the latest factor is kept.
class ScaledAtlas {
public:
    // The copy of `image` at `factor` on `renderer`, made when the factor or the renderer
    // changed; null when it would pass kMaxScaledAtlasBytes or cannot be made.
    SDL_Texture* at(SDL_Renderer* renderer, const RgbaImage& image, int factor);
    // The size of the copy kept, in bytes of pixels.
    std::size_t bytes() const { return bytes_; }
    // Whether the texels x..x+w, y..y+h of the image the copy was made from (within it) are all
    // opaque or all clear. SDL blends other texels a unit apart in a channel when it stretches
    // them than when it copies them, unless it modulates their colour as well.
    bool opaque_or_clear(int x, int y, int w, int h) const;

private:
    SDL_Renderer* renderer_ = nullptr;
    int factor_ = 0;
    TexturePtr texture_;
    std::size_t bytes_ = 0;
    // Texels of partial alpha above and left of each corner: (width + 1) x (height + 1).
    std::vector<std::uint32_t> partial_;
    std::size_t partial_stride_ = 0;
};

// The light buffer stretched to the world rectangle the way the software renderer stretches it
// each frame, kept while the buffer and the size stay the same: a frame then only multiplies the
// world by it.
class StretchedLight {
public:
    // The buffer stretched (linear) to width x height, RGBA rows; empty when it cannot be made.
    std::span<const std::uint8_t> pixels(const Lightmap& light, int width, int height);
    // That stretch as a texture on `renderer`, with the blend mode modulate; null when it cannot
    // be made.
    SDL_Texture* at(SDL_Renderer* renderer, const Lightmap& light, int width, int height);
    // The size of the stretch and the texture kept, in bytes of pixels.
    std::size_t bytes() const {
        return pixels_.size() + (texture_ ? static_cast<std::size_t>(width_) * height_ * 4 : 0);
    }

private:
    Lightmap light_;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;  // light_ at width_ x height_, when not empty
    bool failed_ = false;               // for this light and size: not tried again
    SDL_Renderer* renderer_ = nullptr;
    TexturePtr texture_;
    bool texture_current_ = false;      // texture_ holds pixels_
};

// The world multiplied by the stretched light on the CPU, for the software renderer: SDL's
// modulate blit goes a pixel at a time through a switch; read back, multiplied here with its
// rounding and copied back, the world gets the same pixels in a fraction of the time.
class LitWorld {
public:
    // Multiplies `area` of the output (within `light_rect`) by the stretched light lying over
    // `light_rect`, RGBA rows. False, drawing nothing, when the output is not XRGB8888 or a
    // texture cannot be made.
    std::expected<bool, Error> multiply(SDL_Renderer* renderer, std::span<const std::uint8_t> light,
                                        const SDL_Rect& light_rect, const SDL_Rect& area);
    // The size of the texture kept, in bytes of pixels.
    std::size_t bytes() const { return texture_ ? static_cast<std::size_t>(width_) * height_ * 4 : 0; }

private:
    SDL_Renderer* renderer_ = nullptr;
    int width_ = 0, height_ = 0;
    TexturePtr texture_;
};

// The kept stretches never pass this many bytes together, nor a side this many pixels.
inline constexpr std::size_t kMaxStretchedGlyphBytes = std::size_t{8} << 20;
inline constexpr int kMaxStretchedGlyphSide = 512;

// Glyphs of the glyph atlas stretched (linear) to the sizes they are drawn at, for the software
// renderer: it stretches a glyph into a temporary surface of the destination's size and blends
// that, so blending the kept stretch gives the same pixels without the stretch. All are dropped
// when the next would pass kMaxStretchedGlyphBytes.
class StretchedGlyphs {
public:
    // The texels `texels` of `glyphs` stretched to width x height on `renderer`, with the blend
    // mode blend; null when it cannot be made.
    SDL_Texture* at(SDL_Renderer* renderer, const GlyphSet& glyphs, const SDL_Rect& texels, int width, int height);
    // The size of the stretches kept, in bytes of pixels.
    std::size_t bytes() const { return bytes_; }

private:
    SDL_Renderer* renderer_ = nullptr;
    // Keyed by the texels' x, y, w and h and the width and height, 16 bits each.
    struct Key {
        std::uint64_t texels, size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<std::uint64_t>{}(k.texels * 31 + k.size);
        }
    };
    std::unordered_map<Key, TexturePtr, KeyHash> stretched_;
    std::size_t bytes_ = 0;
    std::vector<std::uint8_t> pixels_;  // one stretch, before it is uploaded
    bool failed_ = false;               // for this renderer: not tried again
};

// Bands of one colour, as wide as the output, for the software renderer: it draws a translucent
// rectangle as two triangles, each filled into a temporary ARGB8888 surface the rectangle's size
// and blended from there, so blending bands of the colour over the rectangle gives the same
// pixels without the triangles. All are dropped when a colour past kMaxColorBands comes.
inline constexpr int kColorBandRows = 32;
inline constexpr std::size_t kMaxColorBands = 32;
class ColorBands {
public:
    // The band of `color` (RGBA) `width` pixels wide on `renderer`, blend mode blend; null when
    // it cannot be made.
    SDL_Texture* at(SDL_Renderer* renderer, std::uint32_t color, int width);
    // The size of the bands kept, in bytes of pixels.
    std::size_t bytes() const {
        return bands_.size() * static_cast<std::size_t>(width_) * kColorBandRows * 4;
    }

private:
    SDL_Renderer* renderer_ = nullptr;
    int width_ = 0;
    std::unordered_map<std::uint32_t, TexturePtr> bands_;
    std::vector<std::uint32_t> pixels_;  // one band, before it is uploaded
    bool failed_ = false;                // for this renderer and width: not tried again
};

// Sprites of partial alpha blended on the CPU, for the software renderer: stretched by a whole
// factor and blended as they are, SDL blends them a pixel at a time (its copies blend quicker
// but round otherwise); read back, blended here with its rounding and copied back, they get the
// same pixels in a fraction of the time.
inline constexpr int kMaxBlendedSpriteSide = 512;
class BlendedSprites {
public:
    // Blends the texels `texels` of `atlas` repeated `factor` times over `dst` where `clip`
    // leaves it. False, drawing nothing, when the output is not XRGB8888, the sprite passes
    // kMaxBlendedSpriteSide or a texture cannot be made.
    std::expected<bool, Error> blend(SDL_Renderer* renderer, const RgbaImage& atlas, const SDL_Rect& texels,
                                     int factor, const SDL_Rect& dst, const SDL_Rect& clip);
    // The size of the texture kept, in bytes of pixels.
    std::size_t bytes() const {
        return texture_ ? std::size_t{kMaxBlendedSpriteSide} * kMaxBlendedSpriteSide * 4 : 0;
    }

private:
    SDL_Renderer* renderer_ = nullptr;
    TexturePtr texture_;
    std::array<std::uint32_t, kMaxBlendedSpriteSide> spread_{};  // a texel row, each texel `factor` times
};

// What the renderer draws from. Built once after the window exists.
struct TextureSet {
    TexturePtr atlas;        // sprite atlas; its filtering is set by every pass
    TexturePtr glyph_atlas;  // atlas of `glyphs`, linear filtering
    GlyphSet glyphs;
    std::vector<UiImageTexture> images;  // first match by name wins
    RgbaImage atlas_image;   // the atlas's pixels, for `scaled_atlas`; empty leaves it unmade
    mutable ScaledAtlas scaled_atlas;  // caches of the draw pass on the software renderer
    mutable StretchedLight stretched_light;
    mutable StretchedGlyphs stretched_glyphs;
    mutable LitWorld lit_world;
    mutable ColorBands color_bands;
    mutable BlendedSprites blended_sprites;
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

// How the software renderer's quads went, counted by the sink: filled rectangles, translucent
// ones blended from bands, copies from the scaled atlas, sprites of partial alpha blended on the
// CPU, glyphs blended from a kept stretch,
// rectangles SDL recognised itself (copies, stretched or not), and quads its triangle rasteriser
// draws (untextured ones that are not opaque, and textured ones between texels or rotated).
struct SoftwareCounts {
    std::size_t fills = 0, banded_fills = 0, scaled_copies = 0, blended_sprites = 0, stretched_glyphs = 0, copies = 0,
                triangles = 0;
};

// What the software renderer's shortcuts need from the pass: the output and the clip in force,
// and the scaled atlas for this list's sprites when there is one.
struct SoftwarePass {
    int width = 0, height = 0;  // the output, in pixels
    bool bands = false;         // the output takes ColorBands' blend as the triangles' own
    bool xrgb = false;          // the output is XRGB8888
    SDL_Rect clip{};            // within the output
    SDL_Texture* scaled_atlas = nullptr;
    int factor = 0;
    SoftwareCounts* counts = nullptr;
};

// On the software renderer (`software` given) opaque rectangles go out as filled rectangles,
// translucent ones as bands of their colour, sprites at the scaled atlas's factor as unstretched
// copies from it (or, of partial alpha, blended on the CPU) and stretched glyphs as copies of a kept stretch, where each gives the pixels
// the plain submission would; everything else as raw geometry, in order.
class RendererSink final : public BatchSink {
public:
    RendererSink(SDL_Renderer* renderer, const TextureSet& textures, const SoftwarePass* software = nullptr)
        : renderer_(renderer), textures_(textures), software_(software) {}
    std::expected<void, Error> submit(Slot slot, std::span<const Vertex> vertices,
                                      std::span<const std::uint16_t> indices) override;

private:
    std::expected<void, Error> geometry(SDL_Texture* texture, std::span<const Vertex> vertices,
                                        std::span<const std::uint16_t> indices);
    std::expected<void, Error> fills();

    SDL_Renderer* renderer_;
    const TextureSet& textures_;
    const SoftwarePass* software_;
    std::vector<std::uint16_t> rebased_;
    std::vector<SDL_FRect> fills_;
    std::array<float, 4> fill_color_{};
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

// Appends one quad; returns false, appending nothing, when a transformed corner is not finite
// or lies beyond kMaxQuadCoordinate. Its triangles share the top-left to bottom-right diagonal
// when the quad maps onto whole texels of a `texels`-sized texture, upright or mirrored (or
// samples none): the software renderer then recognises the pair as one rectangle and blits it
// instead of rasterising two triangles. Rotated coordinates, and coordinates between texels,
// share the other diagonal, which it always draws as triangles: its rectangle path would read
// a rotation as a flip, and truncate coordinates to the texel below.
bool push_quad(QuadList& out, const Transform& t, float x, float y, float w, float h, const Uv& uv,
               const Color& color, TexelSize texels = {});

// Owns the quad list, reused across lists and frames.
class Batcher {
public:
    // Off, the software renderer gets the plain submissions too (to compare the two).
    bool software_shortcuts = true;
    // Added to by every pass on the software renderer.
    SoftwareCounts software_counts;

    std::expected<void, Error> draw_commands(BatchSink& sink, const TextureSet& textures,
                                             std::span<const Command> commands, const Transform& transform);

private:
    std::expected<void, Error> add(BatchSink& sink, Slot slot, const Transform& t, float x, float y, float w,
                                   float h, const Uv& uv, const Color& color);
    std::expected<void, Error> flush(BatchSink& sink, Slot slot);

    QuadList quads_;
    TexelSize texels_;  // of the current slot's texture
};

std::expected<void, Error> draw_commands(SDL_Renderer* renderer, const TextureSet& textures,
                                         std::span<const Command> commands, const Transform& transform,
                                         Batcher& batcher, const SoftwarePass* software = nullptr);

// True when texture exists and has exactly this size in pixels.
bool texture_matches_size(SDL_Texture* texture, std::uint32_t width, std::uint32_t height);

// The world rectangle rounded out to whole pixels for the clip: left and top truncated,
// width and height rounded up, all clamped before the integer conversion.
SDL_Rect world_clip_rect(const Layout& layout);

// Clear, backdrop, world, light, overlay, UI; no present, so tests can read pixels back.
std::expected<void, Error> render_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                        const Frame& frame, const Layout& layout, Batcher& batcher);
// render_frame, then present.
std::expected<void, Error> draw_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                      const Frame& frame, const Layout& layout, Batcher& batcher);

}  // namespace tarnwick
