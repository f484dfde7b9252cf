// The software renderer's shortcuts: where SDL's own software paths for a quad, the light or a
// glyph are slow, draws that give the same pixels, each behind its own switch and counted, and
// the caches they draw from.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/draw.hpp"

namespace tarnwick {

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
    // Whether those texels are all opaque: blended, they give what a copy gives.
    bool opaque(int x, int y, int w, int h) const;

private:
    // Texels counted above and left of each corner of the image: (width + 1) x (height + 1).
    struct Counts {
        std::vector<std::uint32_t> above_left;
        std::size_t stride = 0;
        std::uint32_t in(int x, int y, int w, int h) const;
    };
    SDL_Renderer* renderer_ = nullptr;
    int factor_ = 0;
    TexturePtr texture_;
    std::size_t bytes_ = 0;
    Counts partial_;      // of partial alpha
    Counts translucent_;  // not opaque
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
// modulate blit goes a pixel at a time through a switch; multiplied here in the output itself,
// with its rounding, the world gets the same pixels in a fraction of the time.
class LitWorld {
public:
    // Multiplies `area` of `output` (within `light_rect`) by the stretched light lying over
    // `light_rect`, RGBA rows. False, drawing nothing, when `output` is null (SoftwarePass::output).
    std::expected<bool, Error> multiply(SDL_Renderer* renderer, SDL_Surface* output,
                                        std::span<const std::uint8_t> light, const SDL_Rect& light_rect,
                                        const SDL_Rect& area);
    // The part of the output the last multiply covered.
    const SDL_Rect& area() const { return area_; }

private:
    SDL_Rect area_{};
};

// The kept stretches never pass this many bytes together, nor a side this many pixels.
inline constexpr std::size_t kMaxStretchedGlyphBytes = std::size_t{8} << 20;
inline constexpr int kMaxStretchedGlyphSide = 512;

// Glyphs of the glyph atlas stretched (linear) to the sizes they are drawn at, for the software
// renderer: it stretches a glyph into a temporary surface of the destination's size and blends
// that, so blending the kept stretch gives the same pixels without the stretch. Each is kept as
// a texture and as RGBA rows, which the CPU blends where SDL's own blend would modulate it. All
// are dropped when the next would pass kMaxStretchedGlyphBytes.
class StretchedGlyphs {
public:
    struct Stretch {
        TexturePtr texture;                // with the blend mode blend
        std::vector<std::uint32_t> pixels;  // RGBA, width x height
        int width = 0, height = 0;
    };
    // The texels `texels` of `glyphs` stretched to width x height on `renderer`; null when it
    // cannot be made.
    const Stretch* at(SDL_Renderer* renderer, const GlyphSet& glyphs, const SDL_Rect& texels, int width, int height);
    // The size of the stretches kept, in bytes of pixels (texture and rows).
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
    std::unordered_map<Key, Stretch, KeyHash> stretched_;
    std::size_t bytes_ = 0;
    bool failed_ = false;  // for this renderer: not tried again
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

// Sprites at a whole factor drawn on the CPU from the atlas itself, for the software renderer.
// Of partial alpha, stretched by that factor and blended as they are, SDL blends them a pixel at
// a time (its copies blend quicker but round otherwise); blended here in the output itself, with
// its rounding, they get the same pixels in a fraction of the time. The copies from the scaled
// atlas it does give here too, where their blend rounds as this one does: opaque or clear
// sprites, and modulated ones (SDL's modulated blend a pixel at a time). That blend leaves a
// pixel under a clear texel as it is and puts an opaque texel's colour in place, so those are
// skipped and, unmodulated, copied.
inline constexpr int kMaxBlendedSpriteSide = 512;
class BlendedSprites {
public:
    // Blends the texels `texels` of `atlas` repeated `factor` times, each channel multiplied by
    // that of `modulate` (RGBA bytes in memory order), over `dst` of `output` where `clip` leaves
    // it. False, drawing nothing, when `output` is null (SoftwarePass::output) or the sprite passes
    // kMaxBlendedSpriteSide.
    std::expected<bool, Error> blend(SDL_Renderer* renderer, SDL_Surface* output, const RgbaImage& atlas,
                                     const SDL_Rect& texels, int factor, const SDL_Rect& dst, const SDL_Rect& clip,
                                     std::uint32_t modulate = 0xffffffff);

private:
    // Pixels of a row whose texels are all clear, all opaque or all of partial alpha.
    struct Run {
        int x = 0, n = 0;
        std::uint8_t kind = 0;
    };
    // A texel row, each texel `factor` times: as RGBA where blended, as the output's pixel where
    // opaque.
    std::array<std::uint32_t, kMaxBlendedSpriteSide> spread_{};
    std::array<Run, kMaxBlendedSpriteSide> runs_{};  // of spread_, left to right
    int run_count_ = 0;
};

// Every cache of the shortcuts, for one renderer.
struct SoftwareCaches {
    ScaledAtlas scaled_atlas;
    StretchedLight stretched_light;
    StretchedGlyphs stretched_glyphs;
    LitWorld lit_world;
    ColorBands color_bands;
    BlendedSprites blended_sprites;
};

// The shortcuts: opaque rectangles as filled rectangles, translucent ones blended from bands of
// their colour, sprites at the scaled atlas's factor copied from it unstretched (or, of partial
// alpha, blended on the CPU, and where the copy's blend rounds as the CPU's, spread from the atlas
// on the CPU), stretched glyphs as copies of a kept stretch (or, their colour
// modulated, blended from it on the CPU), the world multiplied
// by the stretched light on the CPU, the kept stretch of the light blitted, and no clear under a
// backdrop that fills the whole output first. One list gives the enum, the names and the count.
#define TARNWICK_SOFTWARE_SHORTCUTS(X) \
    X(fill)                            \
    X(banded_fill)                     \
    X(scaled_copy)                     \
    X(blended_sprite)                  \
    X(spread_sprite)                   \
    X(stretched_glyph)                 \
    X(blended_glyph)                   \
    X(lit_world)                       \
    X(stretched_light)                 \
    X(covered_clear)
#define TARNWICK_SHORTCUT_ENUM(name) name,
#define TARNWICK_SHORTCUT_NAME(name) #name,
enum class Shortcut : std::size_t { TARNWICK_SOFTWARE_SHORTCUTS(TARNWICK_SHORTCUT_ENUM) };
inline constexpr std::string_view kShortcutNames[] = {TARNWICK_SOFTWARE_SHORTCUTS(TARNWICK_SHORTCUT_NAME)};
#undef TARNWICK_SHORTCUT_NAME
#undef TARNWICK_SHORTCUT_ENUM
#undef TARNWICK_SOFTWARE_SHORTCUTS
inline constexpr std::size_t kShortcuts = std::size(kShortcutNames);

struct ShortcutRow {
    std::string_view name;
    bool on = true;
    std::size_t taken = 0;  // since the counts were last cleared
};

// Each shortcut's name, switch and count, and the quads SDL drew itself.
class ShortcutTable {
public:
    std::span<ShortcutRow> rows() { return rows_; }
    std::span<const ShortcutRow> rows() const { return rows_; }
    ShortcutRow& operator[](Shortcut s) { return rows_[static_cast<std::size_t>(s)]; }
    const ShortcutRow& operator[](Shortcut s) const { return rows_[static_cast<std::size_t>(s)]; }
    bool on(Shortcut s) const { return (*this)[s].on; }
    void set_all(bool on);
    void clear_counts();

