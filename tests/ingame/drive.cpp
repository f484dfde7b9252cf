// Plays a scripted walkthrough on the real engine loop, offline, on the dummy video driver.
//   tarnwick_drive <project> <walkthrough.json> <screenshot folder>
// run_engine runs with its own services except the clock (16 ms a frame), the draw (render, optional PNG, present, then the script's next events are pushed for the
// next pump) and the movement intent (from the script: pushed key events leave the keyboard
// state alone). Each
// step pushes its events and waits at most its frame limit for what it expects; a step that
// times out saves the last frame as failed-<step>.png and ends the run with status 1.
//
// Walkthrough: {"map", "frames" (default limit), "steps": [...], "settings": {key: value}}.
// A step: "name"; "do": actions; "every" + "unless": repeat "do" every n frames while the
// text "unless" is not shown; "wait": {"text": [...], "gone": [...], "title", "typing" (the
// Frame's textInput), "light": "same" (the light buffer of the step's start), "hold": frames}; "after": frames before the first check; "frames": limit; "shot": PNG name.
// Texts match UI text commands whole; "*" in a wanted text matches any run of characters.
// Actions: {"key"}, {"type"} (key and text events per character), {"click": text},
// {"tile": [dx, dy], "button", "ctrl"} (relative to the player), {"touch": [dx, dy], "phase"},
// {"intent": [dx, dy]}, {"quit": true}.
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/draw.hpp"
#include "engine/engine.hpp"
#include "engine/text.hpp"
#include "json.hpp"
#include "support/ui_pixels.hpp"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr float kTile = 16;  // world pixels per tile

std::optional<JsonValue> read_json(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto value = protocol::parse_json(text.str());
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::string str(const JsonValue* v, std::string fallback = "") {
    return v && v->get_string() ? std::string(*v->get_string()) : fallback;
}
int num(const JsonValue* v, int fallback) {
    return v && v->get_int64() ? static_cast<int>(*v->get_int64()) : fallback;
}

// "*" matches any run of characters.
bool glob(std::string_view want, std::string_view text) {
    const auto star = want.find('*');
    if (star == std::string_view::npos) return want == text;
    const std::string_view head = want.substr(0, star);
    if (text.substr(0, head.size()) != head) return false;
    std::string_view rest = want.substr(star + 1);
    for (std::size_t at = head.size(); at <= text.size(); ++at) {
        if (glob(rest, text.substr(at))) return true;
    }
    return false;
}

float text_width(const GlyphSet& font, std::string_view text) {
    float sum = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const Glyph* g = glyph_lookup(font, next_utf8_char(text, pos))) sum += g->advance;
    }
    return sum;
}

class Walkthrough {
public:
    Walkthrough(JsonValue script, fs::path shots) : script_(std::move(script)), shots_(std::move(shots)) {
        if (const JsonValue* steps = script_.find("steps"); steps && steps->get_array()) steps_ = steps->get_array();
        default_limit_ = num(script_.find("frames"), 600);
    }

    std::chrono::nanoseconds now() const { return frames_ * kFrame; }
    JsonValue intent() const { return JsonValue(JsonObject{{"dx", intent_.first}, {"dy", intent_.second}}); }
    bool failed() const { return failed_; }
    bool finished() const { return steps_ && index_ >= steps_->size(); }

