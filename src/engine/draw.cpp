#include "engine/draw.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/block_font.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

constexpr Uv kNoUv{};

Error sdl_error(std::string_view prefix = {}) { return Error{std::string(prefix) + SDL_GetError()}; }

bool corner_ok(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxQuadCoordinate; }

Slot slot_of(const Command& command, const TextureSet& textures, bool& drawable) {
    drawable = true;
    if (std::holds_alternative<SpriteCommand>(command)) return {SlotKind::atlas, 0};
    if (const auto* image = std::get_if<ImageCommand>(&command)) {
        for (std::size_t i = 0; i < textures.images.size(); ++i) {
            if (textures.images[i].name == image->image) return {SlotKind::image, i};
        }
        drawable = false;
        return {};
    }
    if (const auto* text = std::get_if<TextCommand>(&command); text && text->uses_glyph_atlas()) {
        return {SlotKind::glyphs, 0};
    }
    return {};
}

// Clamped in floating point first: casting an out-of-range float to int is undefined.
int clip_origin(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(static_cast<double>(v)), -1073741824.0, 1073741823.0));
}
int clip_extent(float v) {
    if (std::isnan(v)) return 1;
    return static_cast<int>(std::clamp(std::ceil(static_cast<double>(v)), 1.0, 1073741823.0));
}

// Whether the software renderer's rectangle path reads exactly the texels between the
// coordinates a and b (b < a mirrors) on an axis of `size` texels, as it computes them: a * size
// and the signed length b * size - a * size in float, a negative length turned round, clipped
// to the texture, both truncated toward zero. With the size unknown, only a length counts.
bool whole_texels(float a, float b, float size) {
    if (size <= 0) return a != b;
    if (!(a >= 0 && a <= 1 && b >= 0 && b <= 1) || a == b) return false;
    const float low = std::min(a, b) * size, high = std::max(a, b) * size;
    const float want_low = std::round(low), want_high = std::round(high);
    if (std::fabs(low - want_low) > 1e-3f || std::fabs(high - want_high) > 1e-3f) return false;
    float x = a * size, len = b * size - x;
    if (len < 0) {
        len = -len;
        x -= len;
    }
    const float right = std::min(x + len, size);
    x = std::max(x, 0.0f);
    return static_cast<float>(static_cast<int>(x)) == want_low &&
           static_cast<float>(static_cast<int>(right - x)) == want_high - want_low;
}

// Corners top-left, top-right, bottom-left, bottom-right of a rectangle of whole texels, upright
// or mirrored (the rectangle path flips those) but not rotated. A plain-colour quad has nothing
// to sample; a textured one with degenerate coordinates would be filled with its vertex colour.
bool blits_as_rectangle(const Uv& uv, TexelSize texels) {
    if (texels.w <= 0 && texels.h <= 0 && uv == Uv{}) return true;
    return uv[0] == uv[4] && uv[2] == uv[6] && uv[1] == uv[3] && uv[5] == uv[7] &&
           whole_texels(uv[0], uv[2], texels.w) && whole_texels(uv[1], uv[5], texels.h);
}

TexelSize texels_of(Slot slot, const TextureSet& textures) {
    SDL_Texture* texture = nullptr;
    switch (slot.kind) {
        case SlotKind::none: return {};
        case SlotKind::glyphs:
            return {static_cast<float>(textures.glyphs.width), static_cast<float>(textures.glyphs.height)};
        case SlotKind::atlas: texture = textures.atlas.get(); break;
        case SlotKind::image: texture = textures.images[slot.image].texture.get(); break;
    }
    TexelSize size;
    if (texture && !SDL_GetTextureSize(texture, &size.w, &size.h)) return {};
    return size;
}

std::expected<void, Error> set_atlas_scale(const TextureSet& textures, SDL_ScaleMode mode) {
    if (textures.atlas && !SDL_SetTextureScaleMode(textures.atlas.get(), mode)) return std::unexpected(sdl_error());
    return {};
}

