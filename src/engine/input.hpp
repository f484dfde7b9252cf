// Window-system events into the InputEvents the application script understands, and the
// keyboard into the movement intent of each step.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/layout.hpp"
#include "engine/services.hpp"
#include "json.hpp"

namespace tarnwick {

// The script's name of a key, or none. Letters fold to lower case first, so Shift or Caps
// Lock cannot stop the game's letter keys; digits and letters only count in "game".
std::optional<std::string_view> key_name(SDL_Keycode keycode, bool game);

// {"type": "key", "key": name}
JsonValue key_event(std::string_view name);

// A PointerEvent from a position in window pixels: UI points, the Ctrl state (never for a
// touch), and world pixels while the position lies inside the world rectangle.
JsonValue pointer_event(const Layout& layout, bool ctrl, std::string_view phase, std::uint64_t id,
                        std::string_view button, float x, float y);
JsonValue pointer_move_event(const Layout& layout, bool ctrl, std::pair<float, float> position);

// {"dx", "dy"} from the keyboard state indexed by scancode.
JsonValue movement_intent(std::span<const bool> keys);

// A mouse position in window points, in window pixels (unchanged when a point size is 0).
std::pair<float, float> to_window_pixels(float x, float y, const EventContext& context);

// The InputEvents one window-system event produces (none, or one), updating the loop's
// focus, hover and held state. A quit event is the loop's own and produces nothing here.
std::vector<JsonValue> translate_event(const SDL_Event& event, InputState& state, const EventContext& context);

}  // namespace tarnwick
