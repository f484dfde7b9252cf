// Event translation, key names, movement intent and the fallback layout. Events are built
// by hand; nothing here initialises SDL.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/input.hpp"
#include "engine/layout.hpp"

namespace tarnwick {
namespace {

// Turns an expected text into a value. A typing mistake in a table row fails the test here with
// the text shown, instead of passing as an empty result.
JsonValue json(const std::string& text) {
    auto v = parse_json(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JsonValue();
}

// Joins the events into one compact JSON array, so a missing, extra or reordered event shows up as
// a text difference.
std::string events_text(const std::vector<JsonValue>& events) {
    std::string out = "[";
    for (std::size_t i = 0; i < events.size(); ++i) out += (i ? "," : "") + write_json(events[i]);
    return out + "]";
}

// A 960 x 704 window, the 240 x 176 canvas at scale 4, UI scale 2.
const Layout kLayout{2, 0, 0, 960, 704, 4, true};

// Points and pixels have the same size here, so event coordinates pass into the layout unscaled;
// the high-density test overrides the pixel size. Ctrl is left at its default for the caller to
// set.
EventContext context(std::string_view mode = "game") {
    EventContext c;
    c.layout = kLayout;
    c.pixel_width = 960;
    c.pixel_height = 704;
    c.point_width = 960;
    c.point_height = 704;
    c.mode = mode;
    return c;
}

// Fills in the keycode but no scancode, so the expected names in the table have to come from the
// keycode.
SDL_Event key(SDL_Keycode k, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = k;
    e.key.repeat = repeat;
    return e;
}
// The event keeps the pointer, not a copy, so the string must outlive it. The literals used in the
// table do.
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = t;
    return e;
}
// Id 1 stands for an ordinary mouse. SDL_TOUCH_MOUSEID marks the mouse events that SDL makes up
// from touches, which would otherwise count a finger twice.
SDL_Event motion(float x, float y, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event button(SDL_EventType type, Uint8 b, float x, float y, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = b;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// Unlike the other mouse events, x and y hold the scroll amount here; the pointer position sits in
// mouse_x and mouse_y.
SDL_Event wheel(float dx, float dy, float x, float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.which = 1;
    e.wheel.x = dx;
    e.wheel.y = dy;
    e.wheel.mouse_x = x;
    e.wheel.mouse_y = y;
    return e;
}
// SDL gives finger positions as fractions of the window from 0 to 1, not as points, so they are
// scaled by the window size rather than by the point-to-pixel ratio.
SDL_Event finger(SDL_EventType type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
SDL_Event window(SDL_EventType type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// One step of the translator: a state, an event, and what must come out. The last three fields
// have defaults, so a row names them only when it needs a state check, another mode or ctrl.
struct Case {
    const char* name;
    InputState before;
    SDL_Event event;
    std::string want;  // the events, as compact JSON
    std::function<bool(const InputState&)> after;  // checks the state afterwards
    std::string_view mode = "game";
    bool ctrl = false;
};

InputState unfocused() {
    InputState s;
    s.focused = false;
    return s;
}
InputState typing() {
    InputState s;
    s.text_input = true;
    return s;
}
// A button is down but no hover is set, so a row can tell whether the event itself set the hover
// position.
InputState holding() {
    InputState s;
    s.held = true;
    return s;
}

// Besides single results, the rows fix how state and focus interact. Presses, keys, text and wheel
// need focus, but a release does not: it clears held and sends "up" even after focus is gone. That
// is why losing focus may leave held set. The state doesn't record which button went down, so a
// release is reported as "left" whichever button it was.
TEST(InputTranslate, Rows) {
    const std::string none = "[]";
    // With this layout UI positions are pixels / 2 and world positions pixels / 4: (100, 50) gives
    // x 50, y 25, worldX 25 and worldY 12.5. A press at x = 960 lies on the exclusive right edge,
    // so it has no world fields. A finger at (0.5, 0.25) is pixel (480, 176), hence x 240, y 88
    // and world (120, 44). Finger ids are taken modulo 1000000 plus 1: 2000005 becomes 6, and both
    // 0 and 1000000 become 1, which keeps 0 for the mouse.
    const Case cases[] = {
        {"letter key in the game", {}, key('e'), R"([{"key":"e","type":"key"}])"},
        {"shifted letter folds to lower case", {}, key('E'), R"([{"key":"e","type":"key"}])"},
        {"letter key outside the game", {}, key('e'), none, {}, "menu"},
        {"digit in the game", {}, key('3'), R"([{"key":"3","type":"key"}])"},
        {"keypad enter", {}, key(0x40000058), R"([{"key":"enter","type":"key"}])", {}, "menu"},
        {"unnamed key", {}, key('a'), none},
        {"unknown keycode", {}, key(SDLK_UNKNOWN), none},
        {"held letter repeats nothing in the game", {}, key('e', true), none},
        {"backspace repeats while typing in the game", typing(), key(8, true), R"([{"key":"backspace","type":"key"}])"},
        {"down repeats while typing in the game", typing(), key(0x40000051, true), R"([{"key":"down","type":"key"}])"},
        {"backspace does not repeat without text input", {}, key(8, true), none},
        {"escape does not repeat while typing", typing(), key(27, true), none},
        {"backspace repeats outside the game", {}, key(8, true), R"([{"key":"backspace","type":"key"}])", {}, "menu"},
        {"no keys without focus", unfocused(), key(27), none},
        {"text while typing", typing(), text("ã"), R"([{"text":"ã","type":"text"}])"},
        {"text without text input", {}, text("a"), none},
        {"text without focus", [] { auto s = typing(); s.focused = false; return s; }(), text("a"), none},
        {"motion sets hover, no event when not held", {}, motion(100, 50), none,
         [](const InputState& s) { return s.hover == std::pair<float, float>{100, 50}; }},
        {"motion while held moves the pointer", holding(), motion(100, 50),
         R"([{"button":"left","ctrl":false,"id":0,"phase":"move","type":"pointer","worldX":25.0,"worldY":12.5,"x":50.0,"y":25.0}])"},
        {"motion without focus still sets hover", [] { auto s = holding(); s.focused = false; return s; }(),
         motion(10, 20), none, [](const InputState& s) { return s.hover.has_value(); }},
        {"touch pseudo-mouse motion is ignored", holding(), motion(10, 20, SDL_TOUCH_MOUSEID), none,
         [](const InputState& s) { return !s.hover; }},
        {"left press", {}, button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, 960, 0),
         R"([{"button":"left","ctrl":true,"id":0,"phase":"down","type":"pointer","x":480.0,"y":0.0}])",
         [](const InputState& s) { return s.held; }, "game", true},
        {"right press", {}, button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_RIGHT, 4, 8),
         R"([{"button":"right","ctrl":false,"id":0,"phase":"down","type":"pointer","worldX":1.0,"worldY":2.0,"x":2.0,"y":4.0}])",
         [](const InputState& s) { return s.held; }},
        {"middle press is ignored and held stays", {}, button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_MIDDLE, 4, 8),
         none, [](const InputState& s) { return !s.held; }},
        {"press without focus", unfocused(), button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, 4, 8), none,
         [](const InputState& s) { return !s.held; }},
        {"touch pseudo-mouse press", {}, button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, 4, 8, SDL_TOUCH_MOUSEID),
         none},
        {"right release reports left", holding(), button(SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_RIGHT, 4, 8),
         R"([{"button":"left","ctrl":false,"id":0,"phase":"up","type":"pointer","worldX":1.0,"worldY":2.0,"x":2.0,"y":4.0}])",
         [](const InputState& s) { return !s.held; }},
        {"middle release clears held without focus", [] { auto s = holding(); s.focused = false; return s; }(),
         button(SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_MIDDLE, 4, 8),
         R"([{"button":"left","ctrl":false,"id":0,"phase":"up","type":"pointer","worldX":1.0,"worldY":2.0,"x":2.0,"y":4.0}])",
         [](const InputState& s) { return !s.held; }},
        {"wheel", {}, wheel(0, -1.5f, 100, 50), R"([{"dy":-1.5,"type":"wheel","x":50.0,"y":25.0}])"},
        {"horizontal wheel", {}, wheel(2, 0, 100, 50), none},
        {"wheel without focus", unfocused(), wheel(0, 1, 100, 50), none},
        {"finger id folds and starts at 1, ctrl never set", unfocused(),
         finger(SDL_EVENT_FINGER_DOWN, 2000005, 0.5f, 0.25f),
         R"([{"button":"touch","ctrl":false,"id":6,"phase":"down","type":"pointer","worldX":120.0,"worldY":44.0,"x":240.0,"y":88.0}])",
         {}, "game", true},
        {"finger motion", {}, finger(SDL_EVENT_FINGER_MOTION, 0, 0, 0),
         R"([{"button":"touch","ctrl":false,"id":1,"phase":"move","type":"pointer","worldX":0.0,"worldY":0.0,"x":0.0,"y":0.0}])"},
        {"finger up", {}, finger(SDL_EVENT_FINGER_UP, 1000000, 1, 1),
         R"([{"button":"touch","ctrl":false,"id":1,"phase":"up","type":"pointer","x":480.0,"y":352.0}])"},
        {"mouse leaves the window", [] { InputState s; s.hover = {{1, 2}}; return s; }(),
         window(SDL_EVENT_WINDOW_MOUSE_LEAVE), none, [](const InputState& s) { return !s.hover; }},
        {"focus lost keeps held", holding(), window(SDL_EVENT_WINDOW_FOCUS_LOST), none,
         [](const InputState& s) { return !s.focused && s.held; }},
        {"focus gained", unfocused(), window(SDL_EVENT_WINDOW_FOCUS_GAINED), none,
         [](const InputState& s) { return s.focused; }},
    };
    for (const Case& c : cases) {
        // The translator changes the state in place, so each row works on its own copy and no row
        // depends on the one before.
        InputState state = c.before;
        EventContext ctx = context(c.mode);
        ctx.ctrl = c.ctrl;
        const auto events = translate_event(c.event, state, ctx);
        // The expected text is parsed and written again, so both sides come from the same writer
        // and spacing in the table doesn't matter.
        EXPECT_EQ(events_text(events), write_json(json(c.want))) << c.name;
        if (c.after) EXPECT_TRUE(c.after(state)) << c.name << ": state after";
    }
}

// Twice as many pixels as points, with both layout scales doubled as well. Point (100, 50) becomes
// pixel (200, 100), then 200 / 4 = 50 in the UI and 200 / 8 = 25 in the world, the same numbers as
// at normal density.
TEST(InputTranslate, HighDensityConvertsPointsToPixels) {
    EventContext ctx = context();
    ctx.pixel_width = 1920;
    ctx.pixel_height = 1408;
    ctx.layout = Layout{4, 0, 0, 1920, 1408, 8, true};
    EXPECT_EQ(to_window_pixels(100, 50, ctx), (std::pair<float, float>{200, 100}));

    InputState state;
    auto events = translate_event(button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, 100, 50), state, ctx);
    EXPECT_EQ(events_text(events),
              write_json(json(R"([{"button":"left","ctrl":false,"id":0,"phase":"down","type":"pointer",
                                   "worldX":25.0,"worldY":12.5,"x":50.0,"y":25.0}])")));
    // The press above left held set in this state; the wheel must still give its own event and
    // nothing more.
    events = translate_event(wheel(0, 1, 100, 50), state, ctx);
    EXPECT_EQ(events_text(events), write_json(json(R"([{"dy":1.0,"type":"wheel","x":50.0,"y":25.0}])")));

