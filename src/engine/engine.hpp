// The client engine: start-up (workers, data, script host, window) and the frame loop.
#pragma once

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.hpp"
#include "engine/error.hpp"
#include "engine/frame.hpp"
#include "engine/services.hpp"
#include "json.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick {

inline constexpr const char* kDefaultLoginUrl = TARNWICK_LOGIN_URL;
inline constexpr const char* kSiteUrl = TARNWICK_SITE_URL;
// The script host's garbage collection after each frame: about this long, longer only while
// the heap is past the mark at which a call's heap counts as running away.
inline constexpr std::chrono::microseconds kCollectionSlice{1000};

// The collection slice after a step: the whole slice after a step of the usual length, less
// what a slower step ran over it, never under a quarter. Collection gives way to the slowest
// frames and catches up on the next ones.
class CollectionPacer {
public:
    std::chrono::nanoseconds slice_after(std::chrono::nanoseconds step) {
        using std::chrono::nanoseconds;
        // The usual step: a running mean that one slow step moves little.
        usual_ = usual_ < nanoseconds::zero() ? step : usual_ + (step - usual_) / 16;
        const nanoseconds over = std::max(step - usual_, nanoseconds::zero());
        return std::clamp<nanoseconds>(kCollectionSlice - over, kCollectionSlice / 4, kCollectionSlice);
    }

private:
    std::chrono::nanoseconds usual_{-1};
};

// What the loop keeps from every Frame between frames.
struct AppOutbox {
    std::vector<JsonValue> requests;
    std::vector<JsonValue> world_ops;
    std::vector<std::string> pages;
    std::optional<JsonValue> pending_settings;
};

// Whether an OpenGL renderer string names a rasteriser that runs on the CPU: Mesa's llvmpipe,
// softpipe or swrast, or Windows' "GDI Generic".
bool gl_rasterizes_on_cpu(std::string_view gl_renderer);

// Runs the engine until quit (false), restart (true) or an error.
std::expected<bool, Error> run_engine(const std::filesystem::path& project, bool offline,
                                      const std::optional<std::string>& login_url);
std::expected<bool, Error> run_engine(const EngineServices& services, const std::filesystem::path& project,
                                      bool offline, const std::optional<std::string>& login_url);

// view.app <function>(argument), decoded and validated; queues what the Frame asks for.
std::expected<Frame, Error> call_app(ScriptRuntime& runtime, const EngineServices& services, AppOutbox& outbox,
                                     std::string_view function, JsonValue argument);

// The object view.app load receives: the bundle's documents (moved out of it), the offline
// flag, the font metrics, the UI image sizes, the site address and the stored settings (left
// out when null).
JsonValue boot_payload(AssetBundle& bundle, bool offline, JsonValue settings);

// A page is opened only when it is byte for byte one of the two built-in addresses.
bool is_allowed_page(std::string_view url);

}  // namespace tarnwick
