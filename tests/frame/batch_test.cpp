// The batcher against a recording sink: submissions, corners and triangles, text quads, splits.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "engine/draw.hpp"

namespace tarnwick {
namespace {

struct Submission {
    Slot slot;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
};

class RecordingSink final : public BatchSink {
public:
    std::expected<void, Error> submit(Slot slot, std::span<const Vertex> vertices,
                                      std::span<const std::uint16_t> indices) override {
        submissions.push_back({slot, {vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}});
        if (fail_after && submissions.size() >= *fail_after) return std::unexpected(Error{"sink failed"});
        return {};
    }
    std::vector<Submission> submissions;
    std::optional<std::size_t> fail_after;
};

struct Quad {
    float x0, y0, x1, y1;
    bool operator<(const Quad& o) const { return std::tie(y0, x0, x1, y1) < std::tie(o.y0, o.x0, o.x1, o.y1); }
    bool operator==(const Quad&) const = default;
};

std::vector<Quad> quads_of(const std::vector<Submission>& subs) {
    std::vector<Quad> out;
    for (const auto& s : subs) {
        for (std::size_t i = 0; i + 4 <= s.vertices.size(); i += 4) {
            out.push_back({s.vertices[i].x, s.vertices[i].y, s.vertices[i + 3].x, s.vertices[i + 3].y});
        }
    }
    return out;
}

const Color kWhite{255, 255, 255, 255};
const Uv kFull{0, 0, 1, 0, 0, 1, 1, 1};

Command rect(float x = 0, float y = 0, float w = 4, float h = 4) { return RectCommand{x, y, w, h, kWhite}; }
Command sprite(float x = 0) { return SpriteCommand{x, 0, 16, 16, kFull, kWhite}; }
Command image(std::string name) { return ImageCommand{std::move(name), 0, 0, 8, 8, kFull, kWhite}; }
Command block_text(std::string text, float x, float y, float scale) {
    return TextCommand{std::move(text), x, y, kWhite, scale, std::nullopt};
}

TextureSet textures_with_images() {
    TextureSet t;
    t.images.push_back({"background", nullptr});
    t.images.push_back({"brand", nullptr});
    t.images.push_back({"background", nullptr});  // a later duplicate is never chosen
    return t;
}

std::vector<Submission> run(const std::vector<Command>& commands, const TextureSet& textures = {},
                            Transform t = {}) {
    Batcher batcher;
    RecordingSink sink;
    auto r = batcher.draw_commands(sink, textures, commands, t);
    EXPECT_TRUE(r) << r.error().text;
    return sink.submissions;
}

TEST(Batcher, SubmitsOncePerRunOfOneTexture) {
    const TextureSet images = textures_with_images();
    struct Case {
        const char* name;
        std::vector<Command> commands;
        std::vector<std::pair<Slot, std::size_t>> want;  // slot, quad count
    };
    const Slot none{}, atlas{SlotKind::atlas, 0};
    const Case cases[] = {
        {"rect, sprite, rect", {rect(), sprite(), rect()}, {{none, 1}, {atlas, 1}, {none, 1}}},
        {"three sprites", {sprite(), sprite(1), sprite(2)}, {{atlas, 3}}},
        {"an unknown image splits the sprites and draws nothing",
         {sprite(), image("missing"), sprite()},
         {{atlas, 1}, {atlas, 1}}},
        {"an unknown image between rects changes nothing", {rect(), image("missing"), rect()}, {{none, 2}}},
        {"two different images", {image("background"), image("brand")},
         {{{SlotKind::image, 0}, 1}, {{SlotKind::image, 1}, 1}}},
        {"one image twice, by its first match", {image("background"), image("background")},
         {{{SlotKind::image, 0}, 2}}},
        {"glyph text and block text",
         {TextCommand{"", 0, 0, kWhite, 1, "ui"}, block_text("(", 0, 0, 1), sprite()},
         {{none, 4}, {atlas, 1}}},
        {"an empty list", {}, {}},
        {"a zero-size rect still adds its quad", {rect(0, 0, 0, 0)}, {{none, 1}}},
    };
    for (const Case& c : cases) {
        const auto subs = run(c.commands, images);
        ASSERT_EQ(subs.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            EXPECT_EQ(subs[i].slot, c.want[i].first) << c.name << " #" << i;
            EXPECT_EQ(subs[i].vertices.size(), c.want[i].second * 4) << c.name << " #" << i;
            EXPECT_EQ(subs[i].indices.size(), c.want[i].second * 6) << c.name << " #" << i;
        }
    }
}

TEST(Batcher, PushQuadWritesFourCornersAndTwoTriangles) {
    QuadList q;
    const Uv uv{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ASSERT_TRUE(push_quad(q, Transform{10, 20, 2}, 1, 2, 3, 4, uv, Color{255, 0, 51, 127.5f}));
    ASSERT_TRUE(push_quad(q, Transform{}, 0, 0, 1, 1, kFull, kWhite));
    ASSERT_EQ(q.vertices.size(), 8u);
    struct Want {
        float x, y, u, vv;
    };
    // Corners: (12, 24) top-left, (18, 24) top-right, (12, 32) bottom-left, (18, 32) bottom-right.
    const Want want[4] = {{12, 24, 0.1f, 0.2f}, {18, 24, 0.3f, 0.4f}, {12, 32, 0.5f, 0.6f}, {18, 32, 0.7f, 0.8f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.vertices[i].x, want[i].x) << i;
        EXPECT_EQ(q.vertices[i].y, want[i].y) << i;
        EXPECT_EQ(q.vertices[i].u, want[i].u) << i;
        EXPECT_EQ(q.vertices[i].v, want[i].vv) << i;
        EXPECT_FLOAT_EQ(q.vertices[i].r, 1.0f);
        EXPECT_FLOAT_EQ(q.vertices[i].g, 0.0f);
        EXPECT_FLOAT_EQ(q.vertices[i].b, 0.2f);
        EXPECT_FLOAT_EQ(q.vertices[i].a, 0.5f);
    }
    // The skewed coordinates keep the top-right to bottom-left diagonal; the second quad's
    // indices count from its own first corner.
    EXPECT_EQ(q.indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 7, 4, 7, 6}));
}

// Triangles sharing the top-left to bottom-right diagonal are what the software renderer
// blits as one rectangle; everything it would draw wrongly that way keeps the other one.
TEST(Batcher, SharesTheBlitDiagonalOnlyOnWholeTexelsUnrotated) {
    const std::vector<std::uint16_t> blit{0, 1, 3, 0, 3, 2}, triangles{0, 1, 2, 1, 3, 2};
    const TexelSize atlas{1024, 480};
    const float d = 16.0f / 1024;
    auto cell = [](float u0, float v0, float u1, float v1) { return Uv{u0, v0, u1, v0, u0, v1, u1, v1}; };
    struct Case {
        const char* name;
        Uv uv;
        TexelSize texels;
        float w, h;
        const std::vector<std::uint16_t>& want;
    };
    const Case cases[] = {
        {"an upright atlas cell", cell(d, 32.0f / 480, 2 * d, 48.0f / 480), atlas, 16, 16, blit},
        {"a plain-colour quad", Uv{}, {}, 4, 4, blit},
        {"size unknown: the orientation alone", kFull, {}, 4, 4, blit},
        {"mirrored left to right", cell(2 * d, 0, d, 16.0f / 480), atlas, 16, 16, blit},
        {"flipped top to bottom", cell(d, 16.0f / 480, 2 * d, 0), atlas, 16, 16, blit},
        {"mirrored onto a row whose float product falls below it", cell(d, 79.0f / 480, 0, 63.0f / 480), atlas, 16,
         16, triangles},
        {"rotated a quarter turn", Uv{0, 1, 0, 0, 1, 1, 1, 0}, {}, 16, 16, triangles},
        {"a row whose float product falls below it (63 / 480 * 480)", cell(0, 63.0f / 480, d, 79.0f / 480),
         atlas, 16, 16, triangles},
        {"a height the truncation would shorten (47 .. 63)", cell(0, 47.0f / 480, d, 63.0f / 480), atlas, 16, 16,
         triangles},
        {"coordinates between texels", cell(0.5f / 1024, 0, d, 16.0f / 480), atlas, 16, 16, triangles},
        {"degenerate coordinates on a texture", Uv{}, atlas, 16, 16, triangles},
        {"a quad without width", cell(0, 0, d, 16.0f / 480), atlas, 0, 16, triangles},
    };
    for (const Case& c : cases) {
        QuadList q;
        ASSERT_TRUE(push_quad(q, Transform{}, 5, 7, c.w, c.h, c.uv, kWhite, c.texels)) << c.name;
        EXPECT_EQ(q.indices, c.want) << c.name;
    }
}

TEST(Batcher, SkipsQuadsThatLeaveTheRasterRange) {
    QuadList q;
    const Transform ui{0, 0, 16};
    EXPECT_FALSE(push_quad(q, ui, 3e38f, 0, 1, 1, kFull, kWhite)) << "x * 16 overflows to infinity";
    EXPECT_FALSE(push_quad(q, Transform{}, 0, 0, 16777217.0f * 2, 1, kFull, kWhite));
    EXPECT_TRUE(push_quad(q, Transform{}, -16777216.0f, 0, 16777216.0f * 2, 1, kFull, kWhite)) << "the bound itself";
    EXPECT_EQ(q.vertices.size(), 4u);
    EXPECT_EQ(q.indices.size(), 6u);

    const auto subs = run({sprite(), SpriteCommand{1e30f, 0, 1, 1, kFull, kWhite}, sprite()});
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].vertices.size(), 8u);
    EXPECT_TRUE(run({RectCommand{3e38f, 0, 1, 1, kWhite}}, {}, ui).empty()) << "never an empty submission";
}

