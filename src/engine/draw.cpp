#include "engine/draw.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "engine/block_font.hpp"
#include "engine/software_draw.hpp"

namespace tarnwick {
namespace {

constexpr Uv kNoUv{};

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

// Glyphs drawn at fewer window pixels a body unit than this are fitted to whole pixels: at their
// own fractional size the font's half-unit strokes and gaps fall between pixels, so an "m" reads
// "n" and letters touch. Larger, each stroke and gap already spans a pixel.
constexpr float kMaxFittedGlyphScale = 2.0f;
// A fitted glyph widens at most this many pixels past its rounded size to keep its strokes.
constexpr int kMaxGlyphWidening = 4;
// What a gap between inks keeps of its size when the glyphs before it widened: a word's space
// still reads as one.
constexpr float kKeptGapShare = 2.0f / 3;

// Places a text's glyphs on whole pixels at small sizes. Each glyph's ink goes out at its size
// rounded to whole pixels, widened to the first width that keeps all its strokes, and centred
// where the font puts it; where the font keeps it apart from the ink before, it moves right as
// far as that gap needs to keep two thirds of its size, and at least one empty column.
class FittedPen {
public:
    // The text's origin and scale (body units to points), through the transform.
    FittedPen(const Transform& t, float x, float y, float scale) : t_(t), x_(x), y_(y), scale_(scale) {}