    // Quads SDL drew itself: rectangles its rectangle path recognised (copies, stretched or not),
    // and quads its triangle rasteriser drew (untextured ones not opaque, textured ones between
    // texels or rotated).
    std::size_t copies = 0, triangles = 0;

private:
    std::array<ShortcutRow, kShortcuts> rows_ = [] {
        std::array<ShortcutRow, kShortcuts> rows{};
        for (std::size_t i = 0; i < kShortcuts; ++i) rows[i].name = kShortcutNames[i];
        return rows;
    }();
};

// What the shortcuts need from the pass: the output and the clip in force, and the scaled atlas
// for this list's sprites when there is one.
struct SoftwarePass {
    int width = 0, height = 0;  // the output, in pixels
    bool bands = false;         // the output takes ColorBands' blend as the triangles' own
    bool xrgb = false;          // the output is XRGB8888
    // The XRGB8888 surface the renderer draws into, which the CPU rewrites; null when it draws
    // into a texture or another format.
    SDL_Surface* output = nullptr;
    SDL_Rect clip{};            // within the output
    SDL_Texture* scaled_atlas = nullptr;
    int factor = 0;
};

// The shortcuts for the frames of one renderer: held beside the textures it draws from, and
// released before them.
class SoftwareDraw {
public:
    ShortcutTable shortcuts;
    SoftwareCaches caches;