    std::expected<void, Error> draw(SDL_Renderer* renderer, const TextureSet& textures, SoftwareDraw& software,
                                    SDL_Texture* light, const Frame& frame, const Layout& layout) {
        ++frames_;
        font_ = &textures.glyphs;
        if (frame.ui) {
            kept_ = frame;
            layout_ = layout;
        }
        target_ = Target{renderer, &textures, &software, light, &frame, &layout};
        rendered_ = false;
        SDL_SetModState(SDL_KMOD_NONE);  // a ctrl click's frame has read it by now
        advance();
        // The software renderer is most of a frame's cost, and presenting waits for the
        // emulated vertical sync in real time: every kRenderEvery-th frame is drawn and
        // presented, and every frame a picture is saved of.
        if (frames_ % kRenderEvery == 0) {
            if (auto r = render(); !r) return r;
        }
        if (rendered_) SDL_RenderPresent(target_.renderer);
        return error_ ? std::unexpected(*error_) : std::expected<void, Error>{};
    }

private:
    struct Target {
        SDL_Renderer* renderer = nullptr;
        const TextureSet* textures = nullptr;
        SoftwareDraw* software = nullptr;
        SDL_Texture* light = nullptr;
        const Frame* frame = nullptr;
        const Layout* layout = nullptr;
    };
    static constexpr int kRenderEvery = 8;

    std::expected<void, Error> render() {
        if (rendered_) return {};
        rendered_ = true;
        return render_frame(target_.renderer, *target_.textures, target_.light, *target_.frame, *target_.layout,
                            batcher_, target_.software);
    }

    const JsonValue& step() const { return (*steps_)[index_]; }

    const std::vector<Command>& ui_commands() const {
        static const std::vector<Command> kNone;
        return kept_.ui ? kept_.ui->commands : kNone;
    }

    bool shows(std::string_view want) const {
        for (const Command& c : ui_commands()) {
            const auto* t = std::get_if<TextCommand>(&c);
            if (t && glob(want, t->text)) return true;
        }
        return false;
    }

    bool satisfied() const {
        const JsonValue* wait = step().find("wait");
        if (!wait) return true;
        if (const JsonValue* texts = wait->find("text"); texts && texts->get_array()) {
            for (const JsonValue& t : *texts->get_array()) {
                if (!shows(str(&t))) return false;
            }
        }
        if (const JsonValue* texts = wait->find("gone"); texts && texts->get_array()) {
            for (const JsonValue& t : *texts->get_array()) {
                if (shows(str(&t))) return false;
            }
        }
        if (const JsonValue* title = wait->find("title")) {
            if (kept_.title.value_or("") != str(title)) return false;
        }
        if (const JsonValue* typing = wait->find("typing"); typing && typing->get_bool() != kept_.text_input) {
            return false;
        }
        if (str(wait->find("light")) == "same" && kept_.lightmap != light_at_start_) return false;
        return true;
    }

    void advance() {
        if (!steps_ || failed_ || quitting_) return;
        if (index_ >= steps_->size()) return;
        if (!started_) begin();
        const JsonValue& s = step();
        const int waited = frames_ - started_at_;
        const int limit = num(s.find("frames"), default_limit_);
        if (waited >= num(s.find("after"), 0) && satisfied()) {
            const JsonValue* wait = s.find("wait");
            const int hold = wait ? num(wait->find("hold"), 0) : 0;
            if (++held_ > hold) {
                std::printf("ok   %-40s %d frames\n", str(s.find("name")).c_str(), waited);
                if (const JsonValue* shot = s.find("shot")) save(str(shot) + ".png");
                ++index_;
                started_ = false;
                if (index_ >= steps_->size()) quit();
                return;
            }
        } else {
            held_ = 0;
        }
        if (waited >= limit) {
            std::printf("FAIL %-40s after %d frames\n", str(s.find("name")).c_str(), waited);
            for (const Command& c : ui_commands()) {
                if (const auto* t = std::get_if<TextCommand>(&c)) std::printf("     shown: %s\n", t->text.c_str());
            }
            save("failed-" + str(s.find("name")) + ".png");
            failed_ = true;
            quit();
            return;
        }
        const int every = num(s.find("every"), 0);
        if (every > 0 && waited > 0 && waited % every == 0 && !shows(str(s.find("unless"), "\x01"))) act(s);
    }

    void begin() {
        started_ = true;
        started_at_ = frames_;
        held_ = 0;
        light_at_start_ = kept_.lightmap;
        act(step());
    }