// A colour channel as the software renderer stores it.
int channel(float v) { return static_cast<int>(std::roundf(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The indices push_quad gives a quad whose triangles share the top-left to bottom-right diagonal.
bool rectangle_indices(std::span<const std::uint16_t> six) { return six[2] == six[0] + 3; }

// The pixels the software renderer's triangles cover for the corners tl and br: it truncates
// every corner toward zero and fills the whole pixels between. Opaque, a filled rectangle there
// gives the same pixels; nullopt when it covers none.
std::optional<SDL_FRect> covered_pixels(const Vertex& tl, const Vertex& br) {
    const float x0 = std::trunc(tl.x), y0 = std::trunc(tl.y), x1 = std::trunc(br.x), y1 = std::trunc(br.y);
    if (!(x0 < x1 && y0 < y1)) return std::nullopt;
    return SDL_FRect{x0, y0, x1 - x0, y1 - y0};
}

// The first texel and the texel count SDL's rectangle path reads between the coordinates a < b on
// an axis of `size` texels: a * size and the length b * size - a * size in float, clipped to the
// texture, both truncated toward zero.
std::pair<int, int> texel_span(float a, float b, float size) {
    const float x = a * size, right = std::min(x + (b * size - x), size);
    const float start = std::max(x, 0.0f);
    return {static_cast<int>(start), static_cast<int>(right - start)};
}

// The upright quad tl..br drawn from the atlas scaled by pass.factor: the source and destination
// of the copy from it, the texels and the truncated destination, and whether it must be blended
// here rather than copied.
struct ScaledSprite {
    SDL_FRect from, to;
    SDL_Rect texels, dst;
    bool blend_here = false;
};

// How the upright quad tl..br goes from the atlas scaled by pass.factor with the pixels SDL's
// rectangle path draws from the atlas (`texels` big): it copies a source rect of whole texels to
// the destination truncated to whole pixels, stretching by repeating texels when the destination
// is exactly `factor` times the source, and then, clipped, repeats them from the texel the clip's
// cut lands in only when the cut is a whole number of texels (a destination that leaves the
// output is stretched whole and then clipped). The stretch in place blends texels of partial
// alpha a unit apart from a copy unless it modulates them too: those are blended here. Nullopt
// where the two would differ: another size, a mirror, such a cut.
std::optional<ScaledSprite> scaled_sprite(const Vertex& tl, const Vertex& br, TexelSize texels,
                                          const SoftwarePass& pass, const ScaledAtlas& atlas) {
    if (!(tl.u < br.u && tl.v < br.v)) return std::nullopt;
    const auto [sx, sw] = texel_span(tl.u, br.u, texels.w);
    const auto [sy, sh] = texel_span(tl.v, br.v, texels.h);
    const float dwf = br.x - tl.x, dhf = br.y - tl.y;
    const int k = pass.factor;
    const int dx = static_cast<int>(tl.x), dy = static_cast<int>(tl.y);
    const int dw = static_cast<int>(dwf), dh = static_cast<int>(dhf);
    if (sw <= 0 || sh <= 0 || dw != k * sw || dh != k * sh) return std::nullopt;
    const bool inside = dx >= 0 && dy >= 0 && dx + dw <= pass.width && dy + dh <= pass.height;
    bool blend_here = false;
    if (inside) {
        const SDL_Rect& c = pass.clip;
        for (const int cut : {c.x - dx, c.y - dy, dx + dw - (c.x + c.w), dy + dh - (c.y + c.h)}) {
            if (cut > 0 && cut % k != 0) return std::nullopt;
        }
        // Stretched in place; copied from the stretched copy at the output's edge.
        const bool modulated =
            channel(tl.r) != 255 || channel(tl.g) != 255 || channel(tl.b) != 255 || channel(tl.a) != 255;
        blend_here = !modulated && !atlas.opaque_or_clear(sx, sy, sw, sh);
    }
    const auto f = [](int v) { return static_cast<float>(v); };
    return ScaledSprite{SDL_FRect{f(k * sx), f(k * sy), f(k * sw), f(k * sh)}, SDL_FRect{tl.x, tl.y, dwf, dhf},
                        SDL_Rect{sx, sy, sw, sh}, SDL_Rect{dx, dy, dw, dh}, blend_here};
}

// A glyph SDL's rectangle path stretches: the texels, and the destination as it is given and as
// the stretch's size, which it truncates.
struct GlyphStretch {
    SDL_Rect texels;
    int width = 0, height = 0;
    SDL_FRect dst;
};

// The stretch of the upright glyph quad tl..br (from an atlas `texels` big), where blending a kept
// stretch of its texels at its size gives what SDL's rectangle path draws: it stretches the
// texels (linear) into a surface of the truncated destination's size and blends that there, when
// the clip leaves the destination whole; a destination that leaves the output it stretches whole
// and then clips. Nullopt where the two could differ (a mirror, a destination the clip cuts
// inside the output), where nothing is stretched, and past kMaxStretchedGlyphSide.
std::optional<GlyphStretch> glyph_stretch(const Vertex& tl, const Vertex& br, TexelSize texels,
                                          const SoftwarePass& pass) {
    if (!(tl.u < br.u && tl.v < br.v)) return std::nullopt;
    const auto [sx, sw] = texel_span(tl.u, br.u, texels.w);
    const auto [sy, sh] = texel_span(tl.v, br.v, texels.h);
    const SDL_FRect dst{tl.x, tl.y, br.x - tl.x, br.y - tl.y};
    const int dx = static_cast<int>(dst.x), dy = static_cast<int>(dst.y);
    const int dw = static_cast<int>(dst.w), dh = static_cast<int>(dst.h);
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || (dw == sw && dh == sh) || dw > kMaxStretchedGlyphSide ||
        dh > kMaxStretchedGlyphSide) {
        return std::nullopt;
    }
    const bool inside = dx >= 0 && dy >= 0 && dx + dw <= pass.width && dy + dh <= pass.height;
    const SDL_Rect& c = pass.clip;
    if (inside && !(dx >= c.x && dy >= c.y && dx + dw <= c.x + c.w && dy + dh <= c.y + c.h)) return std::nullopt;
    return GlyphStretch{SDL_Rect{sx, sy, sw, sh}, dw, dh, dst};
}

// Whether the glyph atlas draws stretched glyphs the way StretchedGlyphs keeps them: from the
// glyphs' own pixels, linear, blended.
bool glyphs_stretch_as_kept(SDL_Texture* atlas, const GlyphSet& glyphs) {
    SDL_ScaleMode scale = SDL_SCALEMODE_NEAREST;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    return atlas && glyphs.pixels.size() == std::size_t{glyphs.width} * glyphs.height * 4 &&
           texture_matches_size(atlas, glyphs.width, glyphs.height) &&
           SDL_GetNumberProperty(SDL_GetTextureProperties(atlas), SDL_PROP_TEXTURE_FORMAT_NUMBER, 0) ==
               SDL_PIXELFORMAT_RGBA32 &&
           SDL_GetTextureScaleMode(atlas, &scale) && scale == SDL_SCALEMODE_LINEAR &&
           SDL_GetTextureBlendMode(atlas, &blend) && blend == SDL_BLENDMODE_BLEND;
}

// A rectangle as the software renderer takes a destination: each number truncated.
SDL_FRect truncated(const SDL_FRect& r) { return {std::trunc(r.x), std::trunc(r.y), std::trunc(r.w), std::trunc(r.h)}; }

}  // namespace

SDL_Texture* ScaledAtlas::at(SDL_Renderer* renderer, const RgbaImage& image, int factor) {
    if (renderer == renderer_ && factor == factor_) return texture_.get();
    texture_.reset();
    bytes_ = 0;
    renderer_ = renderer;
    factor_ = factor;
    const std::size_t k = static_cast<std::size_t>(factor);
    const std::size_t w = image.width * k, h = image.height * k;
    if (factor < 1 || image.pixels.size() != std::size_t{image.width} * image.height * 4 || w == 0 || h == 0 ||
        w > INT_MAX / 4 || h > INT_MAX || w * h * 4 > kMaxScaledAtlasBytes) {
        return nullptr;
    }
    TexturePtr t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, static_cast<int>(w),
                                   static_cast<int>(h)));
    // One source row at a time: `factor` rows of the copy.
    std::vector<std::uint8_t> band(w * 4 * k);
    for (std::size_t y = 0; t && y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + y * image.width * 4;
        for (std::size_t x = 0; x < w; ++x) std::copy_n(row + x / k * 4, 4, band.data() + x * 4);
        for (std::size_t r = 1; r < k; ++r) std::copy_n(band.data(), w * 4, band.data() + r * w * 4);
        const SDL_Rect rows{0, static_cast<int>(y * k), static_cast<int>(w), factor};
        if (!SDL_UpdateTexture(t.get(), &rows, band.data(), static_cast<int>(w * 4))) t.reset();
    }
    if (!t || !SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND) ||
        !SDL_SetTextureScaleMode(t.get(), SDL_SCALEMODE_NEAREST)) {
        // The plain path still draws every sprite; the copy is only quicker.
        std::fprintf(stderr, "Tarnwick: no atlas copy at %dx, sprites are stretched instead: %s\n", factor,
                     SDL_GetError());
        return nullptr;
    }
    texture_ = std::move(t);
    bytes_ = w * h * 4;
    partial_stride_ = std::size_t{image.width} + 1;
    partial_.assign(partial_stride_ * (std::size_t{image.height} + 1), 0);
    for (std::size_t y = 0; y < image.height; ++y) {
        std::uint32_t in_row = 0;
        for (std::size_t x = 0; x < image.width; ++x) {
            const std::uint8_t a = image.pixels[(y * image.width + x) * 4 + 3];
            in_row += a != 0 && a != 255;
            partial_[(y + 1) * partial_stride_ + x + 1] = partial_[y * partial_stride_ + x + 1] + in_row;
        }
    }
    return texture_.get();
}

