#include "engine/engine.hpp"
#include "engine/draw.hpp"
#include "engine/error.hpp"
#include "engine/software_draw.hpp"
#include "engine/world_net.hpp"
#include "runtime/frame_reader.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 704;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
constexpr std::chrono::nanoseconds kFramePeriod{16'666'667};
// How long a refused settings save, or a settings file held by another program, waits for its
// next try.
constexpr std::chrono::seconds kSettingsRetry{1};
// The application script: every call of the loop goes to it.
constexpr std::string_view kAppModule = "view.app";

std::unexpected<Error> sdl_error() { return make_error(SDL_GetError()); }

struct WindowDeleter {
    void operator()(SDL_Window* w) const noexcept { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const noexcept { SDL_DestroyRenderer(r); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;

// Shuts the window system down when the run ends, however it ends.
struct SdlSession {
    bool active = false;
    ~SdlSession() {
        if (active) SDL_Quit();
    }
};

std::expected<TexturePtr, Error> static_texture(SDL_Renderer* renderer, const std::uint8_t* pixels,
                                                std::uint32_t width, std::uint32_t height, SDL_ScaleMode scale) {
    TexturePtr t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                   static_cast<int>(width), static_cast<int>(height)));
    if (!t) return sdl_error();
    if (!SDL_UpdateTexture(t.get(), nullptr, pixels, static_cast<int>(width) * 4)) return sdl_error();
    if (!SDL_SetTextureScaleMode(t.get(), scale)) return sdl_error();
    if (!SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND)) return sdl_error();
    return t;
}

// The renderer string of the OpenGL context current on this thread; empty without one.
std::string gl_renderer_string() {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = get ? get(kGlRenderer) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The window's renderer: SDL's default driver, unless that is OpenGL rasterising on the CPU
// itself; SDL's software renderer then draws the same frames, with the draw pass's shortcuts, for
// a fraction of the CPU. A driver named in SDL_RENDER_DRIVER is kept. The software renderer's
// window surface goes to the window system as it is, without an accelerated texture in between
// (only that surface reads the hint).
RendererPtr create_renderer(SDL_Window* window) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    RendererPtr renderer(SDL_CreateRenderer(window, nullptr));
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (!renderer || (named && *named)) return renderer;
    const char* name = SDL_GetRendererName(renderer.get());
    const std::string_view driver = name ? name : "";
    if ((driver != "opengl" && driver != "opengles2") || !gl_rasterizes_on_cpu(gl_renderer_string())) {
        return renderer;
    }
    // A window has one renderer at a time.
    renderer.reset();
    RendererPtr software(SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER));
    if (software) return software;
    report_error("Tarnwick: no software renderer, drawing through OpenGL", Error{SDL_GetError()});
    return RendererPtr(SDL_CreateRenderer(window, nullptr));
}

std::string page_address(std::string_view path) { return std::string(kSiteUrl) + std::string(path); }

bool has_text(const JsonValue& v, std::string_view key, std::string_view want) {
    const JsonValue* m = v.find(key);
    return m && m->is_string() && *m->get_string() == want;
}

// The session token of a successful account reply: "status" the integer 200 and a text
// "token" in its "body".
const std::string* reply_token(const JsonValue& reply) {
    const JsonValue* status = reply.find("status");
    if (!status || !status->is_integer() || status->get_uint64() != 200u) return nullptr;
    const JsonValue* body = reply.find("body");
    const JsonValue* token = body ? body->find("token") : nullptr;
    return token ? token->get_string() : nullptr;
}

class Engine {
public:
    Engine(const EngineServices& services, fs::path project, bool offline, std::optional<std::string> login_url)
        : s_(services), project_(std::move(project)), offline_(offline), login_url_(std::move(login_url)) {}

