// Frame validation: limits and their order, on frames built as structs so that NaN,
// infinities and negative zeros can be put anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/frame.hpp"

namespace tarnwick {
namespace {

// NaN compares false with everything, so a check written as "reject if below the minimum or above
// the maximum" would let it through. The NaN rows below fail against a check written that way.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Default-constructed so that it equals the string outcome() returns for a frame that passes.
const std::string kOk;
// These texts are compared whole, so a change of wording in the validator must be repeated here.
// One text can cover several checks: kCommand stands for bad positions, sizes and colours alike,
// and the row's name tells which was meant.
const std::string kSize = "Dimensões inválidas no frame Lua";
const std::string kUi = "Camada de interface inválida no frame Lua";
const std::string kLayout = "Layout inválido no frame Lua";
const std::string kUv = "UV inválida no frame Lua";
const std::string kScale = "Escala de fonte inválida no frame Lua";
const std::string kCommand = "Comando de desenho inválido no frame Lua";
const std::string kLight = "Buffer de luz inválido no frame Lua";

// The builders fill their aggregates by position, so reordering the fields of a command struct
// would silently shift these values. The uv and colour values sit on their limits, 0 and 1, and
// 255, which keeps the base frame a test of the inclusive ends too.
SpriteCommand sprite() { return {1, 2, 16, 16, {0, 0, 1, 0, 0, 1, 1, 1}, {255, 255, 255, 255}}; }
RectCommand rect() { return {0, 0, 240, 176, {0, 0, 0, 128}}; }
ImageCommand image() { return {"background", 0, 0, 32, 32, {0, 0, 1, 0, 0, 1, 1, 1}, {255, 255, 255, 255}}; }
TextCommand text() { return {"Vida", 8, 8, {255, 255, 255, 255}, 1.0f, "ui"}; }

// A frame that passes: every list and optional record present.
Frame valid_frame() {
    Frame f;
    f.width = 240;
    f.height = 176;
    // The order is relied on by index: 0 is the sprite, 1 the rect, 2 the image and 3 the text.
    // Append new commands at the end, or the rows that use world_command() will ask for the wrong
    // type.
    f.commands = {sprite(), rect(), image(), text()};
    f.overlay = {sprite()};
    f.ui = UiLayer{480, 352, {text(), sprite()}, {rect()}};
    // The numbers agree with each other: 240 x 176 at world scale 4 gives 960 x 704, and so does
    // the 480 x 352 UI layer at UI scale 2.
    f.layout = FrameLayout{2, WorldRect{0, 0, 960, 704, 4, true}};
    // Four bytes a pixel: 60 * 44 * 4 = 10,560.
    f.lightmap = Lightmap{60, 44, std::vector<std::uint8_t>(10560, 255)};
    return f;
}

template <class T>
T& world_command(Frame& f, std::size_t i) {
    // Returns a reference into the frame, so a row's edit changes the frame itself. std::get
    // throws std::bad_variant_access if the command at i is not a T, so a wrong index cannot edit
    // the wrong field unnoticed.
    return std::get<T>(f.commands[i]);
}

struct Case {
    const char* name;
    // std::function lets rows with and without captures share one table type.
    std::function<void(Frame&)> change;
    // A reference to one of the constants above, which outlive every table.
    const std::string& want;
};

std::string outcome(const Frame& f) {
    auto r = validate_frame(f);
    return r ? std::string() : r.error().text;
}

TEST(FrameValidate, Boundaries) {
    // Most limits are probed from both sides, as with width 4096 and 4097. Negative zero equals
    // zero, so it passes where zero is allowed (uv, rect width) and fails where the value must be
    // above zero (UI height, text scale). The smallest negative subnormal still fails as a uv, so
    // that lower limit has no tolerance. The 4096 x 4096 light buffer keeps both sides within
    // range and fails on its length alone: it claims 67,108,864 bytes and holds 16.
    const Case cases[] = {
        {"the base frame passes", [](Frame&) {}, kOk},
        {"width 0", [](Frame& f) { f.width = 0; }, kSize},
        {"width 1", [](Frame& f) { f.width = 1; }, kOk},
        {"width 4096", [](Frame& f) { f.width = 4096; }, kOk},
        {"width 4097", [](Frame& f) { f.width = 4097; }, kSize},
        {"height 4097", [](Frame& f) { f.height = 4097; }, kSize},
        {"UI width 16384", [](Frame& f) { f.ui->width = 16384.0f; }, kOk},
        {"UI width 16384.5", [](Frame& f) { f.ui->width = 16384.5f; }, kUi},
        {"UI height -0", [](Frame& f) { f.ui->height = -0.0f; }, kUi},
        {"UI height NaN", [](Frame& f) { f.ui->height = kNaN; }, kUi},
        {"UI width infinite", [](Frame& f) { f.ui->width = kInf; }, kUi},
        {"no UI layer skips its size and its lists",
         [](Frame& f) {
             f.ui.reset();
         },
         kOk},
        {"uiScale 0.99", [](Frame& f) { f.layout->ui_scale = 0.99f; }, kLayout},
        {"uiScale 1", [](Frame& f) { f.layout->ui_scale = 1.0f; }, kOk},
        {"uiScale 16", [](Frame& f) { f.layout->ui_scale = 16.0f; }, kOk},
        {"uiScale 16.01", [](Frame& f) { f.layout->ui_scale = 16.01f; }, kLayout},
        {"world scale 64", [](Frame& f) { f.layout->world.scale = 64.0f; }, kOk},
        {"world scale 64.01", [](Frame& f) { f.layout->world.scale = 64.01f; }, kLayout},
        {"world scale 0", [](Frame& f) { f.layout->world.scale = 0.0f; }, kLayout},
        {"world w 0", [](Frame& f) { f.layout->world.w = 0.0f; }, kLayout},
        {"world x infinite", [](Frame& f) { f.layout->world.x = kInf; }, kLayout},
        {"world y NaN", [](Frame& f) { f.layout->world.y = kNaN; }, kLayout},
        {"world x negative", [](Frame& f) { f.layout->world.x = -500.0f; }, kOk},
        {"uv -0", [](Frame& f) { world_command<SpriteCommand>(f, 0).uv[3] = -0.0f; }, kOk},
        {"uv 1", [](Frame& f) { world_command<SpriteCommand>(f, 0).uv[0] = 1.0f; }, kOk},
        {"uv -0.0001", [](Frame& f) { world_command<SpriteCommand>(f, 0).uv[7] = -0.0001f; }, kUv},
        {"uv 1.0001", [](Frame& f) { world_command<SpriteCommand>(f, 0).uv[2] = 1.0001f; }, kUv},
        {"uv NaN", [](Frame& f) { world_command<SpriteCommand>(f, 0).uv[5] = kNaN; }, kUv},
        {"image uv negative subnormal",
         [](Frame& f) { world_command<ImageCommand>(f, 2).uv[1] = -std::numeric_limits<float>::denorm_min(); }, kUv},
        {"text scale 0", [](Frame& f) { world_command<TextCommand>(f, 3).scale = 0.0f; }, kScale},
        {"text scale -0", [](Frame& f) { world_command<TextCommand>(f, 3).scale = -0.0f; }, kScale},
        {"text scale 16", [](Frame& f) { world_command<TextCommand>(f, 3).scale = 16.0f; }, kOk},
        {"text scale 16.01", [](Frame& f) { world_command<TextCommand>(f, 3).scale = 16.01f; }, kScale},
        {"text scale NaN", [](Frame& f) { world_command<TextCommand>(f, 3).scale = kNaN; }, kScale},
        {"text x infinite", [](Frame& f) { world_command<TextCommand>(f, 3).x = kInf; }, kCommand},
        {"rect w -0", [](Frame& f) { world_command<RectCommand>(f, 1).w = -0.0f; }, kOk},
        {"rect w -1", [](Frame& f) { world_command<RectCommand>(f, 1).w = -1.0f; }, kCommand},
        {"rect x -1 (positions may be negative)", [](Frame& f) { world_command<RectCommand>(f, 1).x = -1.0f; }, kOk},
        {"image h NaN", [](Frame& f) { world_command<ImageCommand>(f, 2).h = kNaN; }, kCommand},
        {"sprite y infinite", [](Frame& f) { world_command<SpriteCommand>(f, 0).y = -kInf; }, kCommand},
        {"colour 255", [](Frame& f) { world_command<RectCommand>(f, 1).color = {255, 255, 255, 255}; }, kOk},
        {"colour 255.01", [](Frame& f) { world_command<RectCommand>(f, 1).color[3] = 255.01f; }, kCommand},
        {"colour -1", [](Frame& f) { world_command<RectCommand>(f, 1).color[0] = -1.0f; }, kCommand},
        {"colour NaN", [](Frame& f) { world_command<TextCommand>(f, 3).color[2] = kNaN; }, kCommand},
        {"light 60 x 44 with 10,559 bytes", [](Frame& f) { f.lightmap->pixels.resize(10559); }, kLight},
        {"light 60 x 44 with 10,561 bytes", [](Frame& f) { f.lightmap->pixels.resize(10561); }, kLight},
        {"light width 0", [](Frame& f) { f.lightmap->width = 0; }, kLight},
        {"light height 4097", [](Frame& f) { f.lightmap->height = 4097; }, kLight},
        {"light 4096 x 4096 claimed with a small buffer",
         [](Frame& f) { f.lightmap = Lightmap{4096, 4096, std::vector<std::uint8_t>(16)}; }, kLight},
    };
    for (const Case& c : cases) {
        // A fresh frame for each row, so one row's change cannot affect the next.
        Frame f = valid_frame();
        c.change(f);
        EXPECT_EQ(outcome(f), c.want) << c.name;
    }
}

// Nearly every row plants two faults with different texts, and the one reported shows which check
// ran first. Chained together, the rows fix the order: frame size, UI size, layout, world
// commands, overlay, UI commands, backdrop, light buffer.
TEST(FrameValidate, FirstFailureInFixedOrder) {
    const auto bad_colour = [] {
        SpriteCommand s = sprite();
        // Above the limit of 255, so this sprite alone gives kCommand.
        s.color[1] = 300;
        return Command(s);
    };
    const auto bad_uv = [] {
        SpriteCommand s = sprite();
        // Above the limit of 1, so this sprite alone gives kUv. Two faults with the same text
        // could not show an order, which is why the rows pair this one with bad_colour.
        s.uv[0] = 2;
        return Command(s);
    };
    const Case cases[] = {
        {"frame size before the UI layer",
         [](Frame& f) {
             f.width = 0;
             f.ui->width = 0;
         },
         kSize},
        {"UI layer before the layout",
         [](Frame& f) {
             f.ui->width = 0;
             f.layout->ui_scale = 0;
         },
         kUi},
        {"layout before the commands",
         [&](Frame& f) {
             f.layout->ui_scale = 0;
             f.commands.push_back(bad_uv());
         },
         kLayout},
        {"uv before colour in one sprite",
         [](Frame& f) {
             // Both faults sit in one command, so this row fixes the order of checks inside a
             // sprite rather than between lists.
             auto& s = world_command<SpriteCommand>(f, 0);
             s.uv[4] = kNaN;
             s.color[0] = -5;
         },
         kUv},
        {"world commands before the overlay",
         [&](Frame& f) {
             // The colour fault goes in the earlier list on purpose. A validator that checked the
             // uvs of every list before any colour would report kUv here.
             f.commands.push_back(bad_colour());
             f.overlay.push_back(bad_uv());
         },
         kCommand},
        {"overlay before the UI commands",
         [&](Frame& f) {
             f.overlay.push_back(bad_uv());
             f.ui->commands.push_back(bad_colour());
         },
         kUv},
        {"UI commands before the backdrop",
         [&](Frame& f) {
             f.ui->commands.push_back(bad_colour());
             f.ui->backdrop.push_back(bad_uv());
         },
         kCommand},
        {"a bad backdrop is reported once everything before passes",
         [&](Frame& f) { f.ui->backdrop.push_back(bad_uv()); }, kUv},
        {"commands before the light buffer",
         [&](Frame& f) {
             // The backdrop is the last list checked, so a fault there coming first puts all the
             // lists ahead of the light buffer.
             f.ui->backdrop.push_back(bad_colour());
             f.lightmap->pixels.clear();
         },
         kCommand},
    };
    for (const Case& c : cases) {
        Frame f = valid_frame();
        // Rows that capture the fault builders hold them by reference, which is valid because they
        // run in the same scope.
        c.change(f);
        EXPECT_EQ(outcome(f), c.want) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