    // The corners and texture coordinates of glyph g of `set` with the pen `pen` body units in.
    std::pair<Corners, Uv> place(const GlyphSet& set, const Glyph& g, float pen) {
        // Coordinates a rounding error short of a half pixel still round up, so ties go one way.
        constexpr float kTie = 1.0f / 64;
        const auto whole = [](float v) { return std::floor(v + 0.5f + kTie); };
        // A glyph loaded without its ink box draws its whole bitmap.
        const bool inked = g.ink_x1 > g.ink_x0 && g.ink_y1 > g.ink_y0;
        const float ix0 = inked ? g.ink_x0 : 0, ix1 = inked ? g.ink_x1 : g.w;
        const float iy0 = inked ? g.ink_y0 : 0, iy1 = inked ? g.ink_y1 : g.h;
        const float px = scale_ * t_.scale;  // window pixels a body unit
        // Body units a texel, across and down.
        const float ux = g.w > 0 ? g.body_w / g.w : 0, uy = g.h > 0 ? g.body_h / g.h : 0;
        const float left_units = pen + g.off_x + ix0 * ux, right_units = pen + g.off_x + ix1 * ux;

        float width = std::max(1.0f, std::round((right_units - left_units) * px));
        for (int n = width < 32 ? static_cast<int>(width) : 32; n < 32 && n <= width + kMaxGlyphWidening; ++n) {
            if ((g.kept_widths >> n) & 1u) {
                width = static_cast<float>(n);
                break;
            }
        }
        const float centre = t_.x + (x_ + (left_units + right_units) / 2 * scale_) * t_.scale;
        float left = whole(centre - width / 2);
        if (placed_ && left_units > ink_end_units_) {
            const float gap = std::floor((left_units - ink_end_units_) * px * kKeptGapShare);
            left = std::max(left, ink_end_ + std::max(1.0f, gap));
        }
        placed_ = true;
        ink_end_ = left + width;
        ink_end_units_ = right_units;

        const float top = whole(t_.y + (y_ + (g.off_y + iy0 * uy) * scale_) * t_.scale);
        const float bottom = std::max(top + 1, whole(t_.y + (y_ + (g.off_y + iy1 * uy) * scale_) * t_.scale));
        const float aw = static_cast<float>(set.width), ah = static_cast<float>(set.height);
        const float u0 = (g.x + ix0) / aw, v0 = (g.y + iy0) / ah, u1 = (g.x + ix1) / aw, v1 = (g.y + iy1) / ah;
        return {Corners{left, top, left + width, bottom}, Uv{u0, v0, u1, v0, u0, v1, u1, v1}};
    }

private:
    Transform t_;
    float x_, y_, scale_;
    float ink_end_ = 0;        // one past the last ink column placed, in window pixels
    float ink_end_units_ = 0;  // where the font ends that ink, in body units from the text's start
    bool placed_ = false;
};

std::expected<void, Error> set_atlas_scale(const TextureSet& textures, SDL_ScaleMode mode) {
    if (textures.atlas && !SDL_SetTextureScaleMode(textures.atlas.get(), mode)) return std::unexpected(last_sdl_error());
    return {};
}

}  // namespace

Corners transformed(const Transform& t, float x, float y, float w, float h) {
    return {t.x + x * t.scale, t.y + y * t.scale, t.x + (x + w) * t.scale, t.y + (y + h) * t.scale};
}

Uv drawn_in(const Uv& uv, TexelSize texels, const Corners& c) {
    // One texture axis: its two coordinates at the corners, pulled in along the pixels it spans.
    const auto axis = [](Uv& out, std::size_t first, float size, float pixels) {
        float low = out[first], high = out[first];
        for (std::size_t i = first; i < 8; i += 2) {
            low = std::min(low, out[i]);
            high = std::max(high, out[i]);
        }
        const float spanned = (high - low) * size;
        if (!(size > 0 && pixels > 1 && pixels > spanned)) return;
        for (std::size_t i = first; i < 8; i += 2) {
            if (out[i] != low && out[i] != high) return;
        }
        const float in = 0.5f * (pixels - spanned) / (pixels - 1) / size;
        for (std::size_t i = first; i < 8; i += 2) out[i] = out[i] == low ? low + in : high - in;
    };
    Uv out = uv;
    const float w = c.x1 - c.x0, h = c.y1 - c.y0;
    // A turned sprite's u runs down the quad (top-left and bottom-left differ), its v across.
    const bool turned = uv[0] != uv[4];
    axis(out, 0, texels.w, turned ? h : w);
    axis(out, 1, texels.h, turned ? w : h);
    return out;
}

bool push_quad(QuadList& out, const Corners& c, const Uv& uv, const Color& color, TexelSize texels) {
    const float x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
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

std::expected<void, Error> Batcher::add(BatchSink& sink, Slot slot, const Corners& corners, const Uv& uv,
                                        const Color& color) {
    if (push_quad(quads_, corners, uv, color, texels_) && quads_.quads() >= kMaxBatchQuads) {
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
            added = add(sink, current, transformed(t, rect->x, rect->y, rect->w, rect->h), kNoUv, rect->color);
        } else if (const auto* sprite = std::get_if<SpriteCommand>(&command)) {
            added = add_sprite(sink, current, t, *sprite);
        } else if (const auto* image = std::get_if<ImageCommand>(&command)) {
            added = add(sink, current, transformed(t, image->x, image->y, image->w, image->h), image->uv,
                        image->color);
        } else if (const auto& text = std::get<TextCommand>(command); text.uses_glyph_atlas()) {
            const GlyphSet& set = textures.glyphs;
            const float aw = static_cast<float>(set.width), ah = static_cast<float>(set.height);
            const float s = text.scale;
            const bool fitted = s * t.scale < kMaxFittedGlyphScale;
            FittedPen fit(t, text.x, text.y, s);
            float pen = text.x, units = 0;  // the pen in points, and in body units from the start
            for (std::size_t pos = 0; pos < text.text.size() && added;) {
                const Glyph* g = glyph_lookup(set, next_utf8_char(text.text, pos));
                if (!g) continue;
                if (g->body_w > 0 && g->body_h > 0) {
                    if (fitted) {
                        const auto [c, uv] = fit.place(set, *g, units);
                        added = add(sink, current, c, uv, text.color);
                    } else {
                        const float u0 = g->x / aw, v0 = g->y / ah;
                        const float u1 = (g->x + g->w) / aw, v1 = (g->y + g->h) / ah;
                        added = add(sink, current,
                                    transformed(t, pen + g->off_x * s, text.y + g->off_y * s, g->body_w * s,
                                                g->body_h * s),
                                    Uv{u0, v0, u1, v0, u0, v1, u1, v1}, text.color);
                    }
                }
                pen += g->advance * s;
                units += g->advance;
            }
        } else {
            const float s = text.scale;
            float n = 0;
            for (std::size_t pos = 0; pos < text.text.size() && added; n += 1) {
                const auto rows = block_font_rows(next_utf8_char(text.text, pos));
                for (int i = 0; i < 4 && added; ++i) {
                    for (int j = 0; j < 3 && added; ++j) {
                        if ((rows[i] >> (2 - j)) & 1) {
                            added = add(sink, current,
                                        transformed(t, text.x + (static_cast<float>(j) + 4 * n) * s,
                                                    text.y + static_cast<float>(i) * s, s, s),
                                        kNoUv, text.color);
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

std::expected<void, Error> Batcher::add_sprite(BatchSink& sink, Slot slot, const Transform& t,
                                               const SpriteCommand& sprite) {
    Corners c = transformed(t, sprite.x, sprite.y, sprite.w, sprite.h);
    if (t.whole_pixel_sprites) c = {std::round(c.x0), std::round(c.y0), std::round(c.x1), std::round(c.y1)};
    return add(sink, slot, c, t.filtered_sprites ? drawn_in(sprite.uv, texels_, c) : sprite.uv, sprite.color);
}

SDL_Texture* slot_texture(const TextureSet& textures, Slot slot) {
    switch (slot.kind) {
        case SlotKind::none: return nullptr;
        case SlotKind::atlas: return textures.atlas.get();
        case SlotKind::glyphs: return textures.glyph_atlas.get();
        case SlotKind::image: return textures.images[slot.image].texture.get();
    }
    return nullptr;
}

std::expected<void, Error> submit_geometry(SDL_Renderer* renderer, SDL_Texture* texture,
                                           std::span<const Vertex> vertices, std::span<const std::uint16_t> indices) {
    const Vertex* v = vertices.data();
    const bool ok = SDL_RenderGeometryRaw(renderer, texture, &v->x, sizeof(Vertex),
                                          reinterpret_cast<const SDL_FColor*>(&v->r), sizeof(Vertex),
                                          texture ? &v->u : nullptr, sizeof(Vertex),
                                          static_cast<int>(vertices.size()), indices.data(),
                                          static_cast<int>(indices.size()), sizeof(std::uint16_t));
    if (!ok) return std::unexpected(last_sdl_error());
    return {};
}

std::expected<void, Error> draw_commands(SDL_Renderer* renderer, const TextureSet& textures,
                                         std::span<const Command> commands, const Transform& transform,
                                         Batcher& batcher, SoftwareDraw* software) {
    if (software) {
        SoftwareSink sink(renderer, textures, *software);
        return batcher.draw_commands(sink, textures, commands, transform);
    }
    RendererSink sink(renderer, textures);
    return batcher.draw_commands(sink, textures, commands, transform);
}

SDL_Rect world_clip_rect(const Layout& layout) {
    return SDL_Rect{clip_origin(layout.x), clip_origin(layout.y), clip_extent(layout.w), clip_extent(layout.h)};
}

std::expected<void, Error> render_frame(SDL_Renderer* renderer, const TextureSet& textures, SDL_Texture* light,
                                        const Frame& frame, const Layout& layout, Batcher& batcher,
                                        SoftwareDraw* software) {
    if (!SDL_SetRenderClipRect(renderer, nullptr)) return std::unexpected(last_sdl_error("Could not set clip rect: "));
    if (software && !software->begin(renderer)) software = nullptr;
    const Transform ui{0, 0, layout.ui_scale};
    // In software every pixel the clear fills costs; a backdrop over all of them fills them anyway.
    const bool covered = software && frame.ui && software->covers_output(frame.ui->backdrop, ui);
    if (!SDL_SetRenderDrawColor(renderer, 14, 16, 20, 255)) return std::unexpected(last_sdl_error());
    if (!covered && !SDL_RenderClear(renderer)) return std::unexpected(last_sdl_error("Could not clear: "));
    if (!SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND)) return std::unexpected(last_sdl_error());

    // The software renderer samples triangles unfiltered and stretches a rectangle within its
    // source texels; every other renderer filters the atlas across a sprite's edge.
    const char* name = SDL_GetRendererName(renderer);
    const bool filters = !name || std::string_view(name) != SDL_SOFTWARE_RENDERER;
    const Transform world{layout.x, layout.y, layout.scale, !layout.integer, !layout.integer && filters};
    if (frame.ui) {
        if (auto r = set_atlas_scale(textures, SDL_SCALEMODE_NEAREST); !r) return r;
        if (auto r = draw_commands(renderer, textures, frame.ui->backdrop, ui, batcher, software); !r) return r;
    }

    if (auto r = set_atlas_scale(textures, layout.integer ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR); !r) {
        return r;
    }
    const SDL_Rect clip = world_clip_rect(layout);
    if (!SDL_SetRenderClipRect(renderer, &clip)) return std::unexpected(last_sdl_error("Could not set clip rect: "));
    if (software) software->enter_world(renderer, textures, layout, clip);
    if (auto r = draw_commands(renderer, textures, frame.commands, world, batcher, software); !r) return r;

    if (light && frame.lightmap) {
        if (!texture_matches_size(light, frame.lightmap->width, frame.lightmap->height)) {
            return std::unexpected(Error{"Lightmap mudou de tamanho sem recriar textura"});
        }
        if (!SDL_UpdateTexture(light, nullptr, frame.lightmap->pixels.data(),
                               static_cast<int>(frame.lightmap->width * 4))) {
            return std::unexpected(last_sdl_error());
        }
        const SDL_FRect dst{layout.x, layout.y, layout.w, layout.h};
        std::expected<bool, Error> drawn = false;
        if (software) drawn = software->draw_light(renderer, light, *frame.lightmap, dst);
        if (!drawn) return std::unexpected(drawn.error());
        if (!*drawn && !SDL_RenderTexture(renderer, light, nullptr, &dst)) return std::unexpected(last_sdl_error());
    }

    if (auto r = draw_commands(renderer, textures, frame.overlay, world, batcher, software); !r) return r;

    if (!SDL_SetRenderClipRect(renderer, nullptr)) return std::unexpected(last_sdl_error("Could not set clip rect: "));
    if (software) software->leave_world();
    if (frame.ui) {
        if (auto r = set_atlas_scale(textures, SDL_SCALEMODE_NEAREST); !r) return r;
        if (auto r = draw_commands(renderer, textures, frame.ui->commands, ui, batcher, software); !r) return r;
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
                                      const Frame& frame, const Layout& layout, Batcher& batcher,
                                      SoftwareDraw* software) {
    if (auto r = render_frame(renderer, textures, light, frame, layout, batcher, software); !r) return r;
    if (!SDL_RenderPresent(renderer)) return std::unexpected(last_sdl_error());
    return {};
}

}  // namespace tarnwick