std::span<const std::uint8_t> StretchedLight::pixels(const Lightmap& light, int width, int height) {
    const bool same = width == width_ && height == height_ && light == light_;
    if (same && (failed_ || !pixels_.empty())) return pixels_;
    light_ = light;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    texture_current_ = false;
    failed_ = false;
    SDL_Surface* source = SDL_CreateSurfaceFrom(static_cast<int>(light.width), static_cast<int>(light.height),
                                                SDL_PIXELFORMAT_ABGR8888, light_.pixels.data(),
                                                static_cast<int>(light.width * 4));
    SDL_Surface* target = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888, pixels_.data(), width * 4);
    const bool ok = source && target && SDL_StretchSurface(source, nullptr, target, nullptr, SDL_SCALEMODE_LINEAR);
    SDL_DestroySurface(source);
    SDL_DestroySurface(target);
    if (!ok) {
        // The light texture itself still draws the light; this is only quicker.
        std::fprintf(stderr, "Tarnwick: no stretched light, stretching it every frame instead: %s\n", SDL_GetError());
        pixels_.clear();
        failed_ = true;
    }
    return pixels_;
}

SDL_Texture* StretchedLight::at(SDL_Renderer* renderer, const Lightmap& light, int width, int height) {
    const std::span<const std::uint8_t> stretched = pixels(light, width, height);
    if (stretched.empty()) return nullptr;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    if (renderer != renderer_ || !texture_matches_size(texture_.get(), w, h)) {
        texture_.reset(
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, width, height));
        if (texture_ && (!SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_MOD) ||
                         !SDL_SetTextureScaleMode(texture_.get(), SDL_SCALEMODE_LINEAR))) {
            texture_.reset();
        }
        renderer_ = renderer;
        texture_current_ = false;
    }
    if (texture_ && !texture_current_) {
        texture_current_ = SDL_UpdateTexture(texture_.get(), nullptr, stretched.data(), width * 4);
        if (!texture_current_) texture_.reset();
    }
    return texture_.get();
}

SDL_Texture* ColorBands::at(SDL_Renderer* renderer, std::uint32_t color, int width) {
    if (renderer != renderer_ || width != width_) {
        bands_.clear();
        renderer_ = renderer;
        width_ = width;
        failed_ = false;
    }
    if (const auto found = bands_.find(color); found != bands_.end()) return found->second.get();
    if (failed_ || width < 1 || width > 16384) return nullptr;
    if (bands_.size() >= kMaxColorBands) bands_.clear();
    const std::uint32_t r = color >> 24, g = (color >> 16) & 0xff, b = (color >> 8) & 0xff, a = color & 0xff;
    pixels_.assign(static_cast<std::size_t>(width) * kColorBandRows, a << 24 | r << 16 | g << 8 | b);
    TexturePtr t(
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, kColorBandRows));
    if (!t || !SDL_UpdateTexture(t.get(), nullptr, pixels_.data(), width * 4) ||
        !SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND)) {
        // The triangles still draw every rectangle; the bands are only quicker.
        std::fprintf(stderr, "Tarnwick: no colour bands, translucent rectangles stay triangles: %s\n", SDL_GetError());
        failed_ = true;
        return nullptr;
    }
    return bands_.emplace(color, std::move(t)).first->second.get();
}

namespace {

// A channel multiplied the way SDL's modulate blit does it (MULT_DIV_255 there, in 16 bits,
// which s * d + 1 + its top byte never passes).
inline std::uint32_t modulated(std::uint32_t s, std::uint32_t d) {
    std::uint32_t x = s * d + 1;
    x += x >> 8;
    return x >> 8;
}

// RGBA `texels` over XRGB8888 `under`, `n` pixels, into `out`, the way SDL's blit of stretched
// texels blends them: the colour premultiplied by alpha (a no-op when opaque), the pixel scaled
// by the rest, each rounded as it rounds; the unused byte left clear.
void blend_row(const std::uint32_t* texels, const std::uint32_t* under, std::uint32_t* out, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
    const __m128i keep_rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto times = [&](__m128i s, __m128i d) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(s, d), one);
        v = _mm_add_epi16(v, _mm_srli_epi16(v, 8));
        return _mm_srli_epi16(v, 8);
    };
    // Two pixels in 16-bit lanes: the texels' R and B trade places to meet the pixels' order.
    const auto two = [&](__m128i t, __m128i d) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i s = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_and_si128(_mm_add_epi16(times(_mm_sub_epi16(full, a), d), times(s, a)), keep_rgb);
    };
    for (; x + 4 <= n; x += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
        const __m128i lo = two(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i hi = two(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) {
        const auto* t = reinterpret_cast<const std::uint8_t*>(texels + x);
        const std::uint32_t a = t[3], d = under[x];
        const auto channel = [&](std::uint32_t s, std::uint32_t below) {
            return modulated(255 - a, below) + modulated(s, a);
        };
        out[x] = channel(t[0], (d >> 16) & 0xff) << 16 | channel(t[1], (d >> 8) & 0xff) << 8 | channel(t[2], d & 0xff);
    }
}

// Output pixels XRGB8888 `world` times the RGBA `light`, `n` of them, into `out`; the unused byte
// left clear, as SDL's blit leaves it.
void modulate_row(const std::uint8_t* light, const std::uint32_t* world, std::uint32_t* out, int n) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes, where the light's R and B trade places to meet the
    // world's B, G, R order and its alpha becomes 0 to clear the unused byte.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i keep_rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto bgr0 = [&](__m128i v) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_and_si128(v, keep_rgb);
    };
    const auto times = [&](__m128i s, __m128i d) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(s, d), one);
        v = _mm_add_epi16(v, _mm_srli_epi16(v, 8));
        return _mm_srli_epi16(v, 8);
    };
    for (; x + 4 <= n; x += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + x * 4));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(world + x));
        const __m128i lo = times(bgr0(_mm_unpacklo_epi8(l, zero)), _mm_unpacklo_epi8(w, zero));
        const __m128i hi = times(bgr0(_mm_unpackhi_epi8(l, zero)), _mm_unpackhi_epi8(w, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) {
        const std::uint32_t p = world[x];
        out[x] = modulated(light[x * 4], (p >> 16) & 0xff) << 16 | modulated(light[x * 4 + 1], (p >> 8) & 0xff) << 8 |
                 modulated(light[x * 4 + 2], p & 0xff);
    }
}

}  // namespace