TEST(Batcher, SplitsLongRunsAtTheQuadLimit) {
    std::vector<Command> many(kMaxBatchQuads, rect());
    auto subs = run(many);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].vertices.size(), kMaxBatchQuads * 4);
    EXPECT_EQ(subs[0].indices.back(), kMaxBatchQuads * 4 - 2) << "the last quad's bottom-left corner";

    many.push_back(rect());
    subs = run(many);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].vertices.size(), kMaxBatchQuads * 4);
    EXPECT_EQ(subs[1].vertices.size(), 4u);
    EXPECT_EQ(subs[1].indices, (std::vector<std::uint16_t>{0, 1, 3, 0, 3, 2})) << "counted from the new run";

    // One long block-font text splits inside itself; "8" lights 11 cells.
    subs = run({block_text(std::string(2000, '8'), 0, 0, 1)});
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].vertices.size() + subs[1].vertices.size(), 2000u * 11 * 4);
}

TEST(Batcher, StopsAtTheFirstFailedSubmission) {
    Batcher batcher;
    RecordingSink sink;
    sink.fail_after = 1;
    auto r = batcher.draw_commands(sink, {}, std::vector<Command>{rect(), sprite(), rect()}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "sink failed");
    EXPECT_EQ(sink.submissions.size(), 1u);
}

