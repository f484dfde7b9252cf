// Where a UI text or a tile sits in the window, for scripts that click the real client.
//   widget_probe <width> <height> <scenario> <text>
// Replays the scenario through call_app over the embedded data and prints "<x> <y>": the
// centre, in window pixels, of the UI text showing <text>. Exit status 1 when it is not shown.
// Scenarios: "login"; "characters" (logged in, 8 characters); "characters-closed" (back on
// the list after the world closed with "Servidor reiniciando"); "game" (the first character
// in the world, a state in); "corpse-open" (the same with a rat's corpse of one item open on
// the tile east of the player); "tile", whose <text> is "<dx>,<dy>": the centre of the tile
// that far from the player.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/app_replay.hpp"

using namespace tarnwick;
using testing::AppReplay;

namespace {

constexpr int kPlayerX = 9, kPlayerY = 5, kFloor = 7;

JsonValue position(int x, int y) { return JsonValue(JsonObject{{"x", x}, {"y", y}, {"z", kFloor}}); }

// An in-game state; with `corpse`, a rat's corpse of one item is open east of the player.
JsonValue game_state(bool corpse) {
    JsonObject state{{"clockMs", 1000}, {"player", position(kPlayerX, kPlayerY)}};
    if (corpse) {
        JsonObject open{{"id", "corpse-1"}, {"x", kPlayerX + 1}, {"y", kPlayerY}, {"z", kFloor}, {"kind", "rat"},
                        {"name", "Rato"}};
        open.set("items", JsonValue(JsonArray{JsonValue(
                              JsonObject{{"uid", 1}, {"base", "gold"}, {"name", "Moedas de ouro"}, {"count", 3}})}));
        state.set("openCorpse", JsonValue(std::move(open)));
    }
    return JsonValue(JsonObject{{"type", "world"}, {"event", "state"}, {"state", JsonValue(std::move(state))}});
}

// The window pixel centre of the tile "<dx>,<dy>" from the player, from the game layout.
std::optional<std::pair<float, float>> tile_center(const AppReplay& app, std::string_view offset) {
    int dx = 0, dy = 0;
    if (std::sscanf(std::string(offset).c_str(), "%d,%d", &dx, &dy) != 2 || !app.drawn.layout) return std::nullopt;
    const WorldRect& w = app.drawn.layout->world;
    constexpr float kTile = 16;
    const float cx = w.w / w.scale / 2 + static_cast<float>(dx) * kTile;
    const float cy = w.h / w.scale / 2 + static_cast<float>(dy) * kTile;
    return std::pair{w.x + cx * w.scale, w.y + cy * w.scale};
}

bool play(AppReplay& app, std::string_view scenario) {
    app.step();
    if (scenario == "login") return true;
    testing::log_in(app);
    if (scenario == "characters") return true;
    const bool game = scenario == "game" || scenario == "corpse-open" || scenario == "tile";
    if (scenario != "characters-closed" && !game) return false;
    app.key("enter");
    app.reply(200, JsonValue(JsonObject{{"ticket", "t"},
                                        {"world", JsonValue(JsonObject{{"name", "Brisa"}, {"fingerprint", "00"}})}}));
    if (game) {
        app.input(game_state(scenario == "corpse-open"));
        app.step();
        return true;
    }
    app.input(JsonValue(JsonObject{{"type", "world"}, {"event", "closed"}, {"message", "Servidor reiniciando"}}));
    app.reply(200, testing::test_characters());
    app.step();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "uso: widget_probe <largura> <altura> <cenário> <texto>\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "widget_probe: tamanho inválido\n");
        return 2;
    }
    try {
        AppReplay app(width, height);
        if (!play(app, argv[3])) {
            std::fprintf(stderr, "widget_probe: cenário desconhecido: %s\n", argv[3]);
            return 2;
        }
        if (!app.drawn.layout) return 1;
        if (std::string_view(argv[3]) == "tile") {
            auto at = tile_center(app, argv[4]);
            if (!at) return 1;
            std::printf("%d %d\n", static_cast<int>(at->first), static_cast<int>(at->second));
            return 0;
        }
        auto at = app.text_center(argv[4]);
        if (!at) return 1;
        const float u = app.drawn.layout->ui_scale;
        std::printf("%d %d\n", static_cast<int>(at->first * u), static_cast<int>(at->second * u));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "widget_probe: %s\n", e.what());
        return 2;
    }
}
