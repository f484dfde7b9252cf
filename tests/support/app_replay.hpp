// view.app driven through call_app over the embedded data, as the frame loop drives it:
// steps with a window, input events, answers to queued requests, and where a UI text sits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "engine/text.hpp"

namespace tarnwick::testing {

class AppReplay {
public:
    // Loads view.app with boot_payload of the embedded bundle; throws std::runtime_error
    // on any failure, as every call below does.
    AppReplay(int width, int height, double density = 1.0, bool offline = false);

    const Frame& call(std::string_view function, JsonValue argument);
    const Frame& step(double elapsed_ms = 16.0);
    const Frame& input(JsonValue event);
    const Frame& key(std::string_view name);
    const Frame& text(std::string_view text);
    // Takes the oldest queued request.
    JsonValue take_request();
    // Answers the oldest queued request.
    const Frame& reply(int status, JsonValue body);
    // The centre of the UI text showing `text` in the last step's frame, in UI points.
    std::optional<std::pair<float, float>> text_center(std::string_view text) const;
    // Presses (down, then up) the UI text showing `text`; the Frame answered to the down,
    // where the press acts.
    const Frame& click(std::string_view text);
    void resize(int width, int height, double density);

    AssetBundle bundle;
    ScriptRuntime runtime;
    EngineServices services = default_services();
    AppOutbox outbox;
    JsonValue window;
    Frame last;   // of the latest call
    Frame drawn;  // of the latest step
    Frame pressed;  // answered to the latest click's down
};

// Eight character records as the loopback account service lists them.
JsonValue test_characters(int count = 8);
// Logs in as "ana" and answers the session, list and world requests.
void log_in(AppReplay& app, int characters = 8);

}  // namespace tarnwick::testing
