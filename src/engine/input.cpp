/*
 * Turns SDL events into JSON objects for the script, and a keyboard snapshot into a movement step.
 * translate_event is the hub: it picks a case by event type, brings positions into window pixels
 * and builds objects whose coordinates are divided by the layout's scales. Its InputState lives on
 * between calls, so the order of events matters: focus gates keys, text, mouse presses, drags and
 * the wheel, and a press sets the held flag that lets later motion produce move events. Movement
 * bypasses this path, since movement_intent reads key states directly and remembers nothing.
 */
#include "engine/input.hpp"

#include <array>

namespace tarnwick {
namespace {

// A scancode past the end of the span counts as not pressed, so a short or empty keyboard state is
// never read out of bounds.
bool pressed(std::span<const bool> keys, std::initializer_list<SDL_Scancode> scancodes) {
    for (SDL_Scancode s : scancodes) {
        if (static_cast<std::size_t>(s) < keys.size() && keys[static_cast<std::size_t>(s)]) return true;
    }
    return false;
}

}  // namespace

// The returned view points into string literals, so it stays valid after the call.
std::optional<std::string_view> key_name(SDL_Keycode keycode, bool game) {
    // Upper-case letter codes (not SDL's own) fold to SDL's lower-case ones.
    if (keycode >= 'A' && keycode <= 'Z') keycode += SDLK_A - 'A';
    switch (keycode) {
        case SDLK_BACKSPACE: return "backspace";
        case SDLK_TAB: return "tab";
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return "enter";
        case SDLK_ESCAPE: return "escape";
        case SDLK_F10: return "f10";
        case SDLK_PAGEUP: return "pageup";
        case SDLK_PAGEDOWN: return "pagedown";
        case SDLK_DOWN: return "down";
        case SDLK_UP: return "up";
        default: break;
    }
    if (!game) return std::nullopt;
    static constexpr std::array<std::string_view, 6> kDigits = {"1", "2", "3", "4", "5", "6"};
    // The digit codes are consecutive: SDLK_3 gives index 2 and the name "3", while 0 and 7 to 9
    // end up without a name.
    if (keycode >= SDLK_1 && keycode <= SDLK_6) return kDigits[keycode - SDLK_1];
    static constexpr std::string_view kLetters = "befiklopqrtx";
    if (keycode >= SDLK_A && keycode <= SDLK_Z) {
        // The range check above keeps the cast to char lossless. Letters outside kLetters, such as
        // w, a, s and d, get no name; movement_intent reads those four by scancode.
        const auto at = kLetters.find(static_cast<char>(keycode));
        if (at != std::string_view::npos) return kLetters.substr(at, 1);
    }
    return std::nullopt;
}

JsonValue key_event(std::string_view name) {
    return JsonValue(JsonObject{{"type", JsonValue("key")}, {"key", JsonValue(name)}});
}

// Both scales act as divisors, so they must not be zero. With ui_scale 2, an x of 300 window
// pixels becomes 150 UI points.
JsonValue pointer_event(const Layout& layout, bool ctrl, std::string_view phase, std::uint64_t id,
                        std::string_view button, float x, float y) {
    JsonObject out{{"type", JsonValue("pointer")},
                   {"phase", JsonValue(phase)},
                   {"id", JsonValue(static_cast<unsigned long long>(id))},
                   {"button", JsonValue(button)},
                   {"x", JsonValue(static_cast<double>(x / layout.ui_scale))},
                   {"y", JsonValue(static_cast<double>(y / layout.ui_scale))},
                   {"ctrl", JsonValue(ctrl && button != "touch")}};
    // The right and bottom edges are excluded: with layout.x 10, w 320 and scale 2, x 329 gives
    // worldX 159.5, while 330 lies outside and leaves both world fields absent.
    if (layout.x <= x && x < layout.x + layout.w && layout.y <= y && y < layout.y + layout.h) {
        out.set("worldX", JsonValue(static_cast<double>((x - layout.x) / layout.scale)));
        out.set("worldY", JsonValue(static_cast<double>((y - layout.y) / layout.scale)));
    }
    return JsonValue(std::move(out));
}

JsonValue pointer_move_event(const Layout& layout, bool ctrl, std::pair<float, float> position) {
    return pointer_event(layout, ctrl, "move", 0, "left", position.first, position.second);
}

JsonValue movement_intent(std::span<const bool> keys) {
    // The diagonal keypad keys count for both of their directions.
    const bool right = pressed(keys, {SDL_SCANCODE_D, SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_9,
                                      SDL_SCANCODE_KP_3});
    const bool left = pressed(keys, {SDL_SCANCODE_A, SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_7,
                                     SDL_SCANCODE_KP_1});
    const bool down = pressed(keys, {SDL_SCANCODE_S, SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_1,
                                     SDL_SCANCODE_KP_3});
    const bool up = pressed(keys, {SDL_SCANCODE_W, SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_7,
                                   SDL_SCANCODE_KP_9});
    // Indexed by the difference plus 1: right alone gives 2 and so 1, left alone gives 0 and so
    // -1, and opposite keys cancel to index 1, which is 0. Keypad 7 alone yields dx -1 and dy -1.
    static const JsonValue kStep[3] = {JsonValue(-1), JsonValue(0u), JsonValue(1u)};
    JsonObject out;
    out.set("dx", kStep[int(right) - int(left) + 1]);
    out.set("dy", kStep[int(down) - int(up) + 1]);
    return JsonValue(std::move(out));
}

std::pair<float, float> to_window_pixels(float x, float y, const EventContext& context) {
    if (context.point_width == 0 || context.point_height == 0) return {x, y};
    // Each axis has its own factor: 2880 pixels over 1440 points gives 2, so x 100 becomes 200.
    const float fx = static_cast<float>(context.pixel_width) / static_cast<float>(context.point_width);
    const float fy = static_cast<float>(context.pixel_height) / static_cast<float>(context.point_height);
    return {x * fx, y * fy};
}

std::vector<JsonValue> translate_event(const SDL_Event& event, InputState& state, const EventContext& context) {
    std::vector<JsonValue> out;
    const bool game = context.mode == "game";
    const Layout& layout = context.layout;
    switch (event.type) {
        case SDL_EVENT_WINDOW_MOUSE_LEAVE: state.hover.reset(); break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED: state.focused = true; break;
        case SDL_EVENT_WINDOW_FOCUS_LOST: state.focused = false; break;
        case SDL_EVENT_KEY_DOWN: {
            const SDL_Keycode key = event.key.key;
            if (!state.focused || key == SDLK_UNKNOWN) break;
            // In the game only the keys that edit text repeat, and only while typing.
            if (game && event.key.repeat && !(state.text_input && (key == SDLK_DOWN || key == SDLK_UP || key == SDLK_BACKSPACE))) {
                break;
            }
            if (auto name = key_name(key, game)) out.push_back(key_event(*name));
            break;
        }
        case SDL_EVENT_TEXT_INPUT:
            if (state.focused && state.text_input && event.text.text) {
                out.push_back(JsonValue(JsonObject{{"type", JsonValue("text")}, {"text", JsonValue(event.text.text)}}));
            }
            break;
        case SDL_EVENT_MOUSE_MOTION:
            // SDL also synthesizes mouse events from touches; dropping them here keeps a finger,
            // already reported by the finger cases, from counting twice.
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            state.hover = to_window_pixels(event.motion.x, event.motion.y, context);
            // Hover is updated even without focus or a held button; only a drag in a focused
            // window sends a move.
            if (state.focused && state.held) out.push_back(pointer_move_event(layout, context.ctrl, *state.hover));
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN: {
            if (!state.focused || event.button.which == SDL_TOUCH_MOUSEID) break;
            std::string_view button;
            if (event.button.button == SDL_BUTTON_LEFT) button = "left";
            else if (event.button.button == SDL_BUTTON_RIGHT) button = "right";
            else break;
            const auto [x, y] = to_window_pixels(event.button.x, event.button.y, context);
            out.push_back(pointer_event(layout, context.ctrl, "down", 0, button, x, y));
            state.held = true;
            break;
        }
        // Unlike a press, a release needs no focus: otherwise a drag that outlasts the focus would
        // leave held set and later motion would still count as dragging.
        case SDL_EVENT_MOUSE_BUTTON_UP: {
            if (event.button.which == SDL_TOUCH_MOUSEID) break;
            const auto [x, y] = to_window_pixels(event.button.x, event.button.y, context);
            out.push_back(pointer_event(layout, context.ctrl, "up", 0, "left", x, y));
            state.held = false;
            break;
        }
        case SDL_EVENT_MOUSE_WHEEL: {
            // A purely horizontal scroll has y 0 and produces nothing.
            if (!state.focused || event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0.0f) break;
            const auto [x, y] = to_window_pixels(event.wheel.mouse_x, event.wheel.mouse_y, context);
            out.push_back(JsonValue(JsonObject{{"type", JsonValue("wheel")},
                                               {"x", JsonValue(static_cast<double>(x / layout.ui_scale))},
                                               {"y", JsonValue(static_cast<double>(y / layout.ui_scale))},
                                               {"dy", JsonValue(static_cast<double>(event.wheel.y))}}));
            break;
        }
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_MOTION: {
            const std::string_view phase = event.type == SDL_EVENT_FINGER_DOWN ? "down"
                                           : event.type == SDL_EVENT_FINGER_UP ? "up"
                                                                               : "move";
            // The result lies in 1..1000000, so a touch never takes id 0, which the mouse uses;
            // finger 2500000 becomes 500001.
            const std::uint64_t id = event.tfinger.fingerID % 1000000 + 1;
            // SDL gives finger positions as fractions of the window, so they scale by the pixel
            // size directly, without to_window_pixels: 0.5 of 1920 is 960.
            const float x = event.tfinger.x * static_cast<float>(context.pixel_width);
            const float y = event.tfinger.y * static_cast<float>(context.pixel_height);
            out.push_back(pointer_event(layout, context.ctrl, phase, id, "touch", x, y));
            break;
        }
        default: break;
    }
    return out;
}

}  // namespace tarnwick