    // Guards the division by the point size. One missing dimension turns off the conversion for
    // both axes: y stays 50 although point_height is still 704.
    ctx.point_width = 0;
    EXPECT_EQ(to_window_pixels(100, 50, ctx), (std::pair<float, float>{100, 50})) << "no point size: unchanged";
}

TEST(InputTranslate, WorldPositionOnlyInsideTheWorldRectangle) {
    // The world covers x from 140 up to 860 (140 + 720) and y from 86 up to 614 (86 + 528). The
    // first edge belongs to it and the second doesn't, so 859.9 is inside and 860 is not.
    const Layout l{1, 140, 86, 720, 528, 3, true};
    struct Case {
        float x, y;
        bool inside;
    };
    const Case cases[] = {{140, 86, true}, {859.9f, 613.9f, true}, {860, 100, false}, {100, 614, false},
                          {139.9f, 100, false}};
    for (const Case& c : cases) {
        // Called directly, without an event or context, so these positions are already window
        // pixels.
        const JsonValue e = pointer_event(l, false, "down", 0, "left", c.x, c.y);
        EXPECT_EQ(e.find("worldX") != nullptr, c.inside) << c.x << "," << c.y;
        EXPECT_EQ(e.find("worldY") != nullptr, c.inside) << c.x << "," << c.y;
    }
    // The origin is subtracted before scaling: (140 - 140) / 3 = 0.
    EXPECT_EQ(*pointer_event(l, false, "down", 0, "left", 140, 86).find("worldX"), JsonValue(0.0));
}