std::vector<Quad> sorted_cells(const std::vector<Command>& commands) {
    auto q = quads_of(run(commands));
    std::sort(q.begin(), q.end());
    return q;
}

std::vector<Quad> cells(std::initializer_list<std::pair<float, float>> corners, float s) {
    std::vector<Quad> out;
    for (auto [x, y] : corners) out.push_back({x, y, x + s, y + s});
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Batcher, BlockFontCells) {
    // "AB" at x 10, scale 2: A = rows 2 5 7 5, B = rows 6 5 6 6, B's cells start 8 px right.
    const auto ab = cells({{12, 0}, {10, 2}, {14, 2}, {10, 4}, {12, 4}, {14, 4}, {10, 6}, {14, 6},
                           {18, 0}, {20, 0}, {18, 2}, {22, 2}, {18, 4}, {20, 4}, {18, 6}, {20, 6}},
                          2);
    EXPECT_EQ(sorted_cells({block_text("AB", 10, 0, 2)}), ab);
    EXPECT_EQ(sorted_cells({block_text("ab", 10, 0, 2)}), ab) << "lower case draws the capitals";

    const auto e = sorted_cells({block_text("E", 0, 0, 1)});
    EXPECT_EQ(sorted_cells({block_text("é", 0, 0, 1)}), e);
    EXPECT_EQ(sorted_cells({block_text("É", 0, 0, 1)}), e);

    // Characters outside the font draw nothing but still take their 4 cells.
    const auto a_second = cells({{6, 0}, {5, 1}, {7, 1}, {5, 2}, {6, 2}, {7, 2}, {5, 3}, {7, 3}}, 1);
    for (const char* prefix : {"ñ", "!", " ", "\xC3", "\xFF"}) {
        EXPECT_EQ(sorted_cells({block_text(std::string(prefix) + "A", 1, 0, 1)}), a_second) << prefix;
    }
    EXPECT_TRUE(run({block_text("\xE2\x82", 0, 0, 1)}).empty()) << "a truncated sequence ends the text";
}

