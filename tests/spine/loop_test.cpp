// The frame loop with a real window on the dummy driver, a real script host running a test
// view.app, and fake services that log what the loop asks of them.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/platform/files.hpp"
#include "support/fake_engine.hpp"
#include "support/test_paths.hpp"

namespace tarnwick {
namespace {

// view.app driven by a plan in the boot map: plan[key] is merged into the Frame answered
// to that call, key being "load", "step:<n>" or "input:<code>" ("input:<tag>" for replies).
// Every Frame's title names the call, so the log shows the order of calls.
constexpr const char* kTestApp = R"lua(-- view/app.lua: test application
local util = require("core.util")
local M = {}
local plan, steps, world = {}, 0, {}

local function frame(key)
  local f = { width = 240, height = 176, commands = util.array(), title = key }
  for k, v in pairs(plan[key] or {}) do f[k] = v end
  return f
end

function M.load(boot)
  plan = boot.map.plan or {}
  if plan.loadError then error("load falhou") end
  return frame("load")
end

function M.step(input)
  steps = steps + 1
  local key = "step:" .. steps
  local f = frame(key)
  if #world > 0 then f.title = key .. " world:" .. table.concat(world, ",") world = {} end
  if plan.echoStep then f.title = f.title .. " " .. (input.intent.dx .. "," .. input.intent.dy) end
  return f
end

function M.input(event)
  local key = "input:" .. tostring(event.code or event.tag or event.state or event.type)
  return frame(key)
end

function M.receiveWorld(events)
  for _, e in ipairs(events) do world[#world + 1] = e.event end
end

return M
)lua";

// Runs the engine with replaced services and records in log what the loop asks of them. The
// lambdas from services() capture this, so a Harness must stay at one address and outlive the run.
// Set plan, the settings members and on_frame before run(); afterwards read log, saved, worlds and
// frames.
struct Harness {
    std::vector<std::string> log;
    // Values handed to save_settings. A retry that brings no value shows up in log alone, as
    // "save:-".
    std::vector<JsonValue> saved;
    int frames = 0;
    // When this many frames are drawn, a quit event is pushed, so a plan that never quits still
    // ends.
    int max_frames = 40;
    std::function<void(Harness&, int)> on_frame;  // after the frame's draw
    // Reaches the script as boot.map.plan when the assets are loaded, so it has to be set before
    // run().
    JsonValue plan = JsonValue::object();
    std::optional<JsonValue> stored_settings;
    std::vector<SettingsSaved> save_answers;  // what the store answers to each save, in turn
    std::optional<EnvLookup> settings_env;    // when set, the real store in that environment
    // Zero until the first draw registers an event type. push_user depends on it and belongs in
    // on_frame.
    Uint32 user_event = 0;

    // The harness keeps the worker's end of each channel and the loop gets the other end, so a
    // test can play the worker from on_frame.
    Receiver<JsonValue> api_requests;
    Sender<JsonValue> api_replies;
    Sender<JsonValue> update_status;
    Receiver<std::optional<std::string>> update_tokens;
    struct World {
        ConnectParams params;
        Receiver<protocol::ClientMessage> messages;
        Sender<JsonValue> events;
    };
    // Grows by one for each connection the loop starts, in order, and keeps the entries of dropped
    // ones, so tests can look at closed channels by index.
    std::vector<World> worlds;
    std::vector<EmbeddedFile> modules;
    // Moves 5 ms with each call of now(), and tests add seconds to it to make a retry fall due
    // without waiting.
    std::chrono::nanoseconds clock{0};
    int sleeps = 0;

    Harness() {
        modules = testing::modules_with_app(kTestApp);
    }

    // The code comes back through translate_event as {"type":"test","code":n}, which the script
    // answers with a Frame titled input:n.
    void push_user(int code) {
        SDL_Event e{};
        e.type = user_event;
        e.user.code = code;
        SDL_PushEvent(&e);
    }
    void push_quit() {
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
    }

    // Takes what the loop has sent since the previous draw. It runs just before "draw" is logged,
    // so a request sent in a frame stands ahead of that frame's draw. An empty token is logged as
    // "token:clear". Requests must carry method and path as strings, because both are dereferenced
    // unchecked.
    void drain_workers() {
        while (auto r = api_requests.try_recv()) {
            log.push_back("api:" + *r->find("method")->get_string() + " " + *r->find("path")->get_string());
        }
        while (auto t = update_tokens.try_recv()) log.push_back(*t ? "token:" + **t : "token:clear");
    }