    std::expected<bool, Error> run() {
        if (auto r = start(); !r) return std::unexpected(r.error());
        for (;;) {
            auto r = frame();
            if (!r) return std::unexpected(r.error());
            if (*r) break;
        }
        // Quit or restart: the newest settings are written before the handles go.
        if (auto r = save_settings(true); !r) return std::unexpected(r.error());
        // A dropped connection sends its logout; give its thread a bounded moment to do so.
        world_.reset();
        wait_for_world_threads(s_.logout_wait);
        return restart_;
    }

private:
    std::expected<void, Error> start() {
        const std::string base = login_url_ ? *login_url_ : std::string(kDefaultLoginUrl);
        api_ = s_.start_api_worker(base);
        updater_ = s_.start_updater(project_, base);

        auto bundle = s_.project_holds_atlas(project_) ? s_.load_project_assets(project_) : s_.load_embedded_assets();
        if (!bundle) return std::unexpected(bundle.error());
        map_digest_ = s_.json_digest(bundle->map);

        auto runtime = s_.create_runtime();
        if (!runtime) return std::unexpected(runtime.error());
        runtime_.emplace(std::move(*runtime));

        auto loaded = call("load", boot_payload(*bundle, offline_, s_.load_settings(settings_)));
        if (!loaded) return std::unexpected(loaded.error());
        // A settings file still held is tried again from the first frames on.
        settings_waiting_ = settings_.waiting();
        // From the first frame on, garbage is collected between frames under a budget.
        runtime_->defer_collection();

        // The window exists only once load has succeeded.
        if (!SDL_Init(SDL_INIT_VIDEO)) return sdl_error();
        sdl_.active = true;
        window_.reset(SDL_CreateWindow("Tarnwick", kWindowWidth, kWindowHeight,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_HIGH_PIXEL_DENSITY));
        if (!window_) return sdl_error();
        SDL_SetWindowPosition(window_.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        if (!SDL_SetWindowMinimumSize(window_.get(), kMinWidth, kMinHeight)) return sdl_error();
        renderer_ = create_renderer(window_.get());
        if (!renderer_) return sdl_error();
        vsync_ = SDL_SetRenderVSync(renderer_.get(), 1);

        auto atlas = static_texture(renderer_.get(), bundle->atlas.pixels.data(), bundle->atlas.width,
                                    bundle->atlas.height, SDL_SCALEMODE_NEAREST);
        if (!atlas) return std::unexpected(atlas.error());
        textures_.atlas = std::move(*atlas);
        // The software renderer draws the world's sprites from a scaled copy made from these.
        const char* renderer_name = SDL_GetRendererName(renderer_.get());
        if (renderer_name && std::string_view(renderer_name) == SDL_SOFTWARE_RENDERER) {
            textures_.atlas_image = std::move(bundle->atlas);
        }
        auto glyphs = static_texture(renderer_.get(), bundle->font.pixels.data(), bundle->font.width,
                                     bundle->font.height, SDL_SCALEMODE_LINEAR);
        if (!glyphs) return std::unexpected(glyphs.error());
        textures_.glyph_atlas = std::move(*glyphs);
        textures_.glyphs = std::move(bundle->font);
        for (UiImage& image : bundle->ui_images) {
            auto t = static_texture(renderer_.get(), image.image.pixels.data(), image.image.width,
                                    image.image.height, SDL_SCALEMODE_NEAREST);
            if (!t) return std::unexpected(t.error());
            textures_.images.push_back(UiImageTexture{std::move(image.name), std::move(*t)});
        }

        if (!SDL_InitSubSystem(SDL_INIT_EVENTS)) return sdl_error();
        frame_start_ = s_.now();
        return {};
    }

    std::expected<void, Error> call(std::string_view function, JsonValue argument) {
        auto f = call_app(*runtime_, s_, outbox_, function, std::move(argument));
        if (!f) return std::unexpected(f.error());
        // A quit or restart asked by any Frame holds, also when later events of the same
        // frame answer with Frames that do not ask it again.
        if (!end_request_ && (f->quit || f->restart)) end_request_ = f->restart;
        latest_ = std::move(*f);
        return {};
    }

    // One frame; true when the loop ends.
    std::expected<bool, Error> frame() {
        const double elapsed_ms = advance_clock();
        send_requests();
        if (auto r = save_settings(false); !r) return std::unexpected(r.error());
        open_pages();
        if (auto r = deliver_replies(); !r) return std::unexpected(r.error());
        if (auto r = deliver_update_report(); !r) return std::unexpected(r.error());
        if (auto r = deliver_world_events(); !r) return std::unexpected(r.error());
        auto ctx = read_window();
        if (!ctx) return std::unexpected(ctx.error());
        auto quit = pump_window_events(*ctx);
        if (!quit) return std::unexpected(quit.error());
        if (*quit) {
            restart_ = false;
            return true;
        }
        // A quit or restart asked by a Frame ends the loop before step.
        if (end_request_) {
            restart_ = *end_request_;
            return true;
        }
        const auto step_start = s_.now();
        if (auto r = step(elapsed_ms, *ctx); !r) return std::unexpected(r.error());
        const auto step_time = s_.now() - step_start;
        carry_out_world_ops();
        if (auto r = apply_text_input_and_title(); !r) return std::unexpected(r.error());
        if (auto r = ensure_light_texture(); !r) return std::unexpected(r.error());
        if (auto r = draw(*ctx); !r) return std::unexpected(r.error());
        runtime_->collect_between_calls(collection_.slice_after(step_time));
        pace();
        return false;
    }

    // Milliseconds since the previous frame began; now begins this one.
    double advance_clock() {
        const auto now = s_.now();
        const double elapsed_ms = std::chrono::duration<double, std::milli>(now - frame_start_).count();
        frame_start_ = now;
        return elapsed_ms;
    }

    // Account requests queued by the previous frame; a logout clears the updater's token first.
    void send_requests() {
        for (JsonValue& request : std::exchange(outbox_.requests, {})) {
            if (has_text(request, "method", "DELETE") && has_text(request, "path", "/v1/sessions")) {
                update::clear_update_token(updater_);
            }
            if (api_.refuse) refused_.push_back(api_.refuse(request));
            else api_.requests.send(std::move(request));
        }
    }

    // The settings the Frames left pending. A save the system refused, or a settings file another
    // program still holds, is tried again a while later and at the end of the run. Settings that
    // could be read only now go to the script as an input event; its answer is saved with the
    // next frame, or at once on the last try.
    std::expected<void, Error> save_settings(bool last) {
        for (int round = 0; round < 2; ++round) {
            std::optional<JsonValue> settings = std::exchange(outbox_.pending_settings, std::nullopt);
            const bool due = settings_waiting_ && (last || frame_start_ >= settings_retry_at_);
            if (!settings && !due) return {};
            SettingsSaved saved = s_.save_settings(settings_, std::move(settings), last);
            settings_waiting_ = saved.waiting;
            settings_retry_at_ = frame_start_ + kSettingsRetry;
            if (!saved.stored) return {};
            JsonValue event(JsonObject{{"type", "settings"}, {"settings", std::move(*saved.stored)}});
            if (auto r = call("input", std::move(event)); !r || !last) return r;
        }
        return {};
    }

    // Only the built-in addresses open; any other page is dropped.
    void open_pages() {
        for (const std::string& page : std::exchange(outbox_.pages, {})) {
            if (!is_allowed_page(page)) continue;
            if (auto r = s_.open_url(page); !r) report_error("não foi possível abrir o site", r.error());
        }
    }

    // Account replies in arrival order; a successful login's token goes to the updater first.
    std::expected<void, Error> deliver_replies() {
        for (JsonValue& reply : std::exchange(refused_, {})) {
            if (auto r = call("input", std::move(reply)); !r) return r;
        }
        while (auto reply = api_.replies.try_recv()) {
            if (const std::string* token = reply_token(*reply)) update::send_update_token(updater_, *token);
            if (auto r = call("input", std::move(*reply)); !r) return r;
        }
        return {};
    }

    // The newest update report only.
    std::expected<void, Error> deliver_update_report() {
        if (auto report = drain_latest(updater_.status)) return call("input", std::move(*report));
        return {};
    }

    // All world events waiting at this moment in one call (so at most one state event a frame:
    // the connection sends the next once this one is taken); a "closed" among them drops the
    // connection.
    std::expected<void, Error> deliver_world_events() {
        if (!world_) return {};
        JsonArray events;
        bool closed = false;
        for (JsonValue& e : world_->event_receiver.take_all()) {
            closed = closed || has_text(e, "event", "closed");
            events.push_back(std::move(e));
        }
        if (events.empty()) return {};
        const JsonValue arg(std::move(events));
        auto r = runtime_->call_module_function(kAppModule, "receiveWorld", std::span(&arg, 1));
        if (!r) return std::unexpected(r.error());
        if (closed) world_.reset();
        return {};
    }

    // The window's sizes, this frame's layout and the Ctrl state, read once for the frame.
    std::expected<EventContext, Error> read_window() {
        EventContext ctx;
        if (!SDL_GetWindowSizeInPixels(window_.get(), &ctx.pixel_width, &ctx.pixel_height)) return sdl_error();
        SDL_GetWindowSize(window_.get(), &ctx.point_width, &ctx.point_height);
        ctx.layout = s_.compute_layout(latest_, ctx.pixel_width, ctx.pixel_height);
        ctx.ctrl = (SDL_GetModState() & SDL_KMOD_CTRL) != 0;
        return ctx;
    }

    // Pumps once, then hands every queued event to input as it is translated; true on a
    // quit event, leaving the events after it unread.
    std::expected<bool, Error> pump_window_events(EventContext& ctx) {
        SDL_PumpEvents();
        SDL_Event batch[64];
        for (;;) {
            int n = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST);
            if (n < 0) return sdl_error();
            if (n == 0) break;
            for (int i = 0; i < n; ++i) {
                if (batch[i].type == SDL_EVENT_QUIT) return true;
                ctx.mode = latest_mode();
                for (JsonValue& event : s_.translate_event(batch[i], input_, ctx)) {
                    if (auto r = call("input", std::move(event)); !r) return std::unexpected(r.error());
                    ctx.mode = latest_mode();
                }
            }
            if (n < 64) break;
        }
        return false;
    }

