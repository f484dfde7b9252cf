#include "engine/software_draw.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/pixel_rows.hpp"

namespace tarnwick {
namespace {

// A colour channel as the software renderer stores it.
int channel(float v) { return static_cast<int>(std::roundf(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Whether a quad's colour modulates what it draws, as the software renderer stores the colour.
bool modulates(const Vertex& v) {
    return channel(v.r) != 255 || channel(v.g) != 255 || channel(v.b) != 255 || channel(v.a) != 255;
}

// A quad's colour as RGBA bytes in memory order, the way blend_modulated_row takes it.
std::uint32_t modulation(const Vertex& v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(channel(v.r)), static_cast<std::uint8_t>(channel(v.g)),
                                   static_cast<std::uint8_t>(channel(v.b)), static_cast<std::uint8_t>(channel(v.a))};
    std::uint32_t out = 0;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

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
    bool copy = false;    // opaque and not modulated: copied without blending
    bool spread = false;  // BlendedSprites gives the copy's pixels
    std::uint32_t modulate = 0xffffffff;  // as blend_modulated_row takes it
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
    const bool modulated = modulates(tl);
    bool blend_here = false;
    if (inside) {
        const SDL_Rect& c = pass.clip;
        for (const int cut : {c.x - dx, c.y - dy, dx + dw - (c.x + c.w), dy + dh - (c.y + c.h)}) {
            if (cut > 0 && cut % k != 0) return std::nullopt;
        }
        // Stretched in place; copied from the stretched copy at the output's edge.
        blend_here = !modulated && !atlas.opaque_or_clear(sx, sy, sw, sh);
    }
    const auto f = [](int v) { return static_cast<float>(v); };
    return ScaledSprite{SDL_FRect{f(k * sx), f(k * sy), f(k * sw), f(k * sh)},
                        SDL_FRect{tl.x, tl.y, dwf, dhf},
                        SDL_Rect{sx, sy, sw, sh},
                        SDL_Rect{dx, dy, dw, dh},
                        blend_here,
                        !modulated && atlas.opaque(sx, sy, sw, sh),
                        modulated || atlas.opaque_or_clear(sx, sy, sw, sh),
                        modulation(tl)};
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

// The surface the software renderer draws into (the window's, or the one it was made for) when
// it is XRGB8888 and the renderer draws into no texture; null otherwise.
SDL_Surface* own_xrgb_output(SDL_Renderer* renderer) {
    if (SDL_GetRenderTarget(renderer)) return nullptr;
    auto* surface = static_cast<SDL_Surface*>(
        SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_SURFACE_POINTER, nullptr));
    SDL_Window* window = SDL_GetRenderWindow(renderer);
    if (!surface && window) surface = SDL_GetWindowSurface(window);
    return surface && surface->format == SDL_PIXELFORMAT_XRGB8888 ? surface : nullptr;
}

// Has `row(y, pixels)` rewrite each row of `area` of `output` (the renderer's, as own_xrgb_output
// finds it) in place, once everything queued is drawn. False, drawing nothing, when there is no
// such output or it does not hold `area`.
template <typename Row>
std::expected<bool, Error> rewrite_output(SDL_Renderer* renderer, SDL_Surface* output, const SDL_Rect& area,
                                          Row&& row) {
    if (!output || area.x < 0 || area.y < 0 || area.x + area.w > output->w || area.y + area.h > output->h) {
        return false;
    }
    if (!SDL_FlushRenderer(renderer)) return std::unexpected(last_sdl_error());
    if (!SDL_LockSurface(output)) return false;
    for (int y = 0; y < area.h; ++y) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(output->pixels) +
                                                        static_cast<std::size_t>(area.y + y) * output->pitch) +
                       area.x;
        row(y, pixels);
    }
    SDL_UnlockSurface(output);
    return true;
}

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

// Blends `image` (RGBA rows of dst's size) modulated by `modulate` over `dst` where `clip` leaves
// it, as SDL's modulated blend blit of it to `dst` does. False, drawing nothing, when `output` is
// null.
std::expected<bool, Error> blend_modulated(SDL_Renderer* renderer, SDL_Surface* output,
                                           std::span<const std::uint32_t> image, const SDL_Rect& dst,
                                           const SDL_Rect& clip, std::uint32_t modulate) {
    SDL_Rect area{};
    // Nothing of it lands inside the clip, and SDL's blit draws nothing either.
    if (!SDL_GetRectIntersection(&dst, &clip, &area)) return true;
    if (image.size() != static_cast<std::size_t>(dst.w) * static_cast<std::size_t>(dst.h)) return false;
    const auto ox = static_cast<std::size_t>(area.x - dst.x), oy = static_cast<std::size_t>(area.y - dst.y);
    return rewrite_output(renderer, output, area, [&](int y, std::uint32_t* under) {
        const std::uint32_t* row = image.data() + (oy + static_cast<std::size_t>(y)) * static_cast<std::size_t>(dst.w);
        blend_modulated_row(row + ox, modulate, under, under, area.w);
    });
}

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
    const std::size_t stride = std::size_t{image.width} + 1;
    partial_ = Counts{std::vector<std::uint32_t>(stride * (std::size_t{image.height} + 1), 0), stride};
    translucent_ = partial_;
    for (std::size_t y = 0; y < image.height; ++y) {
        std::uint32_t partial_in_row = 0, translucent_in_row = 0;
        for (std::size_t x = 0; x < image.width; ++x) {
            const std::uint8_t a = image.pixels[(y * image.width + x) * 4 + 3];
            partial_in_row += a != 0 && a != 255;
            translucent_in_row += a != 255;
            const std::size_t at = (y + 1) * stride + x + 1, above = y * stride + x + 1;
            partial_.above_left[at] = partial_.above_left[above] + partial_in_row;
            translucent_.above_left[at] = translucent_.above_left[above] + translucent_in_row;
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
    const SurfacePtr source(SDL_CreateSurfaceFrom(static_cast<int>(light.width), static_cast<int>(light.height),
                                                  SDL_PIXELFORMAT_ABGR8888, light_.pixels.data(),
                                                  static_cast<int>(light.width * 4)));
    const SurfacePtr target(
        SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888, pixels_.data(), width * 4));
    const bool ok = source && target &&
                    SDL_StretchSurface(source.get(), nullptr, target.get(), nullptr, SDL_SCALEMODE_LINEAR);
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

std::uint32_t ScaledAtlas::Counts::in(int x, int y, int w, int h) const {
    const auto at = [&](int cx, int cy) {
        return above_left[static_cast<std::size_t>(cy) * stride + static_cast<std::size_t>(cx)];
    };
    return at(x + w, y + h) - at(x, y + h) - at(x + w, y) + at(x, y);
}

bool ScaledAtlas::opaque_or_clear(int x, int y, int w, int h) const { return partial_.in(x, y, w, h) == 0; }

bool ScaledAtlas::opaque(int x, int y, int w, int h) const { return translucent_.in(x, y, w, h) == 0; }

std::expected<bool, Error> LitWorld::multiply(SDL_Renderer* renderer, SDL_Surface* output,
                                              std::span<const std::uint8_t> light,
                                              const SDL_Rect& light_rect, const SDL_Rect& area) {
    if (area.w < 1 || area.h < 1 || area.x < light_rect.x || area.y < light_rect.y ||
        area.x + area.w > light_rect.x + light_rect.w || area.y + area.h > light_rect.y + light_rect.h ||
        light.size() != static_cast<std::size_t>(light_rect.w) * static_cast<std::size_t>(light_rect.h) * 4) {
        return false;
    }
    const std::size_t light_pitch = static_cast<std::size_t>(light_rect.w) * 4;
    auto done = rewrite_output(renderer, output, area, [&](int y, std::uint32_t* world) {
        const auto* l = light.data() + static_cast<std::size_t>(area.y - light_rect.y + y) * light_pitch +
                        static_cast<std::size_t>(area.x - light_rect.x) * 4;
        modulate_row(l, world, world, area.w);
    });
    if (done && *done) area_ = area;
    return done;
}

std::expected<bool, Error> BlendedSprites::blend(SDL_Renderer* renderer, SDL_Surface* output,
                                                 const RgbaImage& atlas, const SDL_Rect& texels, int factor,
                                                 const SDL_Rect& dst, const SDL_Rect& clip, std::uint32_t modulate) {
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
    // The texel under each pixel: the clip cuts whole texels, so pixel i of the destination
    // repeats texel i / factor.
    const auto ox = static_cast<std::uint32_t>(area.x - dst.x), oy = static_cast<std::uint32_t>(area.y - dst.y);
    enum : std::uint8_t { kClear, kOpaque, kPartial };
    const bool modulated = modulate != 0xffffffff;
    bool spread = false;
    return rewrite_output(renderer, output, area, [&](int y, std::uint32_t* under) {
        // A texel row spread to the pixels it covers and cut into runs, once for its `factor` rows.
        const std::uint32_t texel_y = (oy + static_cast<std::uint32_t>(y)) / k;
        if (!spread || (oy + static_cast<std::uint32_t>(y)) % k == 0) {
            const auto* texel_row = reinterpret_cast<const std::uint32_t*>(atlas.pixels.data()) +
                                    (static_cast<std::size_t>(texels.y) + texel_y) * atlas.width +
                                    static_cast<std::size_t>(texels.x);
            run_count_ = 0;
            // Texel by texel: pixels x..end repeat texel t.
            for (std::uint32_t t = ox / k, x = 0; x < static_cast<std::uint32_t>(area.w); ++t) {
                const std::uint32_t end = std::min(static_cast<std::uint32_t>(area.w), (t + 1) * k - ox);
                const std::uint32_t texel = texel_row[t];
                const auto* c = reinterpret_cast<const std::uint8_t*>(&texel);
                const std::uint8_t kind = c[3] == 0 ? kClear : c[3] == 255 && !modulated ? kOpaque : kPartial;
                const std::uint32_t pixel =
                    kind == kOpaque ? std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2] : texel;
                std::fill(spread_.begin() + x, spread_.begin() + end, pixel);
                const auto n = static_cast<int>(end - x);
                if (run_count_ > 0 && runs_[static_cast<std::size_t>(run_count_ - 1)].kind == kind) {
                    runs_[static_cast<std::size_t>(run_count_ - 1)].n += n;
                } else {
                    runs_[static_cast<std::size_t>(run_count_++)] = Run{static_cast<int>(x), n, kind};
                }
                x = end;
            }
            spread = true;
        }
        for (int r = 0; r < run_count_; ++r) {
            const Run& run = runs_[static_cast<std::size_t>(r)];
            const std::uint32_t* from = spread_.data() + run.x;
            if (run.kind == kOpaque) std::copy_n(from, run.n, under + run.x);
            if (run.kind == kPartial && modulated) {
                blend_modulated_row(from, modulate, under + run.x, under + run.x, run.n);
            } else if (run.kind == kPartial) {
                blend_row(from, under + run.x, under + run.x, run.n);
            }
        }
    });
}

const StretchedGlyphs::Stretch* StretchedGlyphs::at(SDL_Renderer* renderer, const GlyphSet& glyphs,
                                                    const SDL_Rect& texels, int width, int height) {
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
    if (const auto found = stretched_.find(key); found != stretched_.end()) return &found->second;
    if (failed_ || width < 1 || height < 1 || width > kMaxStretchedGlyphSide || height > kMaxStretchedGlyphSide ||
        texels.x < 0 || texels.y < 0 || texels.w < 1 || texels.h < 1 ||
        static_cast<std::uint32_t>(texels.x + texels.w) > glyphs.width ||
        static_cast<std::uint32_t>(texels.y + texels.h) > glyphs.height) {
        return nullptr;
    }
    // The texture and the rows.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 * 2;
    if (bytes_ + bytes > kMaxStretchedGlyphBytes) {
        stretched_.clear();
        bytes_ = 0;
    }
    Stretch kept{nullptr, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height), width, height};
    // The source is only read; SDL takes a surface's pixels as mutable.
    const SurfacePtr source(SDL_CreateSurfaceFrom(static_cast<int>(glyphs.width), static_cast<int>(glyphs.height),
                                                  SDL_PIXELFORMAT_RGBA32,
                                                  const_cast<std::uint8_t*>(glyphs.pixels.data()),
                                                  static_cast<int>(glyphs.width * 4)));
    const SurfacePtr target(
        SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_RGBA32, kept.pixels.data(), width * 4));
    if (source && target && SDL_StretchSurface(source.get(), &texels, target.get(), nullptr, SDL_SCALEMODE_LINEAR)) {
        kept.texture.reset(
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height));
    }
    if (!kept.texture || !SDL_UpdateTexture(kept.texture.get(), nullptr, kept.pixels.data(), width * 4) ||
        !SDL_SetTextureBlendMode(kept.texture.get(), SDL_BLENDMODE_BLEND)) {
        // The glyph atlas still draws every glyph; the stretch is only quicker.
        std::fprintf(stderr, "Tarnwick: no kept glyph stretch, stretching glyphs every frame instead: %s\n",
                     SDL_GetError());
        failed_ = true;
        return nullptr;
    }
    bytes_ += bytes;
    return &stretched_.emplace(key, std::move(kept)).first->second;
}