    // Starts from the default services and replaces the ones a test has to watch or control; the
    // rest keep their defaults.
    EngineServices services() {
        EngineServices s = default_services();
        s.project_holds_atlas = [](const std::filesystem::path&) { return false; };
        s.load_embedded_assets = [this]() -> std::expected<AssetBundle, Error> {
            log.push_back("assets");
            return testing::one_pixel_bundle(JsonValue(JsonObject{{"plan", plan}}));
        };
        s.create_runtime = [this] { return create_runtime(*protocol::parse_json(R"({"catalog":{}})"), modules); };
        s.load_settings = [this](SettingsStore& store) {
            // With settings_env set, the real store reads from that environment and
            // stored_settings is ignored.
            return settings_env ? store.load(*settings_env) : stored_settings.value_or(JsonValue());
        };
        s.save_settings = [this](SettingsStore& store, std::optional<JsonValue> v, bool last) {
            if (v) saved.push_back(*v);
            // Logged before v is moved into the store below. "-" stands for a call with no new
            // value, and " last" marks the save at the end of the run.
            log.push_back("save:" + (v ? protocol::write_json(*v) : "-") + (last ? " last" : ""));
            if (settings_env) return store.save(std::move(v), last, *settings_env);
            // With no answers queued a save gets a default SettingsSaved, so tests that do not
            // care about retries can leave the list empty.
            if (save_answers.empty()) return SettingsSaved{};
            SettingsSaved answer = std::move(save_answers.front());
            save_answers.erase(save_answers.begin());
            return answer;
        };
        s.frame_from_json = [this](const JsonValue& v) {
            // The title is logged before the conversion, so a Frame that fails to convert still
            // leaves its trace.
            if (const JsonValue* t = v.find("title"); t && t->is_string()) log.push_back("frame:" + *t->get_string());
            return frame_from_json(v);
        };
        s.draw_frame = [this](SDL_Renderer* r, const TextureSet&, SoftwareDraw&, SDL_Texture*, const Frame&,
                              const Layout&) -> std::expected<void, Error> {
            if (!r) return make_error("no renderer");
            ++frames;
            drain_workers();
            log.push_back("draw");
            // Registered before on_frame runs, so that push_user already works in frame 1.
            if (user_event == 0) user_event = SDL_RegisterEvents(1);
            if (on_frame) on_frame(*this, frames);
            // Pushed after on_frame, so events the test queued in this last frame come ahead of
            // the quit.
            if (frames >= max_frames) push_quit();
            return {};
        };
        s.translate_event = [this](const SDL_Event& e, InputState&, const EventContext&) {
            std::vector<JsonValue> out;
            // Other events, mouse and window ones included, give an empty list, so stray events
            // from the driver cannot disturb the log.
            if (user_event != 0 && e.type == user_event) {
                out.push_back(JsonValue(JsonObject{{"type", "test"}, {"code", e.user.code}}));
            }
            return out;
        };
        // Fixed, so that echoStep can show it as "1,-1" in a step's title.
        s.movement_intent = [] { return JsonValue(JsonObject{{"dx", 1}, {"dy", -1}}); };
        s.start_api_worker = [this](const std::string& base) {
            log.push_back("api-worker:" + base);
            auto [req_tx, req_rx] = make_channel<JsonValue>();
            auto [rep_tx, rep_rx] = make_channel<JsonValue>();
            api_requests = std::move(req_rx);
            api_replies = std::move(rep_tx);
            return NetWorker{std::move(req_tx), std::move(rep_rx)};
        };
        s.start_updater = [this](const std::filesystem::path&, const std::string&) {
            auto [st_tx, st_rx] = make_channel<JsonValue>();
            auto [tok_tx, tok_rx] = make_channel<std::optional<std::string>>();
            update_status = std::move(st_tx);
            update_tokens = std::move(tok_rx);
            return UpdaterHandle{std::move(st_rx), std::move(tok_tx)};
        };
        s.start_world_connection = [this](const ConnectParams& p, const std::string&) {
            log.push_back("connect:" + p.host + ":" + std::to_string(p.port));
            auto [m_tx, m_rx] = make_channel<protocol::ClientMessage>();
            auto [e_tx, e_rx] = make_channel<JsonValue>();
            worlds.push_back(World{p, std::move(m_rx), std::move(e_tx)});
            return WorldConnection{std::move(m_tx), std::move(e_rx)};
        };
        // Only ping is turned into a message. Other ops give nullopt, and so does an op that is
        // missing or not a string.
        s.encode_world_command = [](const JsonValue& op) -> std::optional<protocol::ClientMessage> {
            if (const JsonValue* kind = op.find("op"); kind && kind->get_string() && *kind->get_string() == "ping") {
                return protocol::PingMessage{7};
            }
            return std::nullopt;
        };
        s.open_url = [this](const std::string& url) -> std::expected<void, Error> {
            log.push_back("open:" + url);
            return {};
        };
        // Advances on reading, so time passes even though sleep_for returns at once and leaves the
        // clock alone.
        s.now = [this] { return clock += std::chrono::milliseconds(5); };
        s.sleep_for = [this](std::chrono::nanoseconds) { ++sleeps; };
        return s;
    }