    std::string_view latest_mode() const {
        return latest_.mode ? std::string_view(*latest_.mode) : std::string_view();
    }

    // The StepInput (intent, window, pointer in UI points of this frame's layout) and the call.
    std::expected<void, Error> step(double elapsed_ms, const EventContext& ctx) {
        JsonValue intent = input_.focused && latest_.mode == "game" ? s_.movement_intent()
                                                                   : JsonValue(JsonObject{{"dx", 0}, {"dy", 0}});
        const float density =
            ctx.point_width == 0 ? 1.0f : static_cast<float>(ctx.pixel_width) / static_cast<float>(ctx.point_width);
        JsonObject step{
            {"elapsedMs", elapsed_ms},
            {"intent", std::move(intent)},
            {"window", JsonValue(JsonObject{{"width", ctx.pixel_width},
                                            {"height", ctx.pixel_height},
                                            {"density", static_cast<double>(density)}})},
        };
        if (input_.hover) {
            const float ui = ctx.layout.ui_scale;
            step.set("pointer", JsonValue(JsonObject{{"x", static_cast<double>(input_.hover->first / ui)},
                                                     {"y", static_cast<double>(input_.hover->second / ui)}}));
        }
        return call("step", JsonValue(std::move(step)));
    }

    void carry_out_world_ops() {
        for (const JsonValue& op : std::exchange(outbox_.world_ops, {})) carry_out(op);
    }

