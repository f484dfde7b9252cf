// The online path end to end without a network: a realm host's views, diffed into merge-patch
// deltas as a world server sends them, framed, read by the connection's incoming side, merged,
// and handed through the data boundary to view.client receive in a second script host.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/frame.hpp"
#include "engine/world_net.hpp"
#include "runtime/script_host.hpp"
#include "support/ui_pixels.hpp"
#include "support/world_codec.h"

namespace tarnwick::test {
namespace {

// A parse failure marks the test as failed but does not stop it; the caller goes on with a null
// value.
JsonValue json(const std::string& text) {
    auto v = protocol::parse_json(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : JsonValue();
}

JsonValue fixture(std::string_view relative) {
    auto v = fixture_json(relative);
    EXPECT_TRUE(v) << (v ? "" : v.error().text);
    return v ? std::move(*v) : JsonValue();
}

// The merge patch that turns `before` into `after`: changed members, nested objects as
// patches, removed members as null. A server always sends "events" and "tiles".
JsonValue diff(const JsonValue* before, const JsonValue& after) {
    // With no earlier view, as on the first tick, or when either side is not an object, the whole
    // of `after` is the patch. The receiver starts with nothing to merge into, so the first delta
    // has to carry every member.
    const JsonObject* a = after.get_object();
    const JsonObject* b = before ? before->get_object() : nullptr;
    if (!a || !b) return after;
    JsonValue patch = JsonValue::object();
    JsonObject& out = *patch.get_object();
    for (auto& [key, value] : *a) {
        const JsonValue* old = b->find(key);
        if (key == "events" || key == "tiles" || !old) {
            out.set(key, value);
        } else if (value.is_object() && old->is_object()) {
            // Only the nested difference travels: {"p":{"x":1,"y":2}} to {"p":{"x":1,"y":3}} gives
            // {"p":{"y":3}}. An empty inner patch means nothing changed, so the key is left out.
            JsonValue inner = diff(old, value);
            if (!inner.get_object()->empty()) out.set(key, std::move(inner));
        } else if (!(value == *old)) {
            // Scalars and arrays are replaced whole, because a merge patch cannot address a single
            // array element.
            out.set(key, value);
        }
    }
    // The loop above sees only keys still present in `after`, so removals need this second pass
    // over the old members. In a merge patch null means delete; leaving the key out would keep the
    // stale value on the client.
    for (auto& [key, value] : *b) {
        (void)value;
        if (!a->find(key)) out.set(key, JsonValue());
    }
    return patch;
}

// Two separate script hosts joined only by encoded bytes and a channel, so no script state can
// leak from server to client. `channel` must stay declared before `incoming`, which is initialised
// from its sender.
struct RemotePath {
    ScriptRuntime server = std::move(*create_runtime_with_catalog());
    ScriptRuntime client = std::move(*create_runtime_with_catalog());
    std::pair<Sender<JsonValue>, Receiver<JsonValue>> channel = make_channel<JsonValue>();
    WorldIncoming incoming{channel.first};
    std::optional<JsonValue> sent;  // the last view the server diffed against
    int frames = 0;

    JsonValue call(ScriptRuntime& host, std::string_view module, std::string_view fn, std::vector<JsonValue> args) {
        auto r = host.call_module_function(module, fn, args);
        EXPECT_TRUE(r) << module << "." << fn << ": " << (r ? "" : r.error().text);
        return r ? std::move(*r) : JsonValue();
    }

    // Both hosts load the same map. The players start at x 3 and x 21, far enough apart for the
    // camera's x to tell whose view is shown.
    RemotePath() {
        JsonValue map = fixture("fixtures/presentation/tiny_map.json");
        call(server, "core.realm_host", "create", {JsonValue(JsonObject{{"map", map}, {"seed", JsonValue(1)}})});
        call(server, "core.realm_host", "join",
             {JsonValue("1"), json(R"({"name":"Ana","experience":100000,"mana":400,"position":{"x":3,"y":3,"z":7}})")});
        call(server, "core.realm_host", "join",
             {JsonValue("2"), json(R"({"name":"Bia","position":{"x":21,"y":13,"z":7}})")});
        call(client, "view.client", "loadRemote",
             {JsonValue(JsonObject{{"catalog", fixture("fixtures/assets/atlas.json")}, {"map", map}})});
    }

    // One server tick for Ana, through the wire, into receive; answers receive's result.
    JsonValue tick() {
        JsonValue views = call(server, "core.realm_host", "tick", {JsonValue(50)});
        const JsonValue* view = views.find("1");
        EXPECT_TRUE(view);
        if (!view) return JsonValue();
        // The diff has to be taken before `sent` is overwritten, or each delta would compare the
        // view with itself and lose its changes.
        JsonValue delta = diff(sent ? &*sent : nullptr, *view);
        sent = *view;
        // The second argument of state_frame alternates 0, 1, 0, 1 over the ticks, so consecutive
        // frames use both values.
        protocol::Bytes bytes = testing::server_frame(protocol::StateMessage{testing::state_frame(delta, frames++ % 2)});
        auto closed = incoming.on_bytes(bytes, std::chrono::steady_clock::now());
        EXPECT_FALSE(closed) << *closed;
        JsonValue answer;
        // Empties the channel without blocking and skips other events. With several states the
        // last answer wins; with none the answer stays null and expect_valid fails on it.
        while (auto e = channel.second.try_recv()) {
            const JsonValue* kind = e->find("event");
            if (!kind || !kind->get_string() || *kind->get_string() != "state") continue;
            answer = call(client, "view.client", "receive", {*e->find("state")});
        }
        return answer;
    }

    JsonValue camera() { return call(client, "view.client", "camera", {}); }
};

// The world frame receive answered, as the loop decodes and checks it.
void expect_valid(const JsonValue& world) {
    // These assertions return from this helper only, so the calling test carries on after a
    // failure.
    ASSERT_TRUE(world.is_object());
    auto frame = frame_from_json(world);
    ASSERT_TRUE(frame) << frame.error().text;
    auto ok = validate_frame(*frame);
    EXPECT_TRUE(ok) << ok.error().text;
    EXPECT_GT(frame->commands.size(), 0u);
}

// A missing or non-numeric member gives -1, which none of the expected values equals.
double number(const JsonValue& v, std::string_view key) {
    const JsonValue* n = v.find(key);
    return n ? n->get_number().value_or(-1.0) : -1.0;
}

TEST(RemotePath, StatesThroughTheWireArePresented) {
    RemotePath path;
    for (int i = 0; i < 5; ++i) expect_valid(path.tick());
    JsonValue snap = path.call(path.client, "view.client", "snapshot", {});
    // Five ticks of 50 ms each.
    EXPECT_EQ(number(snap, "clockMs"), 250.0);
    EXPECT_TRUE(snap.find("inventory")) << "inventory kept across deltas that omit it";
}

TEST(RemotePath, ScryNullEndsTheRemoteView) {
    RemotePath path;
    expect_valid(path.tick());
    EXPECT_EQ(number(path.camera(), "x"), 3.0);
    // The command is only queued up to the next tick as far as the client can tell: the view it
    // changes is sent by the tick below.
    path.call(path.server, "core.realm_host", "command",
              {JsonValue("1"), json(R"({"type":"cast","spell":"exiva_visio","targetName":"Bia"})")});
    expect_valid(path.tick());
    EXPECT_EQ(number(path.camera(), "x"), 21.0) << "the camera on Bia";
    bool ended = false;
    // At most 80 ticks of 50 ms, 4000 ms of game time, so a scry that never ends fails the test
    // instead of hanging it.
    for (int i = 0; i < 80 && !ended; ++i) {
        expect_valid(path.tick());
        // This reads the server's full view, not the patch. Whether the realm drops the member or
        // sets it to null, diff sends null for it.
        const JsonValue* scry = path.sent->find("scry");
        ended = !scry || scry->is_null();
    }
    ASSERT_TRUE(ended) << "the realm ended the scry";
    EXPECT_FALSE(path.incoming.state().value.find("scry")) << "the null removed it from the merged state";
    EXPECT_EQ(number(path.camera(), "x"), 3.0) << "back to the own view";
}

}  // namespace
}  // namespace tarnwick::test
