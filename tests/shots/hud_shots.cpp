// Screenshots of the in-game HUD, most over the offline game on the built-in map.
#include <fstream>
#include <sstream>
#include <string>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "shots/shots.hpp"

namespace {
using namespace tarnwick;
using tarnwick::test::ShotScene;
using tarnwick::test::UiPixels;
using tarnwick::test::UiShot;

// Reads and parses the map again on each call. Both failures return the path in their text, which
// ends up in the scene's FAIL line.
std::expected<JsonValue, Error> built_in_map() {
    const std::string path = std::string(TARNWICK_TESTS_DIR) + "/fixtures/mapmodel/thornmere.json";
    // Binary mode hands the parser the file's bytes without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(Error{path + ": não abriu"});
    std::stringstream text;
    text << in.rdbuf();
    auto map = protocol::parse_json(text.str());
    if (!map) return std::unexpected(Error{path + ": " + protocol::json_error_text(map.error())});
    return std::move(*map);
}

// A hud_scenes scene of the window's size; `extra` is more options as JSON members.
ShotScene hud(const char* name, const char* scene, int width, int height, const std::string& extra = "") {
    // The empty string is the scene's `options`, which goes unused because `draw` is set below.
    ShotScene s{"hud", name, width, height, "", {}};
    // The JSON is joined as text, so `extra` must start with a comma. The "touch" shot gives
    // {"name":"game","width":1280,"height":720,"touch":true,"density":2}.
    const std::string options = std::string(R"({"name":")") + scene + R"(","width":)" + std::to_string(width) +
                                R"(,"height":)" + std::to_string(height) + extra + "}";
    // Captured by value, because the lambda is kept in the shot table and runs long after this
    // function has returned. Parsing and file reading wait until then, so --list opens no map and
    // a bad option fails only its own scene.
    s.draw = [options](UiPixels& h) -> std::expected<UiShot, Error> {
        auto parsed = protocol::parse_json(options);
        if (!parsed) return std::unexpected(Error{"opções: " + protocol::json_error_text(parsed.error())});
        auto map = built_in_map();
        if (!map) return std::unexpected(map.error());
        // The map is added to the parsed object rather than spliced into the text.
        if (JsonObject* o = parsed->get_object()) o->set("map", std::move(*map));
        const JsonValue args[] = {std::move(*parsed)};
        return h.call("support.hud_scenes", "scene", args);
    };
    return s;
}

// The offline game as view.app assembles it (world and HUD) after its first step.
ShotScene game(const char* name, int width, int height, bool touch, double density) {
    ShotScene s{"hud", name, width, height, "", {}};
    // `touch` belongs to the boot payload, while size and density go in the probe's options; the
    // argument order is boot first.
    s.draw = [width, height, touch, density](UiPixels& h) -> std::expected<UiShot, Error> {
        auto bundle = load_embedded_assets();
        if (!bundle) return std::unexpected(bundle.error());
        JsonValue boot = boot_payload(*bundle, true, JsonValue());
        if (JsonObject* o = boot.get_object()) o->set("touch", JsonValue(touch));
        JsonObject options;
        options.set("name", JsonValue("plain"));
        options.set("width", JsonValue(width));
        options.set("height", JsonValue(height));
        options.set("density", JsonValue(density));
        const JsonValue args[] = {std::move(boot), JsonValue(std::move(options))};
        return h.call("support.ingame_probe", "scene", args);
    };
    return s;
}

// Registration runs while the program's static objects are initialised, before main reads the
// table. The macro names its constant after the line number, so two uses in one file must sit on
// different lines.
TARNWICK_SHOTS(game("game_800x600", 800, 600, false, 1), game("game_touch_2340x1080", 2340, 1080, true, 3));

// Shots are drawn in the order listed. Names must differ within the "hud" label, since the name
// alone makes the file name.
TARNWICK_SHOTS(hud("hud_1920x1080", "game", 1920, 1080), hud("head_1920x1080", "game", 1920, 1080, R"(,"barMode":"head")"),
               hud("arc_1920x1080", "game", 1920, 1080, R"(,"barMode":"arc")"),
               hud("arc_3840x2160", "game", 3840, 2160, R"(,"barMode":"arc")"),
               hud("minimap_party", "minimap_party", 960, 704), hud("hotbar_tooltip", "hotbar_tip", 960, 704),
               hud("spellbook_binding", "spellbook", 960, 704), hud("settings", "settings_game", 960, 704),
               hud("bestiary_wide", "bestiary", 960, 704), hud("bestiary_narrow", "bestiary", 720, 600),
               hud("party", "party_game", 960, 704), hud("announcement", "announcement", 960, 704),
               hud("death", "death", 960, 704), hud("touch", "game", 1280, 720, R"(,"touch":true,"density":2)"),
               hud("window_120x90", "game", 120, 90));
}  // namespace
