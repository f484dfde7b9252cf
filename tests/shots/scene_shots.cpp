// Scenes of the world draw list on the built-in map, at 480 x 352 (world scale 2).
#include <string>

#include "shots.hpp"

namespace tarnwick::test {
namespace {

ShotScene world(const std::string& name) {
    ShotScene s;
    s.label = "scene";
    s.name = name;
    s.draw = [name](UiPixels& pixels) -> std::expected<UiShot, Error> {
        auto options = with_fixture(R"({"name":")" + name + R"("})", "map", "fixtures/mapmodel/thornmere.json");
        if (!options) return std::unexpected(options.error());
        const JsonValue args[] = {std::move(*options)};
        return pixels.call("support.scene_probe", "shot", args);
    };
    return s;
}

}  // namespace

TARNWICK_SHOTS(world("town"), world("night"), world("stair"), world("telegraph"), world("labels"), world("scry"),
               world("spider"));

}  // namespace tarnwick::test