std::expected<bool, Error> LitWorld::multiply(SDL_Renderer* renderer, std::span<const std::uint8_t> light,
                                              const SDL_Rect& light_rect, const SDL_Rect& area) {
    if (area.w < 1 || area.h < 1 || area.x < light_rect.x || area.y < light_rect.y ||
        area.x + area.w > light_rect.x + light_rect.w || area.y + area.h > light_rect.y + light_rect.h ||
        light.size() != static_cast<std::size_t>(light_rect.w) * static_cast<std::size_t>(light_rect.h) * 4) {
        return false;
    }
    if (renderer != renderer_ || area.w != width_ || area.h != height_) {
        texture_.reset(
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, area.w, area.h));
        if (texture_ && !SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE)) texture_.reset();
        renderer_ = renderer;
        width_ = area.w;
        height_ = area.h;
    }
    if (!texture_) return false;
    SDL_Surface* world = SDL_RenderReadPixels(renderer, &area);
    if (!world) return std::unexpected(sdl_error("Could not read the world back: "));
    void* out = nullptr;
    int out_pitch = 0;
    const bool usable = world->format == SDL_PIXELFORMAT_XRGB8888 && world->w == area.w && world->h == area.h;
    if (!usable || !SDL_LockTexture(texture_.get(), nullptr, &out, &out_pitch)) {
        SDL_DestroySurface(world);
        return false;
    }
    const std::size_t light_pitch = static_cast<std::size_t>(light_rect.w) * 4;
    for (int y = 0; y < area.h; ++y) {
        const auto* l = light.data() + static_cast<std::size_t>(area.y - light_rect.y + y) * light_pitch +
                        static_cast<std::size_t>(area.x - light_rect.x) * 4;
        const auto* w = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(world->pixels) +
                                                                static_cast<std::size_t>(y) * world->pitch);
        auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) +
                                                   static_cast<std::size_t>(y) * out_pitch);
        modulate_row(l, w, o, area.w);
    }
    SDL_UnlockTexture(texture_.get());
    SDL_DestroySurface(world);
    const SDL_FRect dst{static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.w),
                        static_cast<float>(area.h)};
    if (!SDL_RenderTexture(renderer, texture_.get(), nullptr, &dst)) return std::unexpected(sdl_error());
    return true;
}

std::expected<bool, Error> BlendedSprites::blend(SDL_Renderer* renderer, const RgbaImage& atlas,
                                                 const SDL_Rect& texels, int factor, const SDL_Rect& dst,
                                                 const SDL_Rect& clip) {
    SDL_Rect area{};
    // Nothing of it lands inside the clip, and SDL's blit draws nothing either.
    if (!SDL_GetRectIntersection(&dst, &clip, &area)) return true;
    const auto k = static_cast<std::uint32_t>(factor);
    if (factor < 1 || area.w > kMaxBlendedSpriteSide || area.h > kMaxBlendedSpriteSide || texels.x < 0 ||
        texels.y < 0 || static_cast<std::uint32_t>(texels.x + texels.w) > atlas.width ||
        static_cast<std::uint32_t>(texels.y + texels.h) > atlas.height ||
        atlas.pixels.size() != std::size_t{atlas.width} * atlas.height * 4) {
        return false;
    }
    if (renderer != renderer_ || !texture_) {
        texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         kMaxBlendedSpriteSide, kMaxBlendedSpriteSide));
        if (texture_ && !SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE)) texture_.reset();
        renderer_ = renderer;
    }
    if (!texture_) return false;
    SDL_Surface* under = SDL_RenderReadPixels(renderer, &area);
    if (!under) return std::unexpected(sdl_error("Could not read the world back: "));
    const SDL_Rect part{0, 0, area.w, area.h};
    void* out = nullptr;
    int out_pitch = 0;
    const bool usable = under->format == SDL_PIXELFORMAT_XRGB8888 && under->w == area.w && under->h == area.h;
    if (!usable || !SDL_LockTexture(texture_.get(), &part, &out, &out_pitch)) {
        SDL_DestroySurface(under);
        return false;
    }
    // The texel under each pixel: the clip cuts whole texels, so pixel i of the destination
    // repeats texel i / factor.
    const auto ox = static_cast<std::uint32_t>(area.x - dst.x), oy = static_cast<std::uint32_t>(area.y - dst.y);
    const std::uint32_t* row = nullptr;
    for (int y = 0; y < area.h; ++y) {
        // A texel row spread to the pixels it covers, once for its `factor` rows.
        const std::uint32_t texel_y = (oy + static_cast<std::uint32_t>(y)) / k;
        if (!row || (oy + static_cast<std::uint32_t>(y)) % k == 0) {
            const auto* texel_row = reinterpret_cast<const std::uint32_t*>(atlas.pixels.data()) +
                                    (static_cast<std::size_t>(texels.y) + texel_y) * atlas.width +
                                    static_cast<std::size_t>(texels.x);
            for (int x = 0; x < area.w; ++x) {
                spread_[static_cast<std::size_t>(x)] = texel_row[(ox + static_cast<std::uint32_t>(x)) / k];
            }
            row = spread_.data();
        }
        const auto* d = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(under->pixels) +
                                                                static_cast<std::size_t>(y) * under->pitch);
        auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) +
                                                   static_cast<std::size_t>(y) * out_pitch);
        blend_row(row, d, o, area.w);
    }
    SDL_UnlockTexture(texture_.get());
    SDL_DestroySurface(under);
    const SDL_FRect from{0, 0, static_cast<float>(area.w), static_cast<float>(area.h)};
    const SDL_FRect to{static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.w),
                       static_cast<float>(area.h)};
    if (!SDL_RenderTexture(renderer, texture_.get(), &from, &to)) return std::unexpected(sdl_error());
    return true;
}