TEST(InputKeys, MovementIntentFromScancodes) {
    struct Case {
        std::vector<int> down;
        int dx, dy;
    };
    // Keys add up per axis and opposite keys cancel: 81 and 82 together leave just the push from
    // 7, giving (1, 0). A diagonal comes either from one key, such as 97 for (1, -1), or from two,
    // such as 94 and 90 for (1, 1).
    const Case cases[] = {
        {{}, 0, 0},       {{7}, 1, 0},          {{4}, -1, 0},       {{22}, 0, 1},   {{26}, 0, -1},
        {{79, 80}, 0, 0}, {{97}, 1, -1},        {{89}, -1, 1},      {{91}, 1, 1},   {{95}, -1, -1},
        {{94, 90}, 1, 1}, {{92, 96}, -1, -1},   {{81, 82, 7}, 1, 0},
    };
    for (const Case& c : cases) {
        std::array<bool, 512> keys{};
        for (int s : c.down) keys[s] = true;
        const JsonValue intent = movement_intent(keys);
        EXPECT_EQ(intent, JsonValue(JsonObject{{"dx", JsonValue(c.dx)}, {"dy", JsonValue(c.dy)}}))
            << "keys " << c.down.size() << " first " << (c.down.empty() ? -1 : c.down[0]);
    }
    // An empty span has none of the indexes the function looks up, so it must compare them with
    // the length before reading.
    EXPECT_EQ(movement_intent(std::span<const bool>()),
              JsonValue(JsonObject{{"dx", JsonValue(0)}, {"dy", JsonValue(0)}}))
        << "a short state reads as released";
}

