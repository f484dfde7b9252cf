// Whole game frames (world, layout and backdrop): the built-in map's start at five window
// sizes in each light mode (7680 x 4320 in one), online views of the small fixture map, and a
// floor change halfway.
#include <string>
#include <vector>

#include "shots.hpp"

namespace tarnwick::test {
namespace {

// support.presentation_probe frame(options) with the window's size and `map` set to a fixture.
ShotScene frame(const std::string& name, int width, int height, const std::string& options, const char* map,
                std::vector<std::string> states = {}) {
    ShotScene s;
    s.label = "presentation";
    s.name = name;
    s.width = width;
    s.height = height;
    s.draw = [=](UiPixels& pixels) -> std::expected<UiShot, Error> {
        auto o = with_fixture(options, "map", map);
        if (!o) return std::unexpected(o.error());
        JsonObject& object = *o->get_object();
        object.set("width", JsonValue(width));
        object.set("height", JsonValue(height));
        if (!states.empty()) {
            JsonValue list = JsonValue(JsonArray{});
            for (const std::string& state : states) {
                auto v = fixture_json("fixtures/presentation/states/" + state + ".json");
                if (!v) return std::unexpected(v.error());
                list.get_array()->push_back(std::move(*v));
            }
            object.set("states", std::move(list));
        }
        const JsonValue args[] = {std::move(*o)};
        return pixels.call("support.presentation_probe", "frame", args);
    };
    return s;
}

constexpr const char* kBuiltIn = "fixtures/mapmodel/thornmere.json";
constexpr const char* kTiny = "fixtures/presentation/tiny_map.json";

// The start after 0-3 presses of "light": dusk above ground (the start's mode), day, dusk, night.
std::vector<ShotScene> start_in_each_mode() {
    const char* modes[] = {"dusk_above_ground", "day", "dusk", "night"};
    const int sizes[][2] = {{960, 704}, {1920, 1080}, {400, 300}, {720, 1280}, {7680, 4320}};
    std::vector<ShotScene> out;
    for (const auto& size : sizes) {
        // 7680 x 4320 takes seconds to draw in software: the start's mode only.
        const int modes_drawn = size[0] == 7680 ? 1 : 4;
        for (int presses = 0; presses < modes_drawn; ++presses) {
            out.push_back(frame("start_" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + "_" +
                                    modes[presses],
                                size[0], size[1], R"({"light":)" + std::to_string(presses) + "}", kBuiltIn));
        }
    }
    return out;
}

}  // namespace

TARNWICK_SHOTS(frame("remote_view", 960, 704, "{}", kTiny, {"valid"}),
               frame("remote_scry", 960, 704, "{}", kTiny, {"valid", "scry"}),
               frame("floor_change_halfway", 960, 704,
                     R"({"walk":[{"dx":0,"dy":-1},{"dx":1,"dy":0},{"dx":1,"dy":0},{"dx":1,"dy":0}],"afterMs":176})",
                     kTiny));

static const bool registered_modes = register_shots(start_in_each_mode());

}  // namespace tarnwick::test