TEST(Batcher, GlyphTextAdvancesThePenPerCharacter) {
    TextureSet t;
    t.glyphs.width = 1024;
    t.glyphs.height = 128;
    // Atlas rectangle, offsets, body size and advance, as load_glyph_set would fill them.
    t.glyphs.glyphs[U'A'] = Glyph{1, 1, 30, 60, 0.5f, 0.0f, 5, 10, 6};
    t.glyphs.glyphs[U'B'] = Glyph{32, 1, 24, 60, 1.0f, 0.0f, 4, 10, 5};
    t.glyphs.glyphs[U' '] = Glyph{57, 1, 0, 0, 0, 12.5f, 0, 0, 3};
    t.glyphs.glyphs[U'?'] = Glyph{58, 1, 24, 60, 0.0f, 1.0f, 4, 10, 4};

    const auto subs = run({TextCommand{"A B", 100, 50, kWhite, 2, "ui"}}, t);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].slot, (Slot{SlotKind::glyphs, 0}));
    const auto q = quads_of(subs);
    ASSERT_EQ(q.size(), 2u) << "the space has no area";
    EXPECT_EQ(q[0], (Quad{101, 50, 111, 70}));
    // Pen after "A " = 100 + (6 + 3) * 2; B's left offset 1 * 2.
    EXPECT_EQ(q[1], (Quad{120, 50, 128, 70}));
    const Vertex& tl = subs[0].vertices[4];
    const Vertex& br = subs[0].vertices[7];
    EXPECT_FLOAT_EQ(tl.u, 32.0f / 1024);
    EXPECT_FLOAT_EQ(tl.v, 1.0f / 128);
    EXPECT_FLOAT_EQ(br.u, 56.0f / 1024);
    EXPECT_FLOAT_EQ(br.v, 61.0f / 128);

    // Outside the set, and a malformed byte: both draw "?".
    const auto unknown = quads_of(run({TextCommand{"Ω\xC3", 0, 0, kWhite, 1, "ui"}}, t));
    EXPECT_EQ(unknown, (std::vector<Quad>{{0, 1, 4, 11}, {4, 1, 8, 11}}));

    TextureSet empty;
    EXPECT_TRUE(run({TextCommand{"A", 0, 0, kWhite, 1, "ui"}}, empty).empty()) << "no glyphs: nothing drawn";
}

// Under two window pixels a body unit, glyphs land on whole pixels: their ink at its rounded size,
// or the first wider size that keeps their strokes, centred where the font puts it, and one column
// apart where the font keeps them apart, a gap wider than a column keeping two thirds of itself.
// The glyphs: 5 x 10 units; "A" inked half a unit in from each side, "N" the same but keeping its
// strokes only 5 pixels wide, "J" inked edge to edge, the space of no ink.
TEST(Batcher, SmallGlyphsLandOnWholePixelsApartWhereTheFontKeepsThemApart) {
    TextureSet t;
    t.glyphs.width = 1024;
    t.glyphs.height = 128;
    Glyph a{1, 1, 30, 60, 0, 0, 5, 10, 5, 3, 0, 27, 60, ~0u};
    Glyph n = a;
    n.x = 32;
    n.kept_widths = 1u << 5;
    Glyph j = a;
    j.x = 63;
    j.ink_x0 = 0;
    j.ink_x1 = 30;
    t.glyphs.glyphs = {{U'A', a}, {U'N', n}, {U'J', j}, {U' ', Glyph{94, 1, 0, 0, 0, 12.5f, 0, 0, 5}}};
    struct Case {
        const char* name;
        std::string text;
        float x, scale;
        Transform transform;
        std::vector<Quad> want;
    };
    const Case cases[] = {
        {"ink at its own size, a column apart", "AA", 0, 1, {}, {{1, 0, 5, 10}, {6, 0, 10, 10}}},
        {"widened, centred, then moved off the ink before it", "NN", 0, 1, {}, {{0, 0, 5, 10}, {6, 0, 11, 10}}},
        {"inked edge to edge, the font joins them", "JJ", 0, 1, {}, {{0, 0, 5, 10}, {5, 0, 10, 10}}},
        {"a space after a widened word keeps 4 of its 6 columns", "NNN N", 0, 1, {},
         {{0, 0, 5, 10}, {6, 0, 11, 10}, {12, 0, 17, 10}, {21, 0, 26, 10}}},
        {"rounded from a fractional start", "AA", 1.6f, 1, {}, {{2, 0, 6, 10}, {7, 0, 11, 10}}},
        {"the UI's scale times the text's", "AA", 0, 0.75f, {0, 0, 2}, {{1, 0, 7, 15}, {8, 0, 14, 15}}},
        {"through the world's origin", "A", 2, 1, {3.3f, 2.6f, 5.0f / 3}, {{7, 3, 14, 19}}},
    };
    for (const Case& c : cases) {
        const auto subs = run({TextCommand{c.text, c.x, 0, kWhite, c.scale, "ui"}}, t, c.transform);
        EXPECT_EQ(quads_of(subs), c.want) << c.name;
    }
    // The ink's texels, not the bitmap's.
    const auto subs = run({TextCommand{"A", 0, 0, kWhite, 1, "ui"}}, t);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_FLOAT_EQ(subs[0].vertices[0].u, 4.0f / 1024);
    EXPECT_FLOAT_EQ(subs[0].vertices[3].u, 28.0f / 1024);
    EXPECT_FLOAT_EQ(subs[0].vertices[0].v, 1.0f / 128);
    EXPECT_FLOAT_EQ(subs[0].vertices[3].v, 61.0f / 128);
}

