// Every entry point the frame loop calls, gathered in one struct so tests can inject fakes
// and each capability plugs in here.
#pragma once

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/channel.hpp"
#include "engine/draw.hpp"
#include "engine/error.hpp"
#include "engine/frame.hpp"
#include "engine/layout.hpp"
#include "engine/settings.hpp"
#include "engine/update/updater.hpp"
#include "json.hpp"
#include "messages.h"
#include "runtime/script_host.hpp"

namespace tarnwick {

// The account API worker's two ends (requests out, replies in).
struct NetWorker {
    Sender<JsonValue> requests;
    Receiver<JsonValue> replies;
    // Set when the worker could not start: the loop answers each request with it at once,
    // so no script waits for a reply that never comes.
    std::function<JsonValue(const JsonValue& request)> refuse;
};

// The updater's ends: its status reports, the session token it may use (nullopt clears),
// and the stop-and-wait that runs when the handle is dropped.
using UpdaterHandle = update::UpdaterHandle;

// A world connection: client messages out, world events in. Dropping it ends the thread.
struct WorldConnection {
    Sender<protocol::ClientMessage> command_sender;
    Receiver<JsonValue> event_receiver;
};

struct ConnectParams {
    std::string host = "127.0.0.1";
    std::uint16_t port = 7172;
    std::string ticket;
    std::string fingerprint;
};

// What the event translation reads and updates of the loop's state.
struct InputState {
    bool focused = true;
    std::optional<std::pair<float, float>> hover;  // window pixels
    bool held = false;
    bool text_input = false;
};

struct EventContext {
    Layout layout;
    bool ctrl = false;
    int pixel_width = 0, pixel_height = 0;  // window size read at the start of the frame
    int point_width = 0, point_height = 0;
    std::string_view mode;  // the newest Frame's mode, re-read for every event
};

struct EngineServices {
    // Data files.
    std::function<bool(const std::filesystem::path& project)> project_holds_atlas;
    std::function<std::expected<AssetBundle, Error>(const std::filesystem::path& project)> load_project_assets;
    std::function<std::expected<AssetBundle, Error>()> load_embedded_assets;
    std::function<std::string(const JsonValue& map)> json_digest;

    // Script host and settings.
    std::function<std::expected<ScriptRuntime, Error>()> create_runtime;
    std::function<JsonValue(SettingsStore&)> load_settings;
    std::function<SettingsSaved(SettingsStore&, std::optional<JsonValue> settings, bool last)> save_settings;

    // Frames: decoding, validation, layout, drawing.
    std::function<std::expected<Frame, Error>(const JsonValue&)> frame_from_json;
    std::function<std::expected<void, Error>(const Frame&)> validate_frame;
    std::function<Layout(const Frame&, int pixel_width, int pixel_height)> compute_layout;
    std::function<std::expected<void, Error>(SDL_Renderer*, const TextureSet&, SoftwareDraw&, SDL_Texture* light,
                                             const Frame&, const Layout&)>
        draw_frame;

    // Input translation: window-system event -> InputEvents; keyboard -> movement intent.
    std::function<std::vector<JsonValue>(const SDL_Event&, InputState&, const EventContext&)> translate_event;
    std::function<JsonValue()> movement_intent;

    // Workers.
    std::function<NetWorker(const std::string& base_url)> start_api_worker;
    std::function<UpdaterHandle(const std::filesystem::path& project, const std::string& base_url)> start_updater;
    std::function<ConnectParams(const JsonValue& op)> connect_params_from_op;
    std::function<WorldConnection(const ConnectParams&, const std::string& map_digest)> start_world_connection;
    std::function<std::optional<protocol::ClientMessage>(const JsonValue& op)> encode_world_command;
    // How long the end of a run waits for a dropped connection's thread to send its logout.
    std::chrono::milliseconds logout_wait{1000};

    // Operating system.
    std::function<std::expected<void, Error>(const std::string& url)> open_url;
    std::function<std::chrono::nanoseconds()> now;  // monotonic
    std::function<void(std::chrono::nanoseconds)> sleep_for;
};

// The services of a real run.
EngineServices default_services();

}  // namespace tarnwick
