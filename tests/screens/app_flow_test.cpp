// view.app through call_app as the loop drives it: the web pages it asks for, the update
// reports the updater sends, and a whole visit to a world over the real account worker and
// world connection.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/update/status.hpp"
#include "json.hpp"
#include "support/account_double.hpp"
#include "support/app_replay.hpp"
#include "support/world_codec.h"
#include "support/world_server_double.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::AppReplay;

// Looks at the text drawn in a frame, so input has to be followed by a step before its effect can
// be seen.
bool shows(const AppReplay& app, std::string_view text) { return app.text_center(text).has_value(); }

JsonValue json(std::string_view text) { return protocol::parse_json(text).value(); }

// Plays the account service. The ticket carries the port and fingerprint of the test's own world
// server, which is how the client finds its way there.
testing::AccountReply account(const testing::AccountRequest& r, std::uint16_t port, const std::string& fingerprint) {
    // The method is checked because logging out sends DELETE to the same path, and that has to
    // reach the 204 at the end.
    if (r.method == "POST" && r.path == "/v1/sessions") return {.status = 200, .body = R"({"token":"tok"})"};
    if (r.path == "/v1/characters") return {.status = 200, .body = protocol::write_json(testing::test_characters(3))};
    if (r.path == "/v1/worlds") return {.status = 200, .body = R"([{"name":"Brisa"}])"};
    if (r.path == "/v1/tickets") {
        return {.status = 200,
                .body = protocol::write_json(JsonValue(JsonObject{
                    {"ticket", "bilhete"},
                    {"character", "Heroi 2"},
                    {"world", JsonValue(JsonObject{{"name", "Brisa"}, {"host", "127.0.0.1"}, {"port", port},
                                                   {"fingerprint", fingerprint}})}}))};
    }
    return {.status = 204};
}

// The loop's part: queued requests to the worker, each reply back to input.
void pump_requests(AppReplay& app, NetWorker& worker) {
    // Replies are fed back one at a time and the queue is looked at again, so requests that a
    // reply sets off are served in the same call.
    while (!app.outbox.requests.empty()) {
        worker.requests.send(app.take_request());
        auto reply = worker.replies.recv_for(10s);
        // This leaves only the helper; the calling test goes on and fails at its own next check.
        ASSERT_TRUE(reply) << "no reply";
        app.input(std::move(*reply));
    }
}

// A realm view the way a world server sends it: core.realm_host in its own host.
JsonValue realm_view(const AppReplay& app) {
    // A runtime of its own keeps the server's realm apart from the app's modules.
    auto host = create_runtime_with_catalog();
    EXPECT_TRUE(host);
    // Map and entities come from the app's own bundle, so the view refers to things the client
    // knows.
    const JsonValue options(JsonObject{{"map", app.bundle.map}, {"entities", app.bundle.entities}, {"seed", 1}});
    EXPECT_TRUE(host->call_module_function("core.realm_host", "create", std::span(&options, 1)));
    // The name matches the character on the ticket, and "hero" is the key the view is later found
    // under.
    const JsonValue join[] = {JsonValue("hero"), JsonValue(JsonObject{{"name", "Heroi 2"}})};
    EXPECT_TRUE(host->call_module_function("core.realm_host", "join", join));
    // The view comes out of a tick, so one must run after the join.
    const JsonValue tick(50);
    auto views = host->call_module_function("core.realm_host", "tick", std::span(&tick, 1));
    EXPECT_TRUE(views);
    return *views->find("hero");
}


TEST(AppFlow, BothWebPagesAreTheAllowedAddresses) {
    AppReplay app(960, 704);
    app.step();
    // Copied out of the click's result, because the app goes on to draw other screens before the
    // two addresses are compared.
    const std::optional<std::string> reg = app.click("Criar conta").open_url;
    ASSERT_TRUE(reg);
    EXPECT_TRUE(is_allowed_page(*reg)) << *reg;
    testing::log_in(app, 2);
    const std::optional<std::string> acc = app.click("Novo personagem").open_url;
    ASSERT_TRUE(acc);
    EXPECT_TRUE(is_allowed_page(*acc)) << *acc;
    EXPECT_NE(*reg, *acc);
}

