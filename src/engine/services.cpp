/*
 * Fills an EngineServices with the functions of a real run, so that the caller reaches assets,
 * settings, drawing, input, workers and the clock through replaceable members. Most entries are
 * thin lambdas that forward their arguments, some adapting them or adding one the member's
 * signature leaves out. The drawing entry alone carries state between calls, a Batcher it
 * captures. Building the struct starts no worker and loads nothing; that happens when a member is
 * called.
 */
#include "engine/services.hpp"

#include <memory>
#include <thread>

#include "engine/engine.hpp"
#include "engine/input.hpp"
#include "engine/net.hpp"
#include "engine/platform/process.hpp"
#include "engine/settings.hpp"
#include "hex_text.h"
#include "state.h"
#include "engine/update/build_config.hpp"
#include "engine/update/manifest.hpp"
#include "engine/world_net.hpp"
#include "engine/update/updater.hpp"

namespace tarnwick {

EngineServices default_services() {
    EngineServices s;
    s.project_holds_atlas = [](const std::filesystem::path& project) { return project_holds_atlas(project); };
    s.load_project_assets = [](const std::filesystem::path& project) { return load_project_assets(project); };
    s.load_embedded_assets = [] { return load_embedded_assets(); };
    s.json_digest = [](const JsonValue& map) { return protocol::hex_lower(protocol::json_digest(map)); };

    s.create_runtime = [] { return create_runtime_with_catalog(); };
    // The wrapper lets load use its default environment lookup, since a default argument is not
    // part of a function's type.
    s.load_settings = [](SettingsStore& store) { return store.load(); };
    s.save_settings = [](SettingsStore& store, std::optional<JsonValue> settings, bool last) {
        return store.save(std::move(settings), last);
    };

    s.frame_from_json = &frame_from_json;  // a plain pointer: call_app recognises it
    s.validate_frame = [](const Frame& f) { return validate_frame(f); };
    s.compute_layout = [](const Frame& f, int w, int h) { return compute_layout(f.layout, w, h, f.width, f.height); };
    // std::function needs a copyable callable, so the Batcher is held by shared_ptr: copies of the
    // services draw through the same one, and it lives until the last copy is gone.
    auto batcher = std::make_shared<Batcher>();
    s.draw_frame = [batcher](SDL_Renderer* r, const TextureSet& t, SoftwareDraw& software, SDL_Texture* light,
                             const Frame& f, const Layout& l) { return draw_frame(r, t, light, f, l, *batcher, &software); };

    s.translate_event = [](const SDL_Event& e, InputState& state, const EventContext& c) {
        return translate_event(e, state, c);
    };
    s.movement_intent = [] {
        int count = 0;
        const bool* keys = SDL_GetKeyboardState(&count);
        // The span views SDL's own key array, indexed by scancode, without copying it; a null
        // pointer gives an empty span whatever the count says.
        return movement_intent(std::span<const bool>(keys, keys ? static_cast<std::size_t>(count) : 0));
    };

    s.start_api_worker = [](const std::string& base) { return start_api_worker(base); };
    s.start_updater = [](const std::filesystem::path& project, const std::string& base) {
        return update::start_updater(project, base, update::built_in_update_key());
    };
    s.connect_params_from_op = connect_params_from_op;
    s.start_world_connection = [](const ConnectParams& p, const std::string& digest) {
        // The digest arrives as hex text, the form json_digest above produces, and is decoded here
        // for the connection.
        return start_world_connection(p, digest_from_hex(digest));
    };
    s.encode_world_command = encode_world_command;

    s.open_url = [](const std::string& url) { return open_url(url); };
    s.now = [] {
        // steady_clock has no fixed epoch, so only differences between two readings mean anything;
        // changes to the system time don't affect them.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    s.sleep_for = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    return s;
}

}  // namespace tarnwick