void ShortcutTable::set_all(bool on) {
    for (ShortcutRow& row : rows_) row.on = on;
}

void ShortcutTable::clear_counts() {
    for (ShortcutRow& row : rows_) row.taken = 0;
    copies = triangles = 0;
}

bool SoftwareDraw::begin(SDL_Renderer* renderer) {
    pass_ = SoftwarePass{};
    const char* name = SDL_GetRendererName(renderer);
    if (!name || std::string_view(name) != SDL_SOFTWARE_RENDERER ||
        !SDL_GetCurrentRenderOutputSize(renderer, &pass_.width, &pass_.height)) {
        return false;
    }
    // The software renderer lists its output's format first.
    const auto* formats = static_cast<const SDL_PixelFormat*>(SDL_GetPointerProperty(
        SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr));
    pass_.bands = formats && (formats[0] == SDL_PIXELFORMAT_XRGB8888 || formats[0] == SDL_PIXELFORMAT_ARGB8888);
    pass_.xrgb = formats && formats[0] == SDL_PIXELFORMAT_XRGB8888;
    pass_.clip = SDL_Rect{0, 0, pass_.width, pass_.height};
    pass_.output = own_xrgb_output(renderer);
    return true;
}

bool SoftwareDraw::covers_output(std::span<const Command> backdrop, const Transform& ui) {
    if (!shortcuts.on(Shortcut::covered_clear) || backdrop.empty()) return false;
    const auto* rect = std::get_if<RectCommand>(&backdrop.front());
    QuadList quad;
    if (!rect || !push_quad(quad, ui, rect->x, rect->y, rect->w, rect->h, Uv{}, rect->color, TexelSize{})) {
        return false;
    }
    const Vertex& tl = quad.vertices[0];
    const auto covered = covered_pixels(tl, quad.vertices[3]);
    if (channel(tl.a) != 255 || !covered || covered->x > 0 || covered->y > 0 ||
        covered->x + covered->w < static_cast<float>(pass_.width) ||
        covered->y + covered->h < static_cast<float>(pass_.height)) {
        return false;
    }
    shortcuts[Shortcut::covered_clear].taken += 1;
    return true;
}