    // The value is true when the script asked for a restart and false when it quit; an error means
    // that the run failed.
    std::expected<bool, Error> run(std::optional<std::string> login = std::nullopt) {
        EngineServices s = services();
        return run_engine(s, "/nonexistent", true, login);
    }

    // The log entries from the first that starts with `from`, up to `count` of them.
    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    // Gives the first match. A missing entry gives log.size(), beyond all real positions, so
    // EXPECT_LT fails when its left entry is missing but not when its right one is.
    std::ptrdiff_t index(const std::string& entry) const {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    }
};

// Dereferences the result unchecked, so the text must be valid JSON.
JsonValue obj(std::string_view json) { return *protocol::parse_json(json); }

std::string joined(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& l : log) out += l + "\n";
    return out;
}

// The script's load raises an error. That SDL video was not initialised shows that load runs
// before the window is made.
TEST(FrameLoop, LoadErrorEndsTheRunBeforeAnyWindow) {
    Harness h;
    h.plan = obj(R"({"loadError":true})");
    auto r = h.run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("runtime error: view.app:")) << r.error().text;
    EXPECT_NE(r.error().text.find("load falhou"), std::string::npos);
    EXPECT_EQ(h.frames, 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// Frame 1's draw queues three events. The next frame delivers them in order, and although the
// answer to the second asks to quit, the third still reaches the script. Then the settings are
// saved as last, with no step:2 and no second draw.
TEST(FrameLoop, QuitFromInputDeliversTheRestThenSavesWithoutStep) {
    Harness h;
    h.plan = obj(R"({"input:2":{"quit":true,"saveSettings":{"v":2}}})");
    h.on_frame = [](Harness& h, int frame) {
        if (frame == 1) {
            h.push_user(1);
            h.push_user(2);
            h.push_user(3);
        }
    };
    auto r = h.run();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FALSE(*r);
    const std::vector<std::string> tail(h.log.end() - 4, h.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"frame:input:1", "frame:input:2", "frame:input:3", "save:{\"v\":2} last"}))
        << joined(h.log);
    EXPECT_EQ(h.frames, 1);
}

TEST(FrameLoop, StartOrderAndStepInput) {
    Harness h;
    h.stored_settings = obj(R"({"volume":3})");
    h.plan = obj(R"({"load":{"mode":"game"},"echoStep":true})");
    h.max_frames = 2;
    auto r = h.run("https://contas.example");
    ASSERT_TRUE(r) << r.error().text;
    // Five entries cover the whole start: the worker gets the login address before the assets
    // load, and the load Frame comes before the first step.
    const std::vector<std::string> head(h.log.begin(), h.log.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"api-worker:https://contas.example", "assets", "frame:load",
                                              "frame:step:1 1,-1", "draw"}))
        << joined(h.log);
}