    // Starts a frame: whether `renderer` is the software renderer; the pass then covers the
    // whole output.
    bool begin(SDL_Renderer* renderer);
    // Whether the frame's clear can be left out: `backdrop`, drawn at `ui` first thing, starts with
    // an opaque rectangle over every pixel of the output.
    bool covers_output(std::span<const Command> backdrop, const Transform& ui);
    // The world's lists next, in the clip `clip`; sprites at the layout's whole scale from the
    // atlas scaled to it.
    void enter_world(SDL_Renderer* renderer, const TextureSet& textures, const Layout& layout, const SDL_Rect& clip);
    // The UI's lists next: the whole output, no scaled atlas.
    void leave_world();
    // The light texture `light` (holding `lightmap`) over `dst` by the quickest way that gives
    // the pixels of the plain draw; false when none applies.
    std::expected<bool, Error> draw_light(SDL_Renderer* renderer, SDL_Texture* light, const Lightmap& lightmap,
                                          const SDL_FRect& dst);
    const SoftwarePass& pass() const { return pass_; }

private:
    SoftwarePass pass_;
};

// The quads of one list through the shortcuts where each gives the pixels the plain submission
// would; everything else as raw geometry, in order.
class SoftwareSink final : public BatchSink {
public:
    SoftwareSink(SDL_Renderer* renderer, const TextureSet& textures, SoftwareDraw& software)
        : renderer_(renderer), textures_(textures), software_(software) {}
    std::expected<void, Error> submit(Slot slot, std::span<const Vertex> vertices,
                                      std::span<const std::uint16_t> indices) override;

private:
    // What a quad's shortcut did: drew it, left it to SDL, or failed.
    using Taken = std::expected<std::optional<Shortcut>, Error>;
    Taken untextured(std::size_t q, const Vertex& tl, const Vertex& br);
    Taken scaled(std::size_t q, const Vertex& tl, const Vertex& br);
    Taken glyph(std::size_t q, const Vertex& tl, const Vertex& br);
    // Pending fills, then the quads from the run's start to `end` as raw geometry.
    std::expected<void, Error> raw_until(std::size_t end);
    std::expected<void, Error> fills();

    SDL_Renderer* renderer_;
    const TextureSet& textures_;
    SoftwareDraw& software_;
    // The submission in progress.
    SDL_Texture* texture_ = nullptr;
    TexelSize texels_;
    std::span<const Vertex> vertices_;
    std::span<const std::uint16_t> indices_;
    std::size_t run_ = 0;  // the first quad of the raw geometry still to submit
    bool bands_ = false;   // translucent rectangles can be banded
    std::vector<std::uint16_t> rebased_;
    std::vector<SDL_FRect> fills_;
    std::array<float, 4> fill_color_{};
};

}  // namespace tarnwick