SDL_Texture* StretchedGlyphs::at(SDL_Renderer* renderer, const GlyphSet& glyphs, const SDL_Rect& texels, int width,
                                  int height) {
    if (renderer != renderer_) {
        stretched_.clear();
        bytes_ = 0;
        renderer_ = renderer;
        failed_ = false;
    }
    const auto bits = [](int a, int b, int c, int d) {
        const auto u = [](int v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)); };
        return u(a) << 48 | u(b) << 32 | u(c) << 16 | u(d);
    };
    const Key key{bits(texels.x, texels.y, texels.w, texels.h), bits(width, height, 0, 0)};
    if (const auto found = stretched_.find(key); found != stretched_.end()) return found->second.get();
    if (failed_ || width < 1 || height < 1 || width > kMaxStretchedGlyphSide || height > kMaxStretchedGlyphSide ||
        texels.x < 0 || texels.y < 0 || texels.w < 1 || texels.h < 1 ||
        static_cast<std::uint32_t>(texels.x + texels.w) > glyphs.width ||
        static_cast<std::uint32_t>(texels.y + texels.h) > glyphs.height) {
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (bytes_ + bytes > kMaxStretchedGlyphBytes) {
        stretched_.clear();
        bytes_ = 0;
    }
    pixels_.resize(bytes);
    // The source is only read; SDL takes a surface's pixels as mutable.
    SDL_Surface* source = SDL_CreateSurfaceFrom(static_cast<int>(glyphs.width), static_cast<int>(glyphs.height),
                                                SDL_PIXELFORMAT_RGBA32, const_cast<std::uint8_t*>(glyphs.pixels.data()),
                                                static_cast<int>(glyphs.width * 4));
    SDL_Surface* target = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_RGBA32, pixels_.data(), width * 4);
    TexturePtr t;
    if (source && target && SDL_StretchSurface(source, &texels, target, nullptr, SDL_SCALEMODE_LINEAR)) {
        t.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height));
    }
    SDL_DestroySurface(source);
    SDL_DestroySurface(target);
    if (!t || !SDL_UpdateTexture(t.get(), nullptr, pixels_.data(), width * 4) ||
        !SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND)) {
        // The glyph atlas still draws every glyph; the stretch is only quicker.
        std::fprintf(stderr, "Tarnwick: no kept glyph stretch, stretching glyphs every frame instead: %s\n",
                     SDL_GetError());
        failed_ = true;
        return nullptr;
    }
    bytes_ += bytes;
    return stretched_.emplace(key, std::move(t)).first->second.get();
}

namespace {

// The rectangle the light stretched over `dst` covers, where multiplying the world by it there
// gives the pixels the software renderer's own stretch of `light` gives: it stretches the whole
// buffer to the truncated destination and then multiplies, clipped; inside the output but cut
// by the clip it would stretch only the part left, so there it is not used. Needs the light
// texture's usual modes.
std::optional<SDL_Rect> light_stretch_rect(SDL_Texture* light, const Lightmap& lightmap, const SDL_FRect& dst,
                                           const SoftwarePass& pass) {
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_ScaleMode scale = SDL_SCALEMODE_NEAREST;
    Uint8 r = 0, g = 0, b = 0, a = 0;
    if (!SDL_GetTextureBlendMode(light, &blend) || blend != SDL_BLENDMODE_MOD ||
        !SDL_GetTextureScaleMode(light, &scale) || scale != SDL_SCALEMODE_LINEAR ||
        !SDL_GetTextureColorMod(light, &r, &g, &b) || !SDL_GetTextureAlphaMod(light, &a) || (r & g & b & a) != 255) {
        return std::nullopt;
    }
    const SDL_FRect d = truncated(dst);
    if (!(std::fabs(d.x) < 1e6f && std::fabs(d.y) < 1e6f && d.w >= 1 && d.h >= 1 && d.w < 1e5f && d.h < 1e5f)) {
        return std::nullopt;
    }
    const SDL_Rect rect{static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.w), static_cast<int>(d.h)};
    if (rect.w == static_cast<int>(lightmap.width) && rect.h == static_cast<int>(lightmap.height)) return std::nullopt;
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.x + rect.w <= pass.width && rect.y + rect.h <= pass.height;
    const SDL_Rect& c = pass.clip;
    if (inside && !(rect.x >= c.x && rect.y >= c.y && rect.x + rect.w <= c.x + c.w && rect.y + rect.h <= c.y + c.h)) {
        return std::nullopt;
    }
    return rect;
}

// The light over the world on the software renderer by the quickest way that gives the pixels
// of the plain draw: the world multiplied here, else the kept stretch blitted; false when
// neither applies.
std::expected<bool, Error> draw_stretched_light(SDL_Renderer* renderer, const TextureSet& textures,
                                                SDL_Texture* light, const Lightmap& lightmap, const SDL_FRect& dst,
                                                const SoftwarePass& pass) {
    const auto rect = light_stretch_rect(light, lightmap, dst, pass);
    if (!rect) return false;
    const std::span<const std::uint8_t> stretched = textures.stretched_light.pixels(lightmap, rect->w, rect->h);
    if (stretched.empty()) return false;
    SDL_Rect area{};
    if (SDL_GetRectIntersection(&*rect, &pass.clip, &area)) {
        auto lit = textures.lit_world.multiply(renderer, stretched, *rect, area);
        if (!lit || *lit) return lit;
    }
    SDL_Texture* texture = textures.stretched_light.at(renderer, lightmap, rect->w, rect->h);
    if (!texture) return false;
    const SDL_FRect whole = truncated(dst);
    if (!SDL_RenderTexture(renderer, texture, nullptr, &whole)) return std::unexpected(sdl_error());
    return true;
}

}  // namespace