    void act(const JsonValue& s) {
        const JsonValue* list = s.find("do");
        if (!list || !list->get_array()) return;
        for (const JsonValue& a : *list->get_array()) {
            if (const JsonValue* key = a.find("key")) press(str(key));
            if (const JsonValue* text = a.find("type")) type(str(text));
            if (const JsonValue* click = a.find("click")) click_text(str(click));
            if (const JsonValue* tile = a.find("tile")) click_tile(*tile, str(a.find("button"), "left"), a.find("ctrl"));
            if (const JsonValue* tile = a.find("touch")) touch(*tile, str(a.find("phase"), "down"));
            if (const JsonValue* intent = a.find("intent"); intent && intent->get_array()) {
                intent_ = {num(&(*intent->get_array())[0], 0), num(&(*intent->get_array())[1], 0)};
            }
            if (a.find("quit")) quit();
        }
    }

    void push(SDL_Event& e) {
        if (!SDL_PushEvent(&e)) std::fprintf(stderr, "SDL_PushEvent: %s\n", SDL_GetError());
    }

    void key_event(SDL_Keycode key, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = key;
        e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
        e.key.down = down;
        push(e);
    }

    void press(const std::string& name) {
        const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        if (key == SDLK_UNKNOWN) std::fprintf(stderr, "unknown key %s\n", name.c_str());
        key_event(key, true);
        key_event(key, false);
    }

    // As a keyboard types: each character's key goes down, its text arrives, the key goes up.
    void type(const std::string& text) {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t from = pos;
            next_utf8_char(text, pos);
            const std::string& piece = texts_.emplace_back(text.substr(from, pos - from));
            const SDL_Keycode key = piece == " " ? SDLK_SPACE : SDL_GetKeyFromName(piece.c_str());
            key_event(key, true);
            SDL_Event e{};
            e.type = SDL_EVENT_TEXT_INPUT;
            e.text.text = piece.c_str();
            push(e);
            key_event(key, false);
        }
    }

    void mouse(float x, float y, Uint8 button) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.which = 0;
        e.button.button = button;
        e.button.down = true;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        push(e);
        e.type = SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.down = false;
        push(e);
    }

    // The last unshadowed copy of a text: shadows come first.
    std::optional<std::pair<float, float>> text_center(std::string_view want) const {
        const TextCommand* found = nullptr;
        for (const Command& c : ui_commands()) {
            const auto* t = std::get_if<TextCommand>(&c);
            if (t && glob(want, t->text)) found = t;
        }
        if (!found || !font_) return std::nullopt;
        const float w = text_width(*font_, found->text) * found->scale;
        const float h = font_->cap_height * found->scale;
        return std::pair{(found->x + w / 2) * layout_.ui_scale, (found->y + h / 2) * layout_.ui_scale};
    }

    void click_text(const std::string& text) {
        if (auto at = text_center(text)) mouse(at->first, at->second, SDL_BUTTON_LEFT);
        else std::fprintf(stderr, "no text on screen: %s\n", text.c_str());
    }

    // The player stands at the centre of the world canvas.
    std::pair<float, float> tile_center(const JsonValue& offset) const {
        const JsonArray* d = offset.get_array();
        const int dx = d && d->size() == 2 ? num(&(*d)[0], 0) : 0;
        const int dy = d && d->size() == 2 ? num(&(*d)[1], 0) : 0;
        const float cx = layout_.w / layout_.scale / 2 + dx * kTile;
        const float cy = layout_.h / layout_.scale / 2 + dy * kTile;
        return {layout_.x + cx * layout_.scale, layout_.y + cy * layout_.scale};
    }

    void click_tile(const JsonValue& offset, const std::string& button, const JsonValue* ctrl) {
        if (ctrl && ctrl->get_bool().value_or(false)) SDL_SetModState(SDL_KMOD_LCTRL);
        const auto [x, y] = tile_center(offset);
        mouse(x, y, button == "right" ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT);
    }

    void touch(const JsonValue& offset, const std::string& phase) {
        const auto [x, y] = tile_center(offset);
        // Fingers travel as fractions of the window, which the UI layer spans.
        const float w = kept_.ui ? kept_.ui->width * layout_.ui_scale : 1;
        const float h = kept_.ui ? kept_.ui->height * layout_.ui_scale : 1;
        SDL_Event e{};
        e.type = phase == "up" ? SDL_EVENT_FINGER_UP : SDL_EVENT_FINGER_DOWN;
        e.tfinger.touchID = 1;
        e.tfinger.fingerID = 1;
        e.tfinger.x = x / w;
        e.tfinger.y = y / h;
        push(e);
    }

    void quit() {
        quitting_ = true;
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        push(e);
    }

    void save(const std::string& name) {
        if (auto r = render(); !r) {
            error_ = r.error();
            return;
        }
        auto picture = test::read_pixels(target_.renderer);
        if (!picture) {
            std::fprintf(stderr, "%s\n", picture.error().text.c_str());
            return;
        }
        if (auto w = test::write_png((shots_ / name).string(), *picture); !w) {
            std::fprintf(stderr, "%s\n", w.error().text.c_str());
        }
    }

    JsonValue script_;
    fs::path shots_;
    const JsonArray* steps_ = nullptr;
    int default_limit_ = 600;
    std::size_t index_ = 0;
    bool started_ = false, failed_ = false, quitting_ = false;
    int frames_ = 0, started_at_ = 0, held_ = 0;
    std::pair<int, int> intent_{0, 0};
    Frame kept_;
    Layout layout_;
    const GlyphSet* font_ = nullptr;
    std::optional<Lightmap> light_at_start_;
    std::deque<std::string> texts_;  // text events point into these for the whole run
    Batcher batcher_;
    Target target_;
    bool rendered_ = false;
    std::optional<Error> error_;
};