TEST(AppFlow, UpdateReportsShowOnTheLogin) {
    struct Case {
        const char* name;
        JsonValue report;
        const char* line;  // nullptr: no update line
    };
    // 1 of 4 gives 25%. The largest 64-bit count against a total of 3 must stop at 100%, without
    // overflowing on the way. Being disabled or still checking shows no line.
    const Case cases[] = {
        {"disabled", update::update_status_message("disabled", 0, 0, ""), nullptr},
        {"checking", update::update_status_message("checking", 0, 0, "v1"), nullptr},
        {"downloading", update::update_status_message("downloading", 1, 4, "v2"), "Atualizando 25%..."},
        {"huge counts", update::update_status_message("downloading", UINT64_MAX, 3, "v2"), "Atualizando 100%..."},
        {"ready", update::update_status_message("ready", 0, 0, "v2"), "Atualização pronta"},
        {"error", update::update_status_message("error", 0, 0, ""), "Sem atualização (offline)"},
    };
    for (const Case& c : cases) {
        AppReplay app(960, 704);
        app.input(c.report);
        app.step();
        // All four lines are looked for in each case, so a wrong line, or a second one beside the
        // right one, fails too.
        for (const char* line : {"Atualizando 25%...", "Atualizando 100%...", "Atualização pronta",
                                 "Sem atualização (offline)"}) {
            EXPECT_EQ(shows(app, line), c.line && std::string_view(line) == c.line) << c.name << ": " << line;
        }
    }
}

// A pointer down and up at a point of the login, as the loop routes it, then the next frame.
void press_at(AppReplay& app, std::pair<float, float> at, const char* button) {
    // Both phases are sent before the next frame is drawn, as a quick tap would arrive.
    for (const char* phase : {"down", "up"}) {
        app.input(JsonValue(JsonObject{{"type", "pointer"}, {"phase", phase}, {"id", 0}, {"button", button},
                                       {"x", at.first}, {"y", at.second}, {"ctrl", false}}));
    }
    app.step();
}

TEST(AppFlow, ThePasswordToggleRevealsAndTheRestOfTheWellFocuses) {
    // Mouse and touch presses must behave alike, and each starts from a new app.
    for (const char* button : {"left", "touch"}) {
        AppReplay app(960, 704);
        app.step();
        app.text("ana");
        app.key("tab");
        app.text("segredo");
        app.step();
        // Seven stars for the seven letters of the password.
        ASSERT_TRUE(shows(app, "*******")) << button;
        struct Press {
            const char* on;     // the toggle's label before the press
            const char* after;  // and after it
            bool revealed;
        };
        // The second press undoes the first, so the order matters: it looks for the label the
        // first one left behind.
        for (const Press& p : {Press{"ver", "ocultar", true}, Press{"ocultar", "ver", false}}) {
            // Found anew for each press, since the label changes with the state.
            auto toggle = app.text_center(p.on);
            ASSERT_TRUE(toggle) << button << ": " << p.on;
            press_at(app, *toggle, button);
            EXPECT_TRUE(shows(app, p.after)) << button << ": " << p.on;
            EXPECT_EQ(shows(app, "segredo"), p.revealed) << button << ": " << p.on;
            EXPECT_EQ(shows(app, "*******"), !p.revealed) << button << ": " << p.on;
        }

        // The well left of the toggle still takes the focus from the account field.
        AppReplay fresh(960, 704);
        fresh.step();
        auto placeholder = fresh.text_center("sua senha");
        ASSERT_TRUE(placeholder) << button;
        press_at(fresh, *placeholder, button);
        fresh.text("abc");
        fresh.step();
        // Three stars and an untouched account placeholder show that the typing went to the
        // password. The label still reading "ver" shows that the press did not toggle it.
        EXPECT_TRUE(shows(fresh, "***")) << button;
        EXPECT_TRUE(shows(fresh, "nome da conta")) << button << ": the account stays empty";
        EXPECT_TRUE(shows(fresh, "ver")) << button;
    }
}