bool ScaledAtlas::opaque_or_clear(int x, int y, int w, int h) const {
    const auto at = [&](int cx, int cy) {
        return partial_[static_cast<std::size_t>(cy) * partial_stride_ + static_cast<std::size_t>(cx)];
    };
    return at(x + w, y + h) - at(x, y + h) - at(x + w, y) + at(x, y) == 0;
}

bool push_quad(QuadList& out, const Transform& t, float x, float y, float w, float h, const Uv& uv,
               const Color& color, TexelSize texels) {
    const float x0 = t.x + x * t.scale;
    const float y0 = t.y + y * t.scale;
    const float x1 = t.x + (x + w) * t.scale;
    const float y1 = t.y + (y + h) * t.scale;
    if (!corner_ok(x0) || !corner_ok(y0) || !corner_ok(x1) || !corner_ok(y1)) return false;
    const float r = color[0] / 255.0f, g = color[1] / 255.0f, b = color[2] / 255.0f, a = color[3] / 255.0f;
    const auto tl = static_cast<std::uint16_t>(out.vertices.size());
    const auto tr = static_cast<std::uint16_t>(tl + 1), bl = static_cast<std::uint16_t>(tl + 2),
               br = static_cast<std::uint16_t>(tl + 3);
    out.vertices.push_back({x0, y0, r, g, b, a, uv[0], uv[1]});
    out.vertices.push_back({x1, y0, r, g, b, a, uv[2], uv[3]});
    out.vertices.push_back({x0, y1, r, g, b, a, uv[4], uv[5]});
    out.vertices.push_back({x1, y1, r, g, b, a, uv[6], uv[7]});
    if (x0 < x1 && y0 < y1 && blits_as_rectangle(uv, texels)) {
        out.indices.insert(out.indices.end(), {tl, tr, br, tl, br, bl});
    } else {
        out.indices.insert(out.indices.end(), {tl, tr, bl, tr, br, bl});
    }
    return true;
}

std::expected<void, Error> Batcher::flush(BatchSink& sink, Slot slot) {
    auto result = sink.submit(slot, quads_.vertices, quads_.indices);
    quads_.clear();
    return result;
}

std::expected<void, Error> Batcher::add(BatchSink& sink, Slot slot, const Transform& t, float x, float y,
                                        float w, float h, const Uv& uv, const Color& color) {
    if (push_quad(quads_, t, x, y, w, h, uv, color, texels_) && quads_.quads() >= kMaxBatchQuads) {
        return flush(sink, slot);
    }
    return {};
}

std::expected<void, Error> Batcher::draw_commands(BatchSink& sink, const TextureSet& textures,
                                                  std::span<const Command> commands, const Transform& t) {
    quads_.clear();
    Slot current;
    texels_ = {};
    for (const Command& command : commands) {
        bool drawable = true;
        const Slot slot = slot_of(command, textures, drawable);
        if (slot != current) {
            if (!quads_.vertices.empty()) {
                if (auto r = flush(sink, current); !r) return r;
            }
            current = slot;
            texels_ = texels_of(slot, textures);
        }
        if (!drawable) continue;

        std::expected<void, Error> added;
        if (const auto* rect = std::get_if<RectCommand>(&command)) {
            added = add(sink, current, t, rect->x, rect->y, rect->w, rect->h, kNoUv, rect->color);
        } else if (const auto* sprite = std::get_if<SpriteCommand>(&command)) {
            added = add(sink, current, t, sprite->x, sprite->y, sprite->w, sprite->h, sprite->uv, sprite->color);
        } else if (const auto* image = std::get_if<ImageCommand>(&command)) {
            added = add(sink, current, t, image->x, image->y, image->w, image->h, image->uv, image->color);
        } else if (const auto& text = std::get<TextCommand>(command); text.uses_glyph_atlas()) {
            const GlyphSet& set = textures.glyphs;
            const float aw = static_cast<float>(set.width), ah = static_cast<float>(set.height);
            const float s = text.scale;
            float pen = text.x;
            for (std::size_t pos = 0; pos < text.text.size() && added;) {
                const Glyph* g = glyph_lookup(set, next_utf8_char(text.text, pos));
                if (!g) continue;
                if (g->body_w > 0 && g->body_h > 0) {
                    const float u0 = g->x / aw, v0 = g->y / ah;
                    const float u1 = (g->x + g->w) / aw, v1 = (g->y + g->h) / ah;
                    added = add(sink, current, t, pen + g->off_x * s, text.y + g->off_y * s, g->body_w * s,
                                g->body_h * s, Uv{u0, v0, u1, v0, u0, v1, u1, v1}, text.color);
                }
                pen += g->advance * s;
            }
        } else {
            const float s = text.scale;
            float n = 0;
            for (std::size_t pos = 0; pos < text.text.size() && added; n += 1) {
                const auto rows = block_font_rows(next_utf8_char(text.text, pos));
                for (int i = 0; i < 4 && added; ++i) {
                    for (int j = 0; j < 3 && added; ++j) {
                        if ((rows[i] >> (2 - j)) & 1) {
                            added = add(sink, current, t, text.x + (static_cast<float>(j) + 4 * n) * s,
                                        text.y + static_cast<float>(i) * s, s, s, kNoUv, text.color);
                        }
                    }
                }
            }
        }
        if (!added) return added;
    }
    if (!quads_.vertices.empty()) return flush(sink, current);
    return {};
}

std::expected<void, Error> RendererSink::geometry(SDL_Texture* texture, std::span<const Vertex> vertices,
                                                  std::span<const std::uint16_t> indices) {
    const Vertex* v = vertices.data();
    const bool ok = SDL_RenderGeometryRaw(renderer_, texture, &v->x, sizeof(Vertex),
                                          reinterpret_cast<const SDL_FColor*>(&v->r), sizeof(Vertex),
                                          texture ? &v->u : nullptr, sizeof(Vertex),
                                          static_cast<int>(vertices.size()), indices.data(),
                                          static_cast<int>(indices.size()), sizeof(std::uint16_t));
    if (!ok) return std::unexpected(sdl_error());
    return {};
}