    // Text input follows the Frame (its result is ignored); a failing title ends the run.
    std::expected<void, Error> apply_text_input_and_title() {
        if (latest_.text_input != input_.text_input) {
            if (latest_.text_input) SDL_StartTextInput(window_.get());
            else SDL_StopTextInput(window_.get());
            input_.text_input = latest_.text_input;
        }
        const std::string title = latest_.title.value_or("");
        if (title != applied_title_) {
            if (!SDL_SetWindowTitle(window_.get(), title.c_str())) return sdl_error();
            applied_title_ = title;
        }
        return {};
    }

    // Keeps the light texture while it has the lightmap's size, else replaces it.
    std::expected<void, Error> ensure_light_texture() {
        if (!latest_.lightmap) return {};
        const std::uint32_t w = latest_.lightmap->width;
        const std::uint32_t h = latest_.lightmap->height;
        if (texture_matches_size(light_.get(), w, h)) return {};
        light_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                       static_cast<int>(w), static_cast<int>(h)));
        if (!light_) return sdl_error();
        if (!SDL_SetTextureScaleMode(light_.get(), SDL_SCALEMODE_LINEAR)) return sdl_error();
        if (!SDL_SetTextureBlendMode(light_.get(), SDL_BLENDMODE_MOD)) return sdl_error();
        return {};
    }

    // The layout again, from the Frame step returned.
    std::expected<void, Error> draw(const EventContext& ctx) {
        const Layout layout = s_.compute_layout(latest_, ctx.pixel_width, ctx.pixel_height);
        return s_.draw_frame(renderer_.get(), textures_, software_, light_.get(), latest_, layout);
    }

    // Without vertical sync, waits out the rest of the frame period.
    void pace() {
        if (vsync_) return;
        const auto spent = s_.now() - frame_start_;
        if (spent < kFramePeriod) s_.sleep_for(kFramePeriod - spent);
    }

    void carry_out(const JsonValue& op) {
        const JsonValue* kind = op.find("op");
        const std::string* name = kind ? kind->get_string() : nullptr;
        if (name && *name == "connect") {
            world_.reset();
            world_ = s_.start_world_connection(s_.connect_params_from_op(op), map_digest_);
            return;
        }
        if (name && *name == "disconnect") {
            world_.reset();
            return;
        }
        auto message = s_.encode_world_command(op);
        if (message && world_) world_->command_sender.send(std::move(*message));
    }

    const EngineServices& s_;
    fs::path project_;
    bool offline_;
    std::optional<std::string> login_url_;

    AppOutbox outbox_;
    // The settings file's state from the load on; a try is due again at settings_retry_at_
    // while the store is waiting.
    SettingsStore settings_;
    bool settings_waiting_ = false;
    std::chrono::nanoseconds settings_retry_at_{};
    Frame latest_;
    InputState input_;
    std::string applied_title_;
    std::string map_digest_;
    std::chrono::nanoseconds frame_start_{};
    CollectionPacer collection_;
    bool vsync_ = false;
    bool restart_ = false;
    std::optional<bool> end_request_;  // the restart flag of the first Frame that asked to end

    NetWorker api_;
    std::vector<JsonValue> refused_;  // answers to requests the worker could not take
    UpdaterHandle updater_;
    std::optional<WorldConnection> world_;

    // Declared so they are released in reverse: textures, renderer, window, then SDL itself.
    SdlSession sdl_;
    WindowPtr window_;
    RendererPtr renderer_;
    TextureSet textures_;
    SoftwareDraw software_;  // the caches of its shortcuts hold textures
    TexturePtr light_;
    std::optional<ScriptRuntime> runtime_;
};

}  // namespace