// Step 1 opens one connection, step 2 a second and step 3 five more, seven in all. Four frames are
// drawn because the requests of step 2 go out in frame 3.
TEST(FrameLoop, RequestsGoOutNextFrameAndWorldOpsTheSameFrame) {
    Harness h;
    h.plan = obj(R"({
      "step:1": {"requests": [{"method":"GET","path":"/a"}],
                 "world": [{"op":"ping"},{"op":"connect","host":"w.example"},{"op":"ping"},{"op":"ping"}]},
      "step:2": {"requests": [{"method":"DELETE","path":"/v1/sessions"}],
                 "world": [{"op":"connect","port":80.0},{"op":"disconnect"},{"op":"ping"}]},
      "step:3": {"world": [{"op":"connect","port":70000},{"op":"connect","port":-1},{"op":"connect","port":"80"},
                           {"op":"connect","port":0},{"op":"connect","port":65535}]}
    })");
    h.on_frame = [](Harness& h, int frame) {
        if (frame == 1) {
            int pings = 0;
            while (h.worlds[0].messages.try_recv()) ++pings;
            // Once the queue is drained, Empty means that the loop still holds its sender and
            // Closed means that it has let go of it.
            bool open = h.worlds[0].messages.try_recv().error() == RecvError::Empty;
            h.log.push_back("frame 1: " + std::to_string(pings) + " pings, " + (open ? "open" : "closed"));
        }
        if (frame == 2) {
            auto state = [](Harness::World& w) {
                // Drains what is queued first, so that the error read afterwards tells the state
                // of the sender.
                while (w.messages.try_recv()) {
                }
                return w.messages.try_recv().error() == RecvError::Closed ? "closed" : "open";
            };
            h.log.push_back(std::string("frame 2: first ") + state(h.worlds[0]) + ", second " + state(h.worlds[1]));
        }
    };
    h.max_frames = 4;
    auto r = h.run();
    ASSERT_TRUE(r) << r.error().text;
    // Requests of frame 1's step leave at the start of frame 2, before its draw.
    EXPECT_LT(h.index("frame:step:1"), h.index("connect:w.example:7172"));
    // The first "draw" is frame 1's, so the connection was made in the same frame as the step that
    // asked for it.
    EXPECT_LT(h.index("connect:w.example:7172"), h.index("draw"));
    EXPECT_LT(h.index("frame:step:2"), h.index("api:GET /a"));
    // Sending DELETE /v1/sessions also passes an empty token to the updater.
    EXPECT_TRUE(h.has("token:clear"));
    EXPECT_TRUE(h.has("api:DELETE /v1/sessions"));
    ASSERT_EQ(h.worlds.size(), 7u);
    // The ping before any connection is dropped; the two after it reach the first
    // connection, which the second connect drops; disconnect drops the second.
    EXPECT_TRUE(h.has("frame 1: 2 pings, open")) << joined(h.log);
    EXPECT_TRUE(h.has("frame 2: first closed, second closed")) << joined(h.log);
    // A port that is missing, a float such as 80.0, a string, or outside 0 to 65535 falls back to
    // 7172. The bounds 0 and 65535 themselves are kept.
    const std::uint16_t ports[] = {7172, 7172, 7172, 7172, 7172, 0, 65535};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(h.worlds[i].params.port, ports[i]) << i;
}

TEST(FrameLoop, OnlyTheNewestSettingsOfAFrameAreWritten) {
    Harness h;
    // The event queued in frame 1 is answered in frame 2, just before step:2. Both ask for a save
    // in that frame, and n = 2 replaces n = 1 before anything is written.
    h.plan = obj(R"({"input:1":{"saveSettings":{"n":1}},"step:2":{"saveSettings":{"n":2}}})");
    h.on_frame = [](Harness& h, int frame) {
        if (frame == 1) h.push_user(1);
    };
    h.max_frames = 3;
    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.saved, (std::vector<JsonValue>{obj(R"({"n":2})")})) << joined(h.log);
}

