/*
 * Drives the app's script one call at a time and keeps the frames it answers with. Input helpers
 * and step() go through call(), which stores the result in `last`; step() also copies it to
 * `drawn`, the frame that text_center() and click() search. Requests the app makes collect in
 * `outbox` until take_request() or reply() removes them, oldest first. A test therefore steps
 * after an input before looking for text that the input brought up.
 */
#include "support/app_replay.hpp"

#include <stdexcept>

namespace tarnwick::testing {

namespace {

AssetBundle embedded_bundle() {
    auto bundle = load_embedded_assets();
    if (!bundle) throw std::runtime_error(bundle.error().text);
    return std::move(*bundle);
}

ScriptRuntime host() {
    auto runtime = create_runtime_with_catalog();
    if (!runtime) throw std::runtime_error(runtime.error().text);
    return std::move(*runtime);
}

// Width of a UI text at scale 1, in UI points, as the kit measures it.
float text_width(const GlyphSet& font, std::string_view text) {
    float sum = 0;
    // next_utf8_char moves `pos` past the character it reads. A character without a glyph adds no
    // width, so advances of 6, none and 7 sum to 13.
    for (std::size_t pos = 0; pos < text.size();) {
        const Glyph* g = glyph_lookup(font, next_utf8_char(text, pos));
        if (g) sum += g->advance;
    }
    return sum;
}

}  // namespace

AppReplay::AppReplay(int width, int height, double density, bool offline)
    : bundle(embedded_bundle()), runtime(host()) {
    resize(width, height, density);
    // boot_payload works on a copy, so `bundle` keeps the font that text_center() measures with.
    AssetBundle copy = bundle;
    call("load", boot_payload(copy, offline, JsonValue()));
}

// Only stores the size; the app learns of it at the next step().
void AppReplay::resize(int width, int height, double density) {
    window = JsonValue(JsonObject{{"width", width}, {"height", height}, {"density", density}});
}

// On failure this throws before assigning, so `last` still holds the previous frame. The returned
// reference is to `last` and shows the new contents after the next call.
const Frame& AppReplay::call(std::string_view function, JsonValue argument) {
    auto f = call_app(runtime, services, outbox, function, std::move(argument));
    if (!f) throw std::runtime_error(std::string(function) + ": " + f.error().text);
    last = std::move(*f);
    return last;
}

const Frame& AppReplay::step(double elapsed_ms) {
    call("step", JsonValue(JsonObject{{"elapsedMs", elapsed_ms},
                                      {"intent", JsonValue(JsonObject{{"dx", 0}, {"dy", 0}})},
                                      {"window", window}}));
    // A separate copy, because later input calls overwrite `last` but must leave the drawn frame
    // searchable.
    drawn = last;
    return drawn;
}

const Frame& AppReplay::input(JsonValue event) { return call("input", std::move(event)); }

const Frame& AppReplay::key(std::string_view name) {
    return input(JsonValue(JsonObject{{"type", "key"}, {"key", std::string(name)}}));
}

const Frame& AppReplay::text(std::string_view t) {
    return input(JsonValue(JsonObject{{"type", "text"}, {"text", std::string(t)}}));
}

JsonValue AppReplay::take_request() {
    if (outbox.requests.empty()) throw std::runtime_error("no request queued");
    JsonValue r = std::move(outbox.requests.front());
    outbox.requests.erase(outbox.requests.begin());
    return r;
}

const Frame& AppReplay::reply(int status, JsonValue body) {
    JsonValue request = take_request();
    // Echoes the request's id so the answer can be matched to it; the request must therefore have
    // one. A null body leaves the field out altogether.
    JsonObject reply{{"type", "response"}, {"id", *request.find("id")}, {"status", status}};
    if (!body.is_null()) reply.set("body", std::move(body));
    return input(JsonValue(std::move(reply)));
}

// Matches the whole text exactly, and gives nullopt when there is no UI frame or no match. With a
// width of 40, cap height 7 and scale 2, text at (100, 50) has its centre at (140, 57).
std::optional<std::pair<float, float>> AppReplay::text_center(std::string_view want) const {
    if (!drawn.ui) return std::nullopt;
    const TextCommand* found = nullptr;
    for (const Command& c : drawn.ui->commands) {
        const auto* t = std::get_if<TextCommand>(&c);
        if (t && t->text == want) found = t;  // the last one: a shadow comes first
    }
    if (!found) return std::nullopt;
    const float w = text_width(bundle.font, found->text) * found->scale;
    const float h = bundle.font.cap_height * found->scale;
    return std::pair{found->x + w / 2, found->y + h / 2};
}

const Frame& AppReplay::click(std::string_view text) {
    // Without a drawn UI there is nothing to search, so draw one with no time passing.
    if (drawn.ui == std::nullopt) step(0);
    auto at = text_center(text);
    if (!at) throw std::runtime_error("no text on screen: " + std::string(text));
    auto pointer = [&](const char* phase) {
        return input(JsonValue(JsonObject{{"type", "pointer"}, {"phase", phase}, {"id", 0}, {"button", "left"},
                                          {"x", at->first}, {"y", at->second}, {"ctrl", false}}));
    };
    // Kept as a copy because the "up" that follows replaces `last`. Both events use the position
    // found before the press, even if the press changes the screen.
    pressed = pointer("down");
    pointer("up");
    return pressed;
}

// Ids start at 1 and levels at 11, so a count of 8 ends with id 8 at level 18. Zero gives an empty
// list.
JsonValue test_characters(int count) {
    JsonArray list;
    for (int i = 1; i <= count; ++i) {
        list.push_back(JsonValue(JsonObject{{"id", i},
                                            {"name", "Heroi " + std::to_string(i)},
                                            {"level", 10 + i},
                                            {"world", "Brisa"},
                                            {"lastPlayed", "ontem"}}));
    }
    return JsonValue(std::move(list));
}

// The order matters: reply() answers the oldest request and throws if none is queued, so the
// session, character and world answers must follow the order in which the app asks.
void log_in(AppReplay& app, int characters) {
    app.step();
    app.text("ana");
    app.key("tab");
    app.text("segredo");
    app.key("enter");
    app.reply(200, JsonValue(JsonObject{{"token", "tok"}}));
    app.reply(200, test_characters(characters));
    app.reply(200, JsonValue(JsonArray{JsonValue(JsonObject{{"name", "Brisa"}})}));
    // Refreshes `drawn`, so click() and text_center() see the screen that follows the login.
    app.step();
}

}  // namespace tarnwick::testing