bool gl_rasterizes_on_cpu(std::string_view gl_renderer) {
    for (const std::string_view name : {"llvmpipe", "softpipe", "swrast", "GDI Generic"}) {
        const auto found = std::ranges::search(gl_renderer, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
        if (!found.empty()) return true;
    }
    return false;
}

JsonValue boot_payload(AssetBundle& bundle, bool offline, JsonValue settings) {
    JsonObject boot{
        {"map", std::move(bundle.map)},
        {"entities", std::move(bundle.entities)},
        {"catalog", std::move(bundle.atlas_index)},
        {"offline", offline},
        {"font", font_metrics_json(bundle.font)},
        {"uiImages", image_size_table(bundle.ui_images)},
        {"siteUrl", kSiteUrl},
    };
    if (!settings.is_null()) boot.set("settings", std::move(settings));
    return JsonValue(std::move(boot));
}

bool is_allowed_page(std::string_view url) {
    return url == page_address("/pt-br/register") || url == page_address("/pt-br/account");
}

namespace {

// The built-in decoder is stood in for by the direct reader; a decoder a test put in its
// place sees every value through the reference path.
bool decodes_directly(const EngineServices& services) {
    using Decode = std::expected<Frame, Error> (*)(const JsonValue&);
    const Decode* decode = services.frame_from_json.target<Decode>();
    return decode && *decode == &frame_from_json;
}

std::expected<Frame, Error> app_frame(ScriptRuntime& runtime, const EngineServices& services,
                                      std::string_view function, const JsonValue& argument) {
    if (!decodes_directly(services)) {
        auto result = runtime.call_module_function(kAppModule, function, std::span(&argument, 1));
        if (!result) return std::unexpected(result.error());
        return services.frame_from_json(*result);
    }
    auto result = call_frame_function(runtime, kAppModule, function, std::span(&argument, 1));
    if (!result) return std::unexpected(result.error());
    if (Frame* frame = std::get_if<Frame>(&*result)) return std::move(*frame);
    return services.frame_from_json(std::get<JsonValue>(*result));
}

}  // namespace

std::expected<Frame, Error> call_app(ScriptRuntime& runtime, const EngineServices& services, AppOutbox& outbox,
                                     std::string_view function, JsonValue argument) {
    auto frame = app_frame(runtime, services, function, argument);
    if (!frame) return std::unexpected(frame.error());
    if (auto ok = services.validate_frame(*frame); !ok) return std::unexpected(ok.error());
    for (JsonValue& r : frame->requests) outbox.requests.push_back(std::move(r));
    frame->requests.clear();
    for (JsonValue& w : frame->world) outbox.world_ops.push_back(std::move(w));
    frame->world.clear();
    if (frame->open_url) outbox.pages.push_back(*frame->open_url);
    if (frame->save_settings) outbox.pending_settings = std::move(*frame->save_settings);
    frame->save_settings.reset();
    return frame;
}

std::expected<bool, Error> run_engine(const EngineServices& services, const fs::path& project, bool offline,
                                      const std::optional<std::string>& login_url) {
    Engine engine(services, project, offline, login_url);
    return engine.run();
}

std::expected<bool, Error> run_engine(const fs::path& project, bool offline, const std::optional<std::string>& login_url) {
    const EngineServices services = default_services();
    return run_engine(services, project, offline, login_url);
}

}  // namespace tarnwick