// The world at a fractional scale: sprites land on whole pixels, each edge rounded once, so tiles
// side by side share it; for a renderer that filters the atlas, the texture coordinates of a
// magnified sprite put the centres of its outermost pixels half a texel inside its cell, and a
// shrunk one keeps its own. Where no filtering renderer runs, this is what shows that no filter
// reads the atlas around a sprite.
TEST(Batcher, FractionalWorldSpritesShareWholePixelEdgesAndSampleInsideTheirCell) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Surface* target = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_XRGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    TextureSet textures;
    constexpr float kAtlas = 64, kCell = 16;
    textures.atlas.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 64, 64));
    constexpr float a = kCell / kAtlas, b = 2 * kCell / kAtlas;
    const Uv upright{a, a, b, a, a, b, b, b}, mirrored{b, a, a, a, b, b, a, b}, turned{a, b, a, a, b, b, b, a};
    for (const float scale : {5.0f / 3, 11.0f / 6, 0.8f}) {
        const std::vector<Command> row = {SpriteCommand{0, 0, kCell, kCell, upright, kWhite},
                                          SpriteCommand{kCell, 0, kCell, kCell, mirrored, kWhite},
                                          SpriteCommand{2 * kCell, 0, kCell, kCell, turned, kWhite}};
        const auto subs = run(row, textures, Transform{3.3f, 2.6f, scale, true, true});
        ASSERT_EQ(subs.size(), 1u);
        const std::vector<Vertex>& v = subs[0].vertices;
        ASSERT_EQ(v.size(), 12u);
        for (std::size_t q = 0; q < 3; ++q) {
            const Vertex &tl = v[q * 4], &tr = v[q * 4 + 1], &bl = v[q * 4 + 2], &br = v[q * 4 + 3];
            const std::string name = "scale " + std::to_string(scale) + ", sprite " + std::to_string(q);
            for (const float c : {tl.x, tl.y, br.x, br.y}) EXPECT_EQ(c, std::round(c)) << name;
            if (q > 0) EXPECT_EQ(tl.x, v[q * 4 - 3].x) << name << ": the edge it shares with the one before";
            // The texel coordinates (within the cell) that a filter reads at the centres of the first
            // and the last pixel along one side of the quad, lowest first, and the pixels there.
            struct Side {
                float low, high, pixels;
            };
            const auto side = [](float from, float to, float pixels) {
                const float first = (from + (to - from) * 0.5f / pixels) * kAtlas - kCell;
                const float last = (from + (to - from) * (1 - 0.5f / pixels)) * kAtlas - kCell;
                return Side{std::min(first, last), std::max(first, last), pixels};
            };
            const float w = br.x - tl.x, h = br.y - tl.y;
            for (const Side& s : {side(tl.u, tr.u, w), side(tl.v, tr.v, w), side(tl.u, bl.u, h), side(tl.v, bl.v, h)}) {
                if (s.low == s.high) continue;
                const float want = s.pixels > kCell ? 0.5f : kCell * 0.5f / s.pixels;
                EXPECT_NEAR(s.low, want, 1e-3f) << name;
                EXPECT_NEAR(s.high, kCell - want, 1e-3f) << name;
            }
        }
    }
    textures = TextureSet{};
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(target);
    SDL_Quit();
}

}  // namespace
}  // namespace tarnwick