std::expected<void, Error> RendererSink::fills() {
    if (fills_.empty()) return {};
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    const auto& c = fill_color_;
    // Opaque: no blend, as the triangles' blend of an opaque colour leaves exactly that colour.
    const bool ok = SDL_GetRenderDrawBlendMode(renderer_, &mode) &&
                    SDL_SetRenderDrawColorFloat(renderer_, c[0], c[1], c[2], c[3]) &&
                    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE) &&
                    SDL_RenderFillRects(renderer_, fills_.data(), static_cast<int>(fills_.size())) &&
                    SDL_SetRenderDrawBlendMode(renderer_, mode);
    fills_.clear();
    if (!ok) return std::unexpected(sdl_error());
    return {};
}

std::expected<void, Error> RendererSink::submit(Slot slot, std::span<const Vertex> vertices,
                                                std::span<const std::uint16_t> indices) {
    SDL_Texture* texture = nullptr;
    switch (slot.kind) {
        case SlotKind::none: break;
        case SlotKind::atlas: texture = textures_.atlas.get(); break;
        case SlotKind::glyphs: texture = textures_.glyph_atlas.get(); break;
        case SlotKind::image: texture = textures_.images[slot.image].texture.get(); break;
    }
    if (!software_) return geometry(texture, vertices, indices);

    SoftwareCounts unused;
    SoftwareCounts& counts = software_->counts ? *software_->counts : unused;
    SDL_Texture* scaled = slot.kind == SlotKind::atlas ? software_->scaled_atlas : nullptr;
    bool glyphs = slot.kind == SlotKind::glyphs && glyphs_stretch_as_kept(texture, textures_.glyphs);
    SDL_BlendMode draw_blend = SDL_BLENDMODE_NONE;
    const bool bands = !texture && software_->bands && SDL_GetRenderDrawBlendMode(renderer_, &draw_blend) &&
                       draw_blend == SDL_BLENDMODE_BLEND;
    TexelSize texels;
    if ((scaled || glyphs) && !SDL_GetTextureSize(texture, &texels.w, &texels.h)) {
        scaled = nullptr;
        glyphs = false;
    }
    const std::size_t quads = vertices.size() / 4;
    std::size_t run = 0;  // the first quad of the raw geometry still to submit
    // Pending fills first, then quads [run, end) as raw geometry with their indices from 0.
    auto submit_run = [&](std::size_t end) -> std::expected<void, Error> {
        if (end == run) return {};
        if (auto r = fills(); !r) return r;
        rebased_.clear();
        for (std::size_t q = run; q < end; ++q) {
            const auto six = indices.subspan(q * 6, 6);
            (texture && rectangle_indices(six) ? counts.copies : counts.triangles) += 1;
            for (const std::uint16_t i : six) rebased_.push_back(static_cast<std::uint16_t>(i - run * 4));
        }
        auto r = geometry(texture, vertices.subspan(run * 4, (end - run) * 4), rebased_);
        run = end;
        return r;
    };
    for (std::size_t q = 0; q < quads; ++q) {
        const Vertex& tl = vertices[q * 4];
        const Vertex& br = vertices[q * 4 + 3];
        if (!rectangle_indices(indices.subspan(q * 6, 6))) continue;
        if (!texture) {
            if (channel(tl.a) != 255) {
                if (!bands) continue;
                const auto covered = covered_pixels(tl, br);
                SDL_Rect area{};
                const SDL_Rect whole = covered ? SDL_Rect{static_cast<int>(covered->x), static_cast<int>(covered->y),
                                                          static_cast<int>(covered->w), static_cast<int>(covered->h)}
                                               : SDL_Rect{};
                const std::uint32_t color = static_cast<std::uint32_t>(channel(tl.r)) << 24 |
                                            static_cast<std::uint32_t>(channel(tl.g)) << 16 |
                                            static_cast<std::uint32_t>(channel(tl.b)) << 8 |
                                            static_cast<std::uint32_t>(channel(tl.a));
                const bool lands = covered && SDL_GetRectIntersection(&whole, &software_->clip, &area);
                SDL_Texture* band = lands ? textures_.color_bands.at(renderer_, color, software_->width) : nullptr;
                if (lands && !band) continue;
                if (auto r = submit_run(q); !r) return r;
                if (auto r = fills(); !r) return r;
                run = q + 1;
                // Band by band down the part the clip leaves, which is where the triangles' blit lands.
                for (int y = area.y; band && y < area.y + area.h; y += kColorBandRows) {
                    const float rows = static_cast<float>(std::min(kColorBandRows, area.y + area.h - y));
                    const SDL_FRect from{0, 0, static_cast<float>(area.w), rows};
                    const SDL_FRect to{static_cast<float>(area.x), static_cast<float>(y),
                                       static_cast<float>(area.w), rows};
                    if (!SDL_RenderTexture(renderer_, band, &from, &to)) return std::unexpected(sdl_error());
                }
                counts.banded_fills += 1;
                continue;
            }
            if (auto r = submit_run(q); !r) return r;
            run = q + 1;
            const std::array<float, 4> color{tl.r, tl.g, tl.b, tl.a};
            if (color != fill_color_) {
                if (auto r = fills(); !r) return r;
                fill_color_ = color;
            }
            if (auto rect = covered_pixels(tl, br)) fills_.push_back(*rect);
            counts.fills += 1;
        } else if (scaled) {
            const auto sprite = scaled_sprite(tl, br, texels, *software_, textures_.scaled_atlas);
            if (!sprite || (sprite->blend_here && !software_->xrgb)) continue;
            if (auto r = submit_run(q); !r) return r;
            if (sprite->blend_here) {
                auto blended = textures_.blended_sprites.blend(renderer_, textures_.atlas_image, sprite->texels,
                                                               software_->factor, sprite->dst, software_->clip);
                if (!blended) return std::unexpected(blended.error());
                // Not blended, it stays in the run for SDL.
                if (*blended) {
                    run = q + 1;
                    counts.blended_sprites += 1;
                }
                continue;
            }
            run = q + 1;
            if (!SDL_SetTextureColorModFloat(scaled, tl.r, tl.g, tl.b) || !SDL_SetTextureAlphaModFloat(scaled, tl.a) ||
                !SDL_RenderTexture(renderer_, scaled, &sprite->from, &sprite->to)) {
                return std::unexpected(sdl_error());
            }
            counts.scaled_copies += 1;
        } else if (glyphs) {
            const auto stretch = glyph_stretch(tl, br, texels, *software_);
            SDL_Texture* kept = stretch ? textures_.stretched_glyphs.at(renderer_, textures_.glyphs, stretch->texels,
                                                                        stretch->width, stretch->height)
                                        : nullptr;
            if (!kept) continue;
            if (auto r = submit_run(q); !r) return r;
            run = q + 1;
            if (!SDL_SetTextureColorModFloat(kept, tl.r, tl.g, tl.b) || !SDL_SetTextureAlphaModFloat(kept, tl.a) ||
                !SDL_RenderTexture(renderer_, kept, nullptr, &stretch->dst)) {
                return std::unexpected(sdl_error());
            }
            counts.stretched_glyphs += 1;
        }
    }
    if (auto r = submit_run(quads); !r) return r;
    return fills();
}