void SoftwareDraw::enter_world(SDL_Renderer* renderer, const TextureSet& textures, const Layout& layout,
                               const SDL_Rect& clip) {
    const SDL_Rect output{0, 0, pass_.width, pass_.height};
    if (!SDL_GetRectIntersection(&clip, &output, &pass_.clip)) pass_.clip = SDL_Rect{};
    // Sprites at a whole scale of 2 or more: unstretched copies from the atlas at that scale.
    if (shortcuts.on(Shortcut::scaled_copy) || shortcuts.on(Shortcut::blended_sprite) ||
        shortcuts.on(Shortcut::spread_sprite)) {
        if (layout.integer && layout.scale >= 2 && layout.scale <= 64 && std::floor(layout.scale) == layout.scale &&
            !textures.atlas_image.pixels.empty() &&
            texture_matches_size(textures.atlas.get(), textures.atlas_image.width, textures.atlas_image.height)) {
            pass_.factor = static_cast<int>(layout.scale);
            pass_.scaled_atlas = caches.scaled_atlas.at(renderer, textures.atlas_image, pass_.factor);
        }
    }
}

void SoftwareDraw::leave_world() {
    pass_.clip = SDL_Rect{0, 0, pass_.width, pass_.height};
    pass_.scaled_atlas = nullptr;
}