// The flag tells whether the game is active. Control keys have names without it; letters and
// digits have them only with it, and then just the ones the game uses.
TEST(InputKeys, Names) {
    struct Case {
        SDL_Keycode key;
        bool game;
        const char* want;  // nullptr: no name
    };
    // Digits end at 6, so 7 and 0 have no name even in the game. 'X' folds to "x", while 'a' and
    // 'w' stay unnamed. Values from 0x40000000 up are SDL keycodes for keys without a character,
    // built from the scancode with bit 30 set.
    const Case cases[] = {
        {8, false, "backspace"}, {9, false, "tab"},        {13, false, "enter"},       {27, false, "escape"},
        {0x40000043, false, "f10"}, {0x4000004B, false, "pageup"}, {0x4000004E, false, "pagedown"},
        {0x40000051, false, "down"}, {0x40000052, false, "up"}, {'1', true, "1"},   {'6', true, "6"},
        {'7', true, nullptr},    {'0', true, nullptr},      {'1', false, nullptr},      {'b', true, "b"},
        {'x', true, "x"},        {'X', true, "x"},          {'a', true, nullptr},       {'w', true, nullptr},
        {'q', false, nullptr},   {' ', true, nullptr},      {0x4000003A, true, nullptr},
    };
    for (const Case& c : cases) {
        const auto name = key_name(c.key, c.game);
        if (c.want) {
            // Comparing string views compares the characters, so the name may live at another
            // address than the literal.
            EXPECT_EQ(name, std::optional<std::string_view>(c.want)) << c.key;
        } else {
            EXPECT_FALSE(name) << c.key;
        }
    }
}

TEST(Layout, FallbackScalesByWholeNumbersAndCentres) {
    struct Case {
        int wp, hp;
        Layout want;
    };
    // The scale is the largest whole number that fits both ways, at least 1. For 1000 x 700, 1000
    // / 240 allows 4 but 700 / 176 allows 3, so the world is 720 x 528 at (1000 - 720) / 2 = 140
    // and (700 - 528) / 2 = 86. A window smaller than the canvas keeps scale 1 and gets negative
    // offsets: (200 - 240) / 2 = -20. A window of size zero follows the same path.
    const Case cases[] = {
        {960, 704, {2, 0, 0, 960, 704, 4, true}},
        {1000, 700, {1, 140, 86, 720, 528, 3, true}},
        {200, 100, {1, -20, -38, 240, 176, 1, true}},
        {1920, 1408, {4, 0, 0, 1920, 1408, 8, true}},
        {0, 0, {1, -120, -88, 240, 176, 1, true}},
    };
    for (const Case& c : cases) {
        // nullopt means the frame brought no layout of its own, which selects the computed
        // fallback.
        const Layout l = compute_layout(std::nullopt, c.wp, c.hp, 240, 176);
        EXPECT_EQ(l.ui_scale, c.want.ui_scale) << c.wp << "x" << c.hp;
        EXPECT_EQ(l.x, c.want.x) << c.wp << "x" << c.hp;
        EXPECT_EQ(l.y, c.want.y) << c.wp << "x" << c.hp;
        EXPECT_EQ(l.w, c.want.w) << c.wp << "x" << c.hp;
        EXPECT_EQ(l.h, c.want.h) << c.wp << "x" << c.hp;
        EXPECT_EQ(l.scale, c.want.scale) << c.wp << "x" << c.hp;
        EXPECT_TRUE(l.integer);
    }
    // The fallback for this window would give UI scale 2, x 0 and scale 4, so the values below can
    // come only from the frame. 10.5 and 2.5 are exact in binary, which makes plain equality fit,
    // and they show that nothing is rounded to whole numbers.
    const Layout own = compute_layout(FrameLayout{3, WorldRect{10.5f, 2, 700, 500, 2.5f, false}}, 960, 704, 240, 176);
    EXPECT_EQ(own.ui_scale, 3);
    EXPECT_EQ(own.x, 10.5f);
    EXPECT_EQ(own.scale, 2.5f);
    EXPECT_FALSE(own.integer) << "the frame's own layout is used unchanged";
}

}  // namespace
}  // namespace tarnwick