std::expected<void, Error> draw_commands(SDL_Renderer* renderer, const TextureSet& textures,
                                         std::span<const Command> commands, const Transform& transform,
                                         Batcher& batcher, const SoftwarePass* software) {
    RendererSink sink(renderer, textures, software);
    return batcher.draw_commands(sink, textures, commands, transform);
}

SDL_Rect world_clip_rect(const Layout& layout) {
    return SDL_Rect{clip_origin(layout.x), clip_origin(layout.y), clip_extent(layout.w), clip_extent(layout.h)};
}

std::expected<void, Error> render_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                        const Frame& frame, const Layout& layout, Batcher& batcher) {
    if (!SDL_SetRenderClipRect(renderer, nullptr)) return std::unexpected(sdl_error("Could not set clip rect: "));
    if (!SDL_SetRenderDrawColor(renderer, 14, 16, 20, 255)) return std::unexpected(sdl_error());
    if (!SDL_RenderClear(renderer)) return std::unexpected(sdl_error("Could not clear: "));
    if (!SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND)) return std::unexpected(sdl_error());

    SoftwarePass pass;
    const char* name = SDL_GetRendererName(renderer);
    const bool software = batcher.software_shortcuts && name && std::string_view(name) == SDL_SOFTWARE_RENDERER &&
                          SDL_GetCurrentRenderOutputSize(renderer, &pass.width, &pass.height);
    const SoftwarePass* shortcuts = software ? &pass : nullptr;
    const SDL_Rect output{0, 0, pass.width, pass.height};
    if (software) {
        // The software renderer lists its output's format first.
        const auto* formats = static_cast<const SDL_PixelFormat*>(SDL_GetPointerProperty(
            SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr));
        pass.bands = formats && (formats[0] == SDL_PIXELFORMAT_XRGB8888 || formats[0] == SDL_PIXELFORMAT_ARGB8888);
        pass.xrgb = formats && formats[0] == SDL_PIXELFORMAT_XRGB8888;
    }
    pass.clip = output;
    pass.counts = &batcher.software_counts;

    const Transform ui{0, 0, layout.ui_scale};
    const Transform world{layout.x, layout.y, layout.scale};
    if (frame.ui) {
        if (auto r = set_atlas_scale(textures, SDL_SCALEMODE_NEAREST); !r) return r;
        if (auto r = draw_commands(renderer, textures, frame.ui->backdrop, ui, batcher, shortcuts); !r) return r;
    }

    if (auto r = set_atlas_scale(textures, layout.integer ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR); !r) {
        return r;
    }
    const SDL_Rect clip = world_clip_rect(layout);
    if (!SDL_SetRenderClipRect(renderer, &clip)) return std::unexpected(sdl_error("Could not set clip rect: "));
    if (software) {
        if (!SDL_GetRectIntersection(&clip, &output, &pass.clip)) pass.clip = SDL_Rect{};
        // Sprites at a whole scale of 2 or more: unstretched copies from the atlas at that scale.
        if (layout.integer && layout.scale >= 2 && layout.scale <= 64 && std::floor(layout.scale) == layout.scale &&
            !textures.atlas_image.pixels.empty() &&
            texture_matches_size(textures.atlas.get(), textures.atlas_image.width, textures.atlas_image.height)) {
            pass.factor = static_cast<int>(layout.scale);
            pass.scaled_atlas = textures.scaled_atlas.at(renderer, textures.atlas_image, pass.factor);
        }
    }
    if (auto r = draw_commands(renderer, textures, frame.commands, world, batcher, shortcuts); !r) return r;

    if (light && frame.lightmap) {
        if (!texture_matches_size(light, frame.lightmap->width, frame.lightmap->height)) {
            return std::unexpected(Error{"Lightmap mudou de tamanho sem recriar textura"});
        }
        if (!SDL_UpdateTexture(light, nullptr, frame.lightmap->pixels.data(),
                               static_cast<int>(frame.lightmap->width * 4))) {
            return std::unexpected(sdl_error());
        }
        const SDL_FRect dst{layout.x, layout.y, layout.w, layout.h};
        std::expected<bool, Error> drawn = false;
        if (software) drawn = draw_stretched_light(renderer, textures, light, *frame.lightmap, dst, pass);
        if (!drawn) return std::unexpected(drawn.error());
        if (!*drawn && !SDL_RenderTexture(renderer, light, nullptr, &dst)) return std::unexpected(sdl_error());
    }

    if (auto r = draw_commands(renderer, textures, frame.overlay, world, batcher, shortcuts); !r) return r;

    if (!SDL_SetRenderClipRect(renderer, nullptr)) return std::unexpected(sdl_error("Could not set clip rect: "));
    pass.clip = output;
    pass.scaled_atlas = nullptr;
    if (frame.ui) {
        if (auto r = set_atlas_scale(textures, SDL_SCALEMODE_NEAREST); !r) return r;
        if (auto r = draw_commands(renderer, textures, frame.ui->commands, ui, batcher, shortcuts); !r) return r;
    }
    return {};
}

bool texture_matches_size(SDL_Texture* texture, std::uint32_t width, std::uint32_t height) {
    if (!texture) return false;
    const SDL_PropertiesID props = SDL_GetTextureProperties(texture);
    return SDL_GetNumberProperty(props, SDL_PROP_TEXTURE_WIDTH_NUMBER, -1) == width &&
           SDL_GetNumberProperty(props, SDL_PROP_TEXTURE_HEIGHT_NUMBER, -1) == height;
}

std::expected<void, Error> draw_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                      const Frame& frame, const Layout& layout, Batcher& batcher) {
    if (auto r = render_frame(renderer, textures, light, frame, layout, batcher); !r) return r;
    if (!SDL_RenderPresent(renderer)) return std::unexpected(sdl_error());
    return {};
}

}  // namespace tarnwick
