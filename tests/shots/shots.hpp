// Still screenshots: every registered scene is drawn through the UI pixel harness and
// written as <output>/<label>/<name>.png. A file in tests/shots/ registers its scenes with
// TARNWICK_SHOTS({...}, ...); the folder's files are globbed into `tarnwick_shots`.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "support/ui_pixels.hpp"

namespace tarnwick::test {

struct ShotScene {
    std::string label;    // folder under screenshots/, usually the test label
    std::string name;     // file name without ".png"
    int width = 480;      // window size, physical pixels
    int height = 352;
    // A scene of support.ui_probe: these options as its argument (JSON text).
    std::string options;
    // Or any drawing of one's own; when set, `options` is not used.
    std::function<std::expected<UiShot, Error>(UiPixels&)> draw;
};

// Adds scenes to the table; answers true so it can initialise a namespace-scope constant.
bool register_shots(std::vector<ShotScene> scenes);
const std::vector<ShotScene>& registered_shots();

}  // namespace tarnwick::test

#define TARNWICK_SHOTS_CAT2(a, b) a##b
#define TARNWICK_SHOTS_CAT(a, b) TARNWICK_SHOTS_CAT2(a, b)
#define TARNWICK_SHOTS(...)                                                                              \
    static const bool TARNWICK_SHOTS_CAT(tarnwick_shots_registered_, __LINE__) =                         \
        ::tarnwick::test::register_shots({__VA_ARGS__})