// One visit from login to logout, with the test standing in for the loop: it carries requests to
// the account worker and world events to the view by hand. The steps depend on each other, so a
// failed one stops the test.
TEST(AppFlow, LoginListTicketConnectFirstStateAndClosedBack) {
    // Declared before the account service, whose handler refers to it, so that it is also
    // destroyed after it.
    testing::WorldServerDouble world;
    testing::AccountDouble service;
    service.on_request([&](const testing::AccountRequest& r) { return account(r, world.port(), world.fingerprint()); });
    NetWorker worker = default_services().start_api_worker(service.base());

    AppReplay live(960, 704);
    live.step();
    live.text("ana");
    live.key("tab");
    live.text("segredo");
    live.key("enter");
    pump_requests(live, worker);
    live.step();
    ASSERT_TRUE(shows(live, "Heroi 2"));
    // Moves from the first character to the second, "Heroi 2", the one the ticket names.
    live.key("down");
    live.key("enter");
    pump_requests(live, worker);
    ASSERT_EQ(live.outbox.world_ops.size(), 1u);
    // Copied before the queue is cleared on the next line, as the connection is opened from it
    // further down.
    const JsonValue op = live.outbox.world_ops[0];
    live.outbox.world_ops.clear();
    EXPECT_EQ(live.step().title, "Tarnwick | conectando");

    WorldConnection link =
        live.services.start_world_connection(live.services.connect_params_from_op(op), std::string(64, '0'));
    ASSERT_TRUE(world.accept());
    auto hello = world.next_message();
    ASSERT_TRUE(hello);
    // The ticket has come the whole way: from the account reply through the app's world operation
    // into the client's hello.
    EXPECT_EQ(std::get<protocol::HelloMessage>(*hello).ticket, "bilhete");
    world.send(protocol::WelcomeMessage{1, 0, 0});
    world.send(protocol::StateMessage{testing::state_frame(realm_view(live), 1)});

    // Events as the loop hands them: all that arrived, through receiveWorld.
    JsonArray events;
    // Collects events until the first state arrives. Those before it stay in the batch in their
    // order, because the view needs them as well.
    for (int got_state = 0; !got_state;) {
        auto e = link.event_receiver.recv_for(10s);
        ASSERT_TRUE(e) << "no world event";
        got_state = e->find("event")->get_string() && *e->find("event")->get_string() == "state";
        events.push_back(std::move(*e));
    }
    const JsonValue batch(std::move(events));
    ASSERT_TRUE(live.runtime.call_module_function("view.app", "receiveWorld", std::span(&batch, 1)));
    const Frame& game = live.step();
    ASSERT_TRUE(game.title);
    EXPECT_TRUE(game.title->starts_with("Tarnwick | Heroi 2 | Nv ")) << *game.title;
    EXPECT_EQ(game.mode, "game");

    world.send(protocol::ClosedMessage{0, "Servidor reiniciando"});
    // Same collecting as before, ending at the closed event.
    JsonArray closing;
    for (bool closed = false; !closed;) {
        auto e = link.event_receiver.recv_for(10s);
        ASSERT_TRUE(e) << "no closed event";
        closed = *e->find("event")->get_string() == "closed";
        closing.push_back(std::move(*e));
    }
    const JsonValue closed_batch(std::move(closing));
    ASSERT_TRUE(live.runtime.call_module_function("view.app", "receiveWorld", std::span(&closed_batch, 1)));
    // Losing the world makes the app ask for characters and worlds again; the list can't be shown
    // until those replies are in.
    pump_requests(live, worker);
    live.step();
    EXPECT_EQ(live.drawn.title, "Tarnwick");
    EXPECT_TRUE(shows(live, "Servidor reiniciando"));
    EXPECT_TRUE(shows(live, "Heroi 1"));

    // Logging out queues a request as well, so the worker is pumped once more before the service's
    // record is read.
    live.click("Sair");
    pump_requests(live, worker);
    const auto received = service.received();
    std::vector<std::string> got;
    for (const auto& r : received) got.push_back(r.method + " " + r.path + (r.has_authorization ? " bearer" : ""));
    // The login is the one request without authorization. Characters and worlds appear twice, once
    // after the login and once after the world closed.
    EXPECT_EQ(got, (std::vector<std::string>{"POST /v1/sessions", "GET /v1/characters bearer",
                                             "GET /v1/worlds bearer", "POST /v1/tickets bearer",
                                             "GET /v1/characters bearer", "GET /v1/worlds bearer",
                                             "DELETE /v1/sessions bearer"}));
    // Compares two truths for each request, so the password must be in the login body and must be
    // absent from the bodies of all the others.
    for (const auto& r : received) EXPECT_EQ(r.body.find("segredo") != std::string::npos, r.path == "/v1/sessions" && r.method == "POST");
}


}  // namespace
}  // namespace tarnwick