std::expected<bool, Error> SoftwareDraw::draw_light(SDL_Renderer* renderer, SDL_Texture* light,
                                                    const Lightmap& lightmap, const SDL_FRect& dst) {
    if (!shortcuts.on(Shortcut::lit_world) && !shortcuts.on(Shortcut::stretched_light)) return false;
    const auto rect = light_stretch_rect(light, lightmap, dst, pass_);
    if (!rect) return false;
    const std::span<const std::uint8_t> stretched = caches.stretched_light.pixels(lightmap, rect->w, rect->h);
    if (stretched.empty()) return false;
    SDL_Rect area{};
    if (shortcuts.on(Shortcut::lit_world) && SDL_GetRectIntersection(&*rect, &pass_.clip, &area)) {
        auto lit = caches.lit_world.multiply(renderer, pass_.output, stretched, *rect, area);
        if (!lit) return lit;
        if (*lit) {
            shortcuts[Shortcut::lit_world].taken += 1;
            return true;
        }
    }
    if (!shortcuts.on(Shortcut::stretched_light)) return false;
    SDL_Texture* texture = caches.stretched_light.at(renderer, lightmap, rect->w, rect->h);
    if (!texture) return false;
    const SDL_FRect whole = truncated(dst);
    if (!SDL_RenderTexture(renderer, texture, nullptr, &whole)) return std::unexpected(last_sdl_error());
    shortcuts[Shortcut::stretched_light].taken += 1;
    return true;
}

