// Where the world and the interface go in the window this frame.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/frame.hpp"

namespace tarnwick {

// A settled FrameLayout: the frame's own, or the integer-scaled, centred fallback.
struct Layout {
    float ui_scale = 1;
    float x = 0, y = 0, w = 0, h = 0;  // world rectangle, window pixels
    float scale = 1;                   // window pixels per world pixel
    bool integer = false;              // whole-number world scale: sample the atlas unfiltered
};

Layout compute_layout(const std::optional<FrameLayout>& frame_layout, int window_width, int window_height,
                      std::uint32_t frame_width, std::uint32_t frame_height);

}  // namespace tarnwick
