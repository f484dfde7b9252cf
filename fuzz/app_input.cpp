// view.app under outside input: the first byte picks what arrives (a reply to one of the
// account requests, a "closed" message, a text event or an update report), the second the
// status, the rest is the body (as JSON when it parses) or the text. Every call goes through
// call_app, so a script error or a Frame that fails validation aborts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "support/script_fuzz.hpp"
#include "utf8.h"

using namespace tarnwick;

namespace {

struct App {
    JsonValue boot;  // the load payload, copied for every input
    std::optional<ScriptRuntime> runtime;
    EngineServices services = default_services();
    AppOutbox outbox;
};

App& app() {
    static App* a = [] {
        auto* made = new App();
        auto bundle = load_embedded_assets();
        if (!bundle) fuzz::fail("app_input", bundle.error().text);
        // The recorded states' small map: the built-in one would cost every input its loading.
        bundle->map = fuzz::fixture("fixtures/presentation/tiny_map.json");
        made->boot = boot_payload(*bundle, false, JsonValue());
        auto runtime = create_runtime_with_catalog();
        if (!runtime) fuzz::fail("app_input", runtime.error().text);
        fuzz::watch_lines(*runtime);
        made->runtime.emplace(std::move(*runtime));
        return made;
    }();
    return *a;
}

void call(const char* function, JsonValue argument) {
    App& a = app();
    auto f = call_app(*a.runtime, a.services, a.outbox, function, std::move(argument));
    if (!f) fuzz::fail("app_input", f.error().text);
}

void step() {
    call("step", JsonValue(JsonObject{{"elapsedMs", 16.0},
                                      {"intent", JsonValue(JsonObject{{"dx", 0}, {"dy", 0}})},
                                      {"window", JsonValue(JsonObject{{"width", 960}, {"height", 704},
                                                                      {"density", 1.0}})}}));
}

void key(const char* name) { call("input", JsonValue(JsonObject{{"type", "key"}, {"key", name}})); }
void text(std::string t) { call("input", JsonValue(JsonObject{{"type", "text"}, {"text", std::move(t)}})); }

// The id of the newest queued request with this path (null when none).
JsonValue last_id(std::string_view path) {
    JsonValue id;
    for (const JsonValue& r : app().outbox.requests) {
        const JsonValue* p = r.find("path");
        if (p && p->get_string() && *p->get_string() == path) id = *r.find("id");
    }
    return id;
}

void answer(const JsonValue& id, int status, std::optional<JsonValue> body) {
    JsonObject reply{{"type", "response"}, {"id", id}, {"status", status}};
    if (body) reply.set("body", std::move(*body));
    call("input", JsonValue(std::move(reply)));
}

JsonValue characters() {
    return JsonValue(JsonArray{JsonValue(JsonObject{{"id", 1}, {"name", "Ana"}, {"level", 3}, {"world", "Brisa"}})});
}

// Types the account and password into the login form and submits it.
void submit_login() {
    step();
    text("ana");
    key("tab");
    text("segredo");
    key("enter");
}

// Logged in with one character; returns the pending ticket's id when `ticket`.
JsonValue logged_in(bool ticket) {
    submit_login();
    answer(last_id("/v1/sessions"), 200, JsonValue(JsonObject{{"token", "tok"}}));
    const JsonValue list = last_id("/v1/characters");
    answer(list, 200, characters());
    if (!ticket) return list;
    key("enter");
    return last_id("/v1/tickets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] % 7;
    static constexpr int kStatuses[] = {200, 401, 500, 204};
    const int status = kStatuses[data[1] % 4];
    const bool transport_error = (data[1] & 0x80) != 0;
    const std::string_view rest = fuzz::as_text(data + 2, size - 2);
    const bool utf8 = protocol::valid_utf8(rest.data(), rest.size());
    auto parsed = protocol::parse_json(rest);
    std::optional<JsonValue> body;
    if (parsed && !parsed->is_null()) body = std::move(*parsed);
    else if (utf8) body = JsonValue(JsonObject{{"error", std::string(rest)}});

    App& a = app();
    a.outbox = AppOutbox{};
    call("load", a.boot);

    auto reply_to = [&](const JsonValue& id) {
        if (transport_error && utf8) {
            call("input", JsonValue(JsonObject{{"type", "response"}, {"id", id}, {"error", std::string(rest)}}));
        } else {
            answer(id, status, body);
        }
    };
    switch (kind) {
    case 0: {  // the login reply
        submit_login();
        reply_to(last_id("/v1/sessions"));
        break;
    }
    case 1: {  // the character list
        submit_login();
        answer(last_id("/v1/sessions"), 200, JsonValue(JsonObject{{"token", "tok"}}));
        reply_to(last_id("/v1/characters"));
        key("down");
        key("enter");
        break;
    }
    case 2:  // the ticket
        reply_to(logged_in(true));
        break;
    case 3: {  // the world closing with a message
        const JsonValue ticket = logged_in(true);
        answer(ticket, 200, JsonValue(JsonObject{{"ticket", "t"},
                                                 {"world", JsonValue(JsonObject{{"name", "Brisa"}, {"fingerprint", "ab"}})}}));
        JsonObject closed{{"type", "world"}, {"event", "closed"}};
        if (utf8) closed.set("message", std::string(rest));
        else if (body) closed.set("message", *body);
        call("input", JsonValue(std::move(closed)));
        break;
    }
    case 4:  // typed text
        step();
        if (utf8) text(std::string(rest));
        key("backspace");
        break;
    case 6: {  // the world list
        submit_login();
        answer(last_id("/v1/sessions"), 200, JsonValue(JsonObject{{"token", "tok"}}));
        answer(last_id("/v1/characters"), 200, characters());
        reply_to(last_id("/v1/worlds"));
        break;
    }
    case 5: {  // an update report with fields from the body
        JsonObject report{{"type", "update"}, {"state", "downloading"}, {"done", 0}, {"total", 0}};
        if (body && body->is_object()) {
            for (const JsonMember& m : *body->get_object()) report.set(m.key, m.value);
            report.set("type", "update");
        }
        call("input", JsonValue(std::move(report)));
        break;
    }
    }
    step();
    return 0;
}