std::expected<void, Error> SoftwareSink::fills() {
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
    if (!ok) return std::unexpected(last_sdl_error());
    return {};
}

std::expected<void, Error> SoftwareSink::raw_until(std::size_t end) {
    if (end == run_) return {};
    if (auto r = fills(); !r) return r;
    ShortcutTable& table = software_.shortcuts;
    const std::span<const Vertex> run = vertices_.subspan(run_ * 4, (end - run_) * 4);
    rebased_.clear();
    for (std::size_t q = run_; q < end; ++q) {
        const auto six = indices_.subspan(q * 6, 6);
        const bool copy = texture_ && shares_blit_diagonal(six);
        (copy ? table.copies : table.triangles) += 1;
        for (const std::uint16_t i : six) rebased_.push_back(static_cast<std::uint16_t>(i - run_ * 4));
    }
    auto r = submit_geometry(renderer_, texture_, run, rebased_);
    run_ = end;
    return r;
}

SoftwareSink::Taken SoftwareSink::untextured(std::size_t q, const Vertex& tl, const Vertex& br) {
    const ShortcutTable& table = software_.shortcuts;
    if (channel(tl.a) == 255) {
        if (!table.on(Shortcut::fill)) return std::nullopt;
        if (auto r = raw_until(q); !r) return std::unexpected(r.error());
        const std::array<float, 4> color{tl.r, tl.g, tl.b, tl.a};
        if (color != fill_color_) {
            if (auto r = fills(); !r) return std::unexpected(r.error());
            fill_color_ = color;
        }
        if (auto rect = covered_pixels(tl, br)) fills_.push_back(*rect);
        return Shortcut::fill;
    }
    if (!bands_) return std::nullopt;
    const SoftwarePass& pass = software_.pass();
    const auto covered = covered_pixels(tl, br);
    SDL_Rect area{};
    const SDL_Rect whole = covered ? SDL_Rect{static_cast<int>(covered->x), static_cast<int>(covered->y),
                                              static_cast<int>(covered->w), static_cast<int>(covered->h)}
                                   : SDL_Rect{};
    const std::uint32_t color = static_cast<std::uint32_t>(channel(tl.r)) << 24 |
                                static_cast<std::uint32_t>(channel(tl.g)) << 16 |
                                static_cast<std::uint32_t>(channel(tl.b)) << 8 |
                                static_cast<std::uint32_t>(channel(tl.a));
    const bool lands = covered && SDL_GetRectIntersection(&whole, &pass.clip, &area);
    SDL_Texture* band = lands ? software_.caches.color_bands.at(renderer_, color, pass.width) : nullptr;
    if (lands && !band) return std::nullopt;
    if (auto r = raw_until(q); !r) return std::unexpected(r.error());
    if (auto r = fills(); !r) return std::unexpected(r.error());
    // Band by band down the part the clip leaves, which is where the triangles' blit lands.
    for (int y = area.y; band && y < area.y + area.h; y += kColorBandRows) {
        const float rows = static_cast<float>(std::min(kColorBandRows, area.y + area.h - y));
        const SDL_FRect from{0, 0, static_cast<float>(area.w), rows};
        const SDL_FRect to{static_cast<float>(area.x), static_cast<float>(y), static_cast<float>(area.w), rows};
        if (!SDL_RenderTexture(renderer_, band, &from, &to)) return std::unexpected(last_sdl_error());
    }
    return Shortcut::banded_fill;
}