// The settings file holds each expected value.
bool settings_hold(const fs::path& config, const JsonValue* want) {
    if (!want || !want->get_object()) return true;
    auto saved = read_json(config / "Tarnwick" / "settings.json");
    if (!saved) {
        std::printf("FAIL no settings file\n");
        return false;
    }
    bool ok = true;
    for (const JsonMember& m : *want->get_object()) {
        const JsonValue* got = saved->find(m.key);
        if (!got || !(*got == m.value)) {
            std::printf("FAIL settings %s: %s\n", m.key.c_str(), got ? protocol::write_json(*got).c_str() : "absent");
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "uso: tarnwick_drive <projeto> <roteiro.json> <pasta de imagens>\n");
        return 2;
    }
    const fs::path project = argv[1];
    auto script = read_json(argv[2]);
    if (!script) {
        std::fprintf(stderr, "tarnwick_drive: roteiro ilegível: %s\n", argv[2]);
        return 2;
    }
    char config_template[] = "/tmp/tarnwick-drive-XXXXXX";
    if (!mkdtemp(config_template)) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path config = config_template;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const char* name : {"TARNWICK_CONFIG_DIR", "BRISEL_CONFIG_DIR", "APPDATA"}) unsetenv(name);
    setenv("TARNWICK_MAP", str(script->find("map")).c_str(), 1);

    Walkthrough walk(*script, argv[3]);
    EngineServices services = default_services();
    services.now = [&walk] { return walk.now(); };
    services.movement_intent = [&walk] { return walk.intent(); };
    services.draw_frame = [&walk](SDL_Renderer* r, const TextureSet& t, SoftwareDraw& software, SDL_Texture* light,
                                  const Frame& f, const Layout& l) { return walk.draw(r, t, software, light, f, l); };

    auto ran = run_engine(services, project, true, std::nullopt);
    int status = 0;
    if (!ran) {
        std::printf("FAIL run_engine: %s\n", ran.error().text.c_str());
        status = 1;
    } else if (walk.failed() || !walk.finished()) {
        status = 1;
    } else if (!settings_hold(config, script->find("settings"))) {
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(config, ec);
    return status;
}