// A token goes to the updater when the reply's status is the integer 200; with 200.0 the reply
// still reaches the script, but its token stays behind. Of the three pages asked for, just the
// site's register page is opened.
TEST(FrameLoop, RepliesTokensStatusAndPages) {
    Harness h;
    h.plan = obj(R"({"step:1":{"openUrl":")" + std::string(kSiteUrl) + R"(/pt-br/register"},
                     "step:2":{"openUrl":")" + std::string(kSiteUrl) + R"(/pt-br/account/"},
                     "step:3":{"openUrl":"https://elsewhere.example/pt-br/register"}})");
    h.on_frame = [](Harness& h, int frame) {
        if (frame == 1) {
            h.api_replies.send(obj(R"({"tag":"ok","status":200,"body":{"token":"abc"}})"));
            h.api_replies.send(obj(R"({"tag":"float","status":200.0,"body":{"token":"nope"}})"));
            // Both reports wait in the channel when frame 2 begins, and the newer one alone is
            // passed on.
            h.update_status.send(obj(R"({"state":"old"})"));
            h.update_status.send(obj(R"({"state":"new"})"));
        }
    };
    h.max_frames = 4;
    ASSERT_TRUE(h.run());
    EXPECT_TRUE(h.has("frame:input:ok"));
    EXPECT_TRUE(h.has("frame:input:float"));
    EXPECT_TRUE(h.has("token:abc"));
    EXPECT_FALSE(h.has("token:nope"));
    EXPECT_TRUE(h.has("frame:input:new"));
    EXPECT_FALSE(h.has("frame:input:old")) << "older reports of a frame are dropped";
    EXPECT_TRUE(h.has("open:" + std::string(kSiteUrl) + "/pt-br/register"));
    EXPECT_EQ(std::count_if(h.log.begin(), h.log.end(), [](const std::string& l) { return l.starts_with("open:"); }), 1)
        << joined(h.log);
}

// Both events are sent during frame 1's draw and reach receiveWorld before step 2, whose title
// lists them in order. "closed" still gets to the script, and by frame 2's draw the loop has
// dropped its sender.
TEST(FrameLoop, WorldEventsReachTheScriptAndClosedDropsTheConnection) {
    Harness h;
    h.plan = obj(R"({"step:1":{"world":[{"op":"connect"}]}})");
    h.on_frame = [](Harness& h, int frame) {
        if (frame == 1) {
            h.worlds[0].events.send(obj(R"({"event":"welcome"})"));
            h.worlds[0].events.send(obj(R"({"event":"closed","message":"fim"})"));
        }
        if (frame == 2) {
            const bool closed = h.worlds[0].messages.try_recv().error() == RecvError::Closed;
            h.log.push_back(closed ? "dropped" : "kept");
        }
    };
    h.max_frames = 3;
    ASSERT_TRUE(h.run());
    EXPECT_TRUE(h.has("frame:step:2 world:welcome,closed")) << joined(h.log);
    EXPECT_TRUE(h.has("dropped")) << joined(h.log);
}

// Step 2's Frame is still drawn, which makes two frames, and the run ends before a third step. Its
// settings are saved exactly once, for quit and restart alike.
TEST(FrameLoop, RestartAndQuitFromAFrame) {
    for (bool restart : {false, true}) {
        Harness h;
        h.plan = JsonValue(JsonObject{{"step:2", JsonValue(JsonObject{{restart ? "restart" : "quit", true},
                                                                      {"saveSettings", obj(R"({"last":1})")}})}});
        auto r = h.run();
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(*r, restart);
        EXPECT_EQ(h.frames, 2) << "ends at the next frame, before step";
        EXPECT_EQ(h.saved, (std::vector<JsonValue>{obj(R"({"last":1})")}));
    }
}

// A save the store could not finish is tried again a second later on the loop's clock, with
// nothing new, and once more at the end of the run; a newer object is saved at once.
TEST(FrameLoop, RefusedSettingsAreTriedAgainAndAtTheEnd) {
    Harness h;
    h.plan = obj(R"({"step:1":{"saveSettings":{"n":1}},"step:6":{"saveSettings":{"n":2}}})");
    // One answer for each of the four expected saves: n = 1, the retry, n = 2 and the last one.
    // All say waiting, so something is still pending at the end.
    h.save_answers = {{.waiting = true}, {.waiting = true}, {.waiting = true}, {.waiting = true}};
    h.on_frame = [](Harness& h, int frame) {
        h.log.push_back("frame " + std::to_string(frame));
        // The clock otherwise gains a few milliseconds a frame, so without this jump no retry
        // would fall due. After it, "save:-" comes between frames 3 and 4.
        if (frame == 3) h.clock += std::chrono::seconds(2);
    };
    h.max_frames = 7;
    ASSERT_TRUE(h.run());
    std::vector<std::string> saves;
    for (const std::string& l : h.log) {
        if (l.starts_with("save:") || l.starts_with("frame ")) saves.push_back(l);
    }
    EXPECT_EQ(saves, (std::vector<std::string>{"frame 1", "save:{\"n\":1}", "frame 2", "frame 3", "save:-", "frame 4",
                                               "frame 5", "frame 6", "save:{\"n\":2}", "frame 7", "save:- last"}))
        << joined(h.log);
}