SoftwareSink::Taken SoftwareSink::scaled(std::size_t q, const Vertex& tl, const Vertex& br) {
    const SoftwarePass& pass = software_.pass();
    const ShortcutTable& table = software_.shortcuts;
    const auto sprite = scaled_sprite(tl, br, texels_, pass, software_.caches.scaled_atlas);
    if (!sprite) return std::nullopt;
    if (sprite->blend_here) {
        if (!pass.xrgb || !table.on(Shortcut::blended_sprite)) return std::nullopt;
        if (auto r = raw_until(q); !r) return std::unexpected(r.error());
        auto blended = software_.caches.blended_sprites.blend(renderer_, pass.output, textures_.atlas_image,
                                                              sprite->texels, pass.factor, sprite->dst, pass.clip);
        if (!blended) return std::unexpected(blended.error());
        // Not blended, it stays in the run for SDL.
        if (!*blended) return std::nullopt;
        return Shortcut::blended_sprite;
    }
    if (sprite->spread && pass.xrgb && table.on(Shortcut::spread_sprite)) {
        if (auto r = raw_until(q); !r) return std::unexpected(r.error());
        auto spread = software_.caches.blended_sprites.blend(renderer_, pass.output, textures_.atlas_image,
                                                             sprite->texels, pass.factor, sprite->dst, pass.clip,
                                                             sprite->modulate);
        if (!spread) return std::unexpected(spread.error());
        if (*spread) return Shortcut::spread_sprite;
    }
    if (!table.on(Shortcut::scaled_copy)) return std::nullopt;
    if (auto r = raw_until(q); !r) return std::unexpected(r.error());
    SDL_Texture* atlas = pass.scaled_atlas;
    // Blending an opaque texel leaves exactly that texel, so opaque sprites skip the blend.
    const SDL_BlendMode blend = sprite->copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    if (!SDL_SetTextureColorModFloat(atlas, tl.r, tl.g, tl.b) || !SDL_SetTextureAlphaModFloat(atlas, tl.a) ||
        !SDL_SetTextureBlendMode(atlas, blend) || !SDL_RenderTexture(renderer_, atlas, &sprite->from, &sprite->to)) {
        return std::unexpected(last_sdl_error());
    }
    return Shortcut::scaled_copy;
}

