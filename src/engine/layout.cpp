/*
 * Settles where the frame is drawn: a layout supplied with the frame is copied unchanged,
 * otherwise the largest whole scale fitting both axes, but at least 1, is centred.
 */
#include "engine/layout.hpp"

#include <cmath>

namespace tarnwick {

Layout compute_layout(const std::optional<FrameLayout>& frame_layout, int window_width, int window_height,
                      std::uint32_t frame_width, std::uint32_t frame_height) {
    if (frame_layout) {
        const WorldRect& w = frame_layout->world;
        return Layout{frame_layout->ui_scale, w.x, w.y, w.w, w.h, w.scale, w.integer};
    }
    const float wp = static_cast<float>(window_width);
    const float hp = static_cast<float>(window_height);
    const float cw = static_cast<float>(frame_width);
    const float ch = static_cast<float>(frame_height);
    // fmin and fmax take the other operand when one is NaN.
    const float ratio = std::fmin(wp / cw, hp / ch);
    // A 1280x720 window and a 480x270 frame give 2.67, so scale 2, x 160 and y 90. A 400-wide
    // window keeps scale 1 and x becomes -40.
    const float c = std::fmax(1.0f, std::floor(ratio));
    Layout out;
    out.w = cw * c;
    out.h = ch * c;
    out.scale = c;
    out.x = std::floor((wp - out.w) / 2.0f);
    out.y = std::floor((hp - out.h) / 2.0f);
    out.ui_scale = std::fmax(1.0f, std::floor(c / 2.0f));
    out.integer = true;
    return out;
}

}  // namespace tarnwick
