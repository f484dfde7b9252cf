// Where a UI text sits in the window, for scripts that click the real client.
//   widget_probe <width> <height> <scenario> <text>
// Replays the scenario through call_app over the embedded data and prints "<x> <y>": the
// centre, in window pixels, of the UI text showing <text>. Exit status 1 when it is not shown.
// Scenarios: "login"; "characters" (logged in, 8 characters); "characters-closed" (back on
// the list after the world closed with "Servidor reiniciando").
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "support/app_replay.hpp"

using namespace tarnwick;
using testing::AppReplay;

namespace {

bool play(AppReplay& app, std::string_view scenario) {
    app.step();
    if (scenario == "login") return true;
    testing::log_in(app);
    if (scenario == "characters") return true;
    if (scenario != "characters-closed") return false;
    app.key("enter");
    app.reply(200, JsonValue(JsonObject{{"ticket", "t"},
                                        {"world", JsonValue(JsonObject{{"name", "Brisa"}, {"fingerprint", "00"}})}}));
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
        auto at = app.text_center(argv[4]);
        if (!at || !app.drawn.layout) return 1;
        const float u = app.drawn.layout->ui_scale;
        std::printf("%d %d\n", static_cast<int>(at->first * u), static_cast<int>(at->second * u));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "widget_probe: %s\n", e.what());
        return 2;
    }
}