SoftwareSink::Taken SoftwareSink::glyph(std::size_t q, const Vertex& tl, const Vertex& br) {
    const SoftwarePass& pass = software_.pass();
    const ShortcutTable& table = software_.shortcuts;
    const auto stretch = glyph_stretch(tl, br, texels_, pass);
    // SDL blends a modulated glyph a pixel at a time, with the rounding blend_modulated_row has.
    const bool here = pass.xrgb && table.on(Shortcut::blended_glyph) && modulates(tl);
    if (!stretch || !(here || table.on(Shortcut::stretched_glyph))) return std::nullopt;
    const StretchedGlyphs::Stretch* kept = software_.caches.stretched_glyphs.at(
        renderer_, textures_.glyphs, stretch->texels, stretch->width, stretch->height);
    if (!kept) return std::nullopt;
    if (auto r = raw_until(q); !r) return std::unexpected(r.error());
    if (here) {
        const SDL_Rect dst{static_cast<int>(stretch->dst.x), static_cast<int>(stretch->dst.y), kept->width,
                           kept->height};
        auto blended = blend_modulated(renderer_, pass.output, kept->pixels, dst, pass.clip, modulation(tl));
        if (!blended) return std::unexpected(blended.error());
        if (*blended) return Shortcut::blended_glyph;
        if (!table.on(Shortcut::stretched_glyph)) return std::nullopt;
    }
    SDL_Texture* texture = kept->texture.get();
    if (!SDL_SetTextureColorModFloat(texture, tl.r, tl.g, tl.b) || !SDL_SetTextureAlphaModFloat(texture, tl.a) ||
        !SDL_RenderTexture(renderer_, texture, nullptr, &stretch->dst)) {
        return std::unexpected(last_sdl_error());
    }
    return Shortcut::stretched_glyph;
}

std::expected<void, Error> SoftwareSink::submit(Slot slot, std::span<const Vertex> vertices,
                                                std::span<const std::uint16_t> indices) {
    texture_ = slot_texture(textures_, slot);
    vertices_ = vertices;
    indices_ = indices;
    run_ = 0;
    const SoftwarePass& pass = software_.pass();
    const ShortcutTable& table = software_.shortcuts;
    // The one shortcut family this slot's quads can take, if any.
    Taken (SoftwareSink::*shortcut)(std::size_t, const Vertex&, const Vertex&) = nullptr;
    texels_ = {};
    if (!texture_) {
        SDL_BlendMode draw_blend = SDL_BLENDMODE_NONE;
        bands_ = table.on(Shortcut::banded_fill) && pass.bands && SDL_GetRenderDrawBlendMode(renderer_, &draw_blend) &&
                 draw_blend == SDL_BLENDMODE_BLEND;
        shortcut = &SoftwareSink::untextured;
    } else if (slot.kind == SlotKind::atlas && pass.scaled_atlas) {
        shortcut = &SoftwareSink::scaled;
    } else if (slot.kind == SlotKind::glyphs &&
               (table.on(Shortcut::stretched_glyph) || table.on(Shortcut::blended_glyph)) &&
               glyphs_stretch_as_kept(texture_, textures_.glyphs)) {
        shortcut = &SoftwareSink::glyph;
    }
    if (shortcut && texture_ && !SDL_GetTextureSize(texture_, &texels_.w, &texels_.h)) shortcut = nullptr;
    const std::size_t quads = vertices.size() / 4;
    for (std::size_t q = 0; shortcut && q < quads; ++q) {
        if (!shares_blit_diagonal(indices.subspan(q * 6, 6))) continue;
        const Taken taken = (this->*shortcut)(q, vertices[q * 4], vertices[q * 4 + 3]);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) {
            run_ = q + 1;
            software_.shortcuts[**taken].taken += 1;
        }
    }
    if (auto r = raw_until(quads); !r) return r;
    return fills();
}

}  // namespace tarnwick