// Settings the store could read only after the start go to the script as an input event; what
// the script answers is saved with the next frame, or at once at the end of the run.
TEST(FrameLoop, SettingsReadLaterGoToTheScript) {
    for (bool at_the_end : {false, true}) {
        Harness h;
        h.plan = obj(R"({"step:1":{"saveSettings":{"n":1}},"input:settings":{"saveSettings":{"merged":1}}})");
        // At the end of the run, the first save stays waiting and the last one brings the stored
        // settings. No frame follows, so the script's answer has to be saved at once, again marked
        // last. In the other case the first save already brings them and the next frame writes the
        // merged object.
        if (at_the_end) h.save_answers = {{.waiting = true}, {.stored = obj(R"({"p":1})")}};
        else h.save_answers = {{.stored = obj(R"({"p":1})")}};
        h.max_frames = 3;
        ASSERT_TRUE(h.run());
        std::vector<std::string> seen;
        for (const std::string& l : h.log) {
            if (l.starts_with("save:") || l == "frame:input:settings") seen.push_back(l);
        }
        const std::vector<std::string> want =
            at_the_end ? std::vector<std::string>{"save:{\"n\":1}", "save:- last", "frame:input:settings",
                                                  "save:{\"merged\":1} last"}
                       : std::vector<std::string>{"save:{\"n\":1}", "frame:input:settings", "save:{\"merged\":1}"};
        EXPECT_EQ(seen, want) << joined(h.log);
    }
}

// A settings file another program holds at the start is tried again from the first frames on,
// though nothing asks for a save, and reaches the script once it is free.
TEST(FrameLoop, SettingsHeldAtTheStartReachTheScriptOnceFree) {
#ifdef _WIN32
    constexpr int kBusy = 32;  // ERROR_SHARING_VIOLATION
#else
    constexpr int kBusy = EWOULDBLOCK;
#endif
    testing::ScratchFolder t;
    // Static, so that the lambda below can use it without a capture. An empty path means that the
    // file is free.
    static std::filesystem::path held;
    held = t.path / "settings.json";
    std::ofstream(held, std::ios::binary) << R"({"p":1})";
    file_ops().open = [](const std::filesystem::path& p, OpenMode m) {
        // Fails the one kind of open that reads the settings file, with the platform's busy code.
        // Other paths and modes go to the system's open.
        if (!held.empty() && p == held && m == OpenMode::ReadThroughLinks) {
            set_last_file_error(kBusy);
            return kNoFile;
        }
        return system_file_ops().open(p, m);
    };
    Harness h;
    // Points the real store at the scratch folder and reports other variables as unset, so the
    // machine's own settings stay out of the test.
    h.settings_env = [dir = path_to_utf8(t.path)](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "TARNWICK_CONFIG_DIR") return dir;
        return std::nullopt;
    };
    h.on_frame = [](Harness& h, int frame) {
        h.log.push_back("frame " + std::to_string(frame));
        if (frame != 2) return;
        // Frees the file and moves the clock past the one-second retry delay together, so the next
        // attempt comes before frame 3 and succeeds.
        held.clear();
        h.clock += std::chrono::seconds(2);
    };
    h.max_frames = 4;
    ::testing::internal::CaptureStderr();
    auto r = h.run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Put back before the ASSERT below, which would leave the function on failure and let the
    // replaced open reach later tests.
    reset_file_ops();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(err.starts_with("Configurações em uso por outro programa (")) << err;
    EXPECT_LT(h.index("frame 2"), h.index("frame:input:settings")) << joined(h.log);
    // This also catches settings that never arrived, because index would then give log.size(),
    // which is not less than frame 3's position.
    EXPECT_LT(h.index("frame:input:settings"), h.index("frame 3")) << joined(h.log);
}

TEST(FrameLoop, AScriptErrorInAFrameEndsTheRunWithoutSaving) {
    Harness h;
    // The bad width and the settings come in the same Frame, so the error must keep the settings
    // from being stored as well.
    h.plan = obj(R"({"step:1":{"saveSettings":{"x":1},"width":-1}})");
    auto r = h.run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(h.saved.empty());
}

}  // namespace
}  // namespace tarnwick
