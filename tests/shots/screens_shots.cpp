// The out-of-game screens as view.app draws them: the login form and the character list at
// window sizes from compact to 4K, at whole and fractional densities.
#include <string>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "shots.hpp"

namespace tarnwick::test {
namespace {

// support.screens_probe scene(boot, options) over the built-in assets.
ShotScene screen(const std::string& play, int width, int height, double density) {
    ShotScene s;
    s.label = "screens";
    s.name = play + "_" + std::to_string(width) + "x" + std::to_string(height) + "_d" +
             std::to_string(static_cast<int>(density * 100));
    s.width = width;
    s.height = height;
    s.draw = [=](UiPixels& pixels) -> std::expected<UiShot, Error> {
        auto bundle = load_embedded_assets();
        if (!bundle) return std::unexpected(bundle.error());
        const JsonValue args[] = {
            boot_payload(*bundle, false, JsonValue()),
            JsonValue(JsonObject{{"name", play}, {"width", width}, {"height", height}, {"density", density}}),
        };
        return pixels.call("support.screens_probe", "scene", args);
    };
    return s;
}

TARNWICK_SHOTS(screen("login", 960, 704, 1.0), screen("login", 1920, 1408, 2.0), screen("login", 1366, 768, 1.0),
               screen("login", 1500, 1056, 1.5), screen("login", 640, 400, 1.0), screen("login", 3840, 2160, 1.0),
               screen("characters", 960, 704, 1.0), screen("characters", 1500, 1056, 1.5));

}  // namespace
}  // namespace tarnwick::test
