// The data boundary and script calls over a frame-like table of 5,000 commands, the frame
// path over the offline fight's mix of commands, and the JSON reader against nlohmann::json
// on the same document.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <cstdlib>
#include <string>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/frame_reader.hpp"
#include "runtime/script_host.hpp"
#include "runtime/script_state.hpp"

#include <lua.h>

namespace {

using namespace tarnwick;

// The tables live in locals of the module, so a benchmark can fetch the same one repeatedly
// without paying for its construction. build makes fresh uv and color tables for each command,
// while fight shares them between commands. The fight frame is built when the module loads and
// holds 314 sprites, 825 rects and 180 texts, 1,319 commands in all; the other two exist only
// after keep has run.
constexpr const char* kBenchModule = R"lua(
local util = require("core.util")
local M = {}
local kept, keptLight

local function build(n, light)
  local commands = util.array({})
  for i = 1, n do
    commands[i] = {
      kind = "sprite", x = (i % 60) * 16.5, y = (i // 60) * 16.25, w = 16, h = 16,
      uv = util.array({ 0.25, 0.5, 0.3125, 0.5, 0.25, 0.5625, 0.3125, 0.5625 }),
      color = util.array({ 255, 255, 255, 255 }),
    }
  end
  local frame = { width = 240, height = 176, commands = commands, title = "Tarnwick", mode = "game" }
  if light then
    local pixels = util.array({})
    for i = 1, 60 * 44 * 4 do pixels[i] = (i * 7) % 256 end
    frame.lightmap = { width = 60, height = 44, pixels = pixels }
  end
  return frame
end

-- The mix of the offline fight's frame: sprites carrying the scene's own fields, interface
-- rects and texts; colours and texture coordinates shared between commands, as the drawers
-- share them.
local function fight()
  local A = util.array
  local white, shade = A({ 255.0, 255.0, 255.0, 255 }), A({ 20, 24, 30, 200 })
  local uvs = {}
  for i = 1, 40 do
    local u = (i % 16) / 16
    uvs[i] = A({ u, 0.0, u + 0.015625, 0.0, u, 1 / 30, u + 0.015625, 1 / 30 })
  end
  local commands, ui = A({}), A({})
  for i = 1, 314 do
    commands[i] = {
      kind = "sprite", sprite = "td_world_floor_sand_b", role = i % 3 == 0 and "border" or "ground", floor = 7,
      x = (i % 15) * 16, y = (i // 15) * 16, w = 16, h = 16, uv = uvs[i % 40 + 1], color = white,
    }
  end
  for i = 1, 825 do
    ui[#ui + 1] = { kind = "rect", x = i % 480, y = i // 480 + 0.5, w = 2, h = 1, color = i % 2 == 0 and white or shade }
  end
  for i = 1, 180 do
    local t = { kind = "text", text = "Sword " .. i, x = i * 2, y = 100.5, scale = 2, color = white }
    if i % 3 ~= 0 then t.font = "ui" end
    if i % 8 == 0 then t.shadow = true end
    ui[#ui + 1] = t
  end
  return {
    width = 240, height = 176, commands = commands, overlay = A({}), title = "Tarnwick", mode = "game",
    ui = { width = 960, height = 704, commands = ui, backdrop = A({}) },
    layout = { uiScale = 2, world = { x = 0, y = 0, w = 960, h = 704, scale = 4, integer = true } },
    camera = { x = 45.0, y = 25.0, z = 7.0 },
  }
end

function M.build(n) build(n) return 0 end
function M.keep(n) kept = build(n) keptLight = build(n, true) return 0 end
function M.kept() return kept end
local keptFight = fight()
function M.keptFight() return keptFight end
function M.keptLight() return keptLight end
function M.sink(_) return 0 end
function M.noop(_) end
return M
)lua";

// Given to both build and keep, so the construction yardstick and the kept frames have the same
// size.
constexpr int kCommands = 5000;

// Built on first use and shared by every benchmark here, so they all see the same kept tables. A
// failed setup aborts, as no measurement could follow it.
ScriptRuntime& runtime() {
    static ScriptRuntime rt = [] {
        auto r = create_runtime_with_catalog();
        if (!r || !r->register_module("bench.frame", kBenchModule)) std::abort();
        std::vector<JsonValue> n{kCommands};
        // This must run before anything asks for kept or keptLight, which return nil until keep
        // has filled them.
        if (!r->call_module_function("bench.frame", "keep", n)) std::abort();
        return std::move(*r);
    }();
    return rt;
}

// Each call converts the kept table anew, so the benchmarks call it ahead of their timed loops.
JsonValue frame_value() {
    auto v = runtime().call_module_function("bench.frame", "kept", {});
    if (!v) std::abort();
    return *v;
}

// The script itself building the table: the yardstick for lua_to_json.
void BM_ScriptBuildsFrame(benchmark::State& state) {
    // The script's build drops its table and returns 0, so the time covers construction and a
    // small call, with no large result to convert on the way out.
    std::vector<JsonValue> n{kCommands};
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "build", n));
}
BENCHMARK(BM_ScriptBuildsFrame)->Unit(benchmark::kMillisecond);

void BM_LuaToJson(benchmark::State& state) {
    // kept returns a table that already exists, which leaves the conversion to JsonValue as the
    // main cost.
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "kept", {}));
}
BENCHMARK(BM_LuaToJson)->Unit(benchmark::kMillisecond);

void BM_JsonToLua(benchmark::State& state) {
    // Converted once before the loop. Only the way back into the script is timed, as sink does
    // nothing with the value and returns 0.
    std::vector<JsonValue> arg{frame_value()};
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "sink", arg));
}
BENCHMARK(BM_JsonToLua)->Unit(benchmark::kMillisecond);

void BM_NoopCall(benchmark::State& state) {
    // An empty object in and no value out: close to the fixed cost of a call, which the other call
    // benchmarks also contain.
    std::vector<JsonValue> arg{JsonValue::object()};
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "noop", arg));
}
BENCHMARK(BM_NoopCall)->Unit(benchmark::kMicrosecond);

// What call_app does with a returned table: read it into a Frame and validate it.
bool frame_path(const char* function) {
    // Reads the script's table without a JsonValue in between, which is the difference from
    // reference_frame_path.
    auto r = call_frame_function(runtime(), "bench.frame", function, {});
    if (!r) return false;
    // A successful call can still hold something other than a Frame. get_if then gives null, and
    // the test below stops before dereferencing it.
    const Frame* frame = std::get_if<Frame>(&*r);
    return frame && validate_frame(*frame);
}

// The same through the reference path: lua_to_json, frame_from_json, validate_frame.
bool reference_frame_path(const char* function) {
    // The whole table becomes a JsonValue first and a Frame second, so this path pays for an
    // intermediate tree that frame_path avoids.
    auto v = runtime().call_module_function("bench.frame", function, {});
    if (!v) return false;
    auto frame = frame_from_json(*v);
    return frame && validate_frame(*frame);
}

void BM_FramePath(benchmark::State& state) {
    for (auto _ : state) {
        if (!frame_path("kept")) state.SkipWithError("the direct reader declined");
    }
}
BENCHMARK(BM_FramePath)->Unit(benchmark::kMillisecond);

void BM_FramePathWithLight(benchmark::State& state) {
    for (auto _ : state) {
        // The same 5,000 commands plus a 60 x 44 light buffer of four numbers a pixel, 10,560
        // numbers more to read.
        if (!frame_path("keptLight")) state.SkipWithError("the direct reader declined");
    }
}
BENCHMARK(BM_FramePathWithLight)->Unit(benchmark::kMillisecond);

// The offline fight's mix of about 1,300 commands (sprites with the scene's own fields,
// interface rects and texts).
void BM_FramePathFight(benchmark::State& state) {
    for (auto _ : state) {
        if (!frame_path("keptFight")) state.SkipWithError("the direct reader declined");
    }
}
BENCHMARK(BM_FramePathFight)->Unit(benchmark::kMicrosecond);

void BM_ReferenceFramePath(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference_frame_path("kept"));
}
BENCHMARK(BM_ReferenceFramePath)->Unit(benchmark::kMillisecond);

// The floor: lua_next over every table of the kept frame, reading each value's type only.
void walk(lua_State* L, int idx, long& values) {
    // A nil key starts the traversal. idx has to be an absolute stack index: the key and value
    // pushed here would shift what a negative index refers to.
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        // Tables count as values too: a sprite command adds 7 at its own level (kind, x, y, w, h,
        // uv, color) before the walk goes down into uv and color.
        ++values;
        // The nested table is on top of the stack, so lua_gettop gives its absolute index for the
        // recursive call.
        if (lua_type(L, -1) == LUA_TTABLE) walk(L, lua_gettop(L), values);
        // Pops the value and leaves the key, which lua_next needs to find the next entry. At the
        // end lua_next removes the key itself, so the stack is back at its starting height.
        lua_pop(L, 1);
    }
}

// Runs the walk inside protected_call, so that the frame is read in place on the Lua stack and
// nothing is converted. The lambda captures nothing, and the counter reaches it through the user
// data pointer.
bool traverse() {
    long values = 0;
    auto r = protected_call(
        runtime(),
        [](lua_State* L, void* ud) {
            lua_getglobal(L, "require");
            lua_pushstring(L, "bench.frame");
            lua_call(L, 1, 1);
            // The module table is on top after require. Calling its kept function then leaves the
            // frame on top, where walk takes its index.
            lua_getfield(L, -1, "kept");
            lua_call(L, 0, 1);
            walk(L, lua_gettop(L), *static_cast<long*>(ud));
        },
        &values);
    // The count has no other use; this keeps the compiler from discarding the work behind it.
    benchmark::DoNotOptimize(values);
    return r.has_value();
}

void BM_Traverse(benchmark::State& state) {
    for (auto _ : state) {
        if (!traverse()) state.SkipWithError("the walk failed");
    }
}
BENCHMARK(BM_Traverse)->Unit(benchmark::kMillisecond);

// Parse + convert to JsonValue: simdjson (ours) against nlohmann doing the same.
JsonValue from_nlohmann(const nlohmann::json& j) {
    // Recurses through arrays and objects so that both readers end in the same kind of JsonValue
    // tree. Signed, unsigned and floating numbers keep separate cases, so large unsigned integers
    // do not pass through a signed type or a double.
    switch (j.type()) {
        case nlohmann::json::value_t::null: return JsonValue();
        case nlohmann::json::value_t::boolean: return JsonValue(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return JsonValue(j.get<long long>());
        case nlohmann::json::value_t::number_unsigned: return JsonValue(j.get<unsigned long long>());
        case nlohmann::json::value_t::number_float: return JsonValue(j.get<double>());
        // A reference to the stored string, which spares a temporary copy that would count against
        // nlohmann.
        case nlohmann::json::value_t::string: return JsonValue(j.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            JsonArray a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(from_nlohmann(e));
            return JsonValue(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            std::vector<JsonMember> m;
            m.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) m.push_back({it.key(), from_nlohmann(it.value())});
            // The members are handed over as one vector instead of being inserted singly.
            // nlohmann::json iterates its objects in key order, so they arrive sorted and not in
            // document order.
            return JsonValue(JsonObject::from_members(std::move(m)));
        }
        // Binary and discarded values end here; parsing JSON text with the default settings yields
        // neither.
        default: return JsonValue();
    }
}

const std::string& frame_text() {
    // Written once from the kept frame, so both readers parse identical bytes. Callers fetch the
    // text before their loops, which keeps the writing out of the timings.
    static const std::string text = protocol::write_json(frame_value());
    return text;
}


void BM_ParseFrame(benchmark::State& state) {
    const std::string& text = frame_text();
    for (auto _ : state) benchmark::DoNotOptimize(protocol::parse_json(text));
    // Total bytes over all iterations, from which the library reports throughput in bytes per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFrame)->Unit(benchmark::kMillisecond);

void BM_ParseFrameNlohmann(benchmark::State& state) {
    const std::string& text = frame_text();
    // Two steps are timed: nlohmann builds its own tree, then from_nlohmann turns it into a
    // JsonValue.
    for (auto _ : state) benchmark::DoNotOptimize(from_nlohmann(nlohmann::json::parse(text)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFrameNlohmann)->Unit(benchmark::kMillisecond);

// CPU time used by the calling thread alone, in seconds: 2 s and 500,000,000 ns give 2.5. Only
// differences between two readings mean anything here.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The goals as ratios measured side by side in one run, against the script building the
// table: lua_to_json (goal <= 0.4), the loop's frame path (<= 0.5; the reference path beside
// it for comparison), json_to_lua of the same
// value (<= 1.0), a bare walk of the table (the floor; the frame path within 2.5x of it);
// the light buffer's cost on the frame path (goal <= 0.1 ms); nlohmann against our reader
// (goal >= 3.0).
void BM_Ratios(benchmark::State& state) {
    // Arguments, the converted frame and the text are prepared before the loop, so none of the
    // sums includes them.
    std::vector<JsonValue> n{kCommands};
    std::vector<JsonValue> value{frame_value()};
    const std::string& text = frame_text();
    double build = 0, to_json = 0, path = 0, light = 0, reference = 0, to_lua = 0, walked = 0, ours = 0, theirs = 0;
    // The thread's CPU time: on a shared machine wall time also counts the waits for a core.
    auto time = [](auto&& f) {
        // Work done on another thread would not show up between these two readings.
        const double t0 = thread_seconds();
        f();
        return thread_seconds() - t0;
    };
    for (auto _ : state) {
        // All nine measurements run in turn within each iteration, so a change in the machine's
        // speed during the run falls on numerator and denominator alike.
        build += time([&] { benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "build", n)); });
        to_json += time([&] { benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "kept", {})); });
        path += time([&] { benchmark::DoNotOptimize(frame_path("kept")); });
        light += time([&] { benchmark::DoNotOptimize(frame_path("keptLight")); });
        reference += time([&] { benchmark::DoNotOptimize(reference_frame_path("kept")); });
        to_lua += time([&] { benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "sink", value)); });
        walked += time([&] { benchmark::DoNotOptimize(traverse()); });
        ours += time([&] { benchmark::DoNotOptimize(protocol::parse_json(text)); });
        theirs += time([&] { benchmark::DoNotOptimize(from_nlohmann(nlohmann::json::parse(text))); });
    }
    const double runs = static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their quotient needs no division by the count: 0.2 s
    // of conversion against 0.5 s of building gives 0.4, just on the goal.
    state.counters["lua_to_json_per_build"] = to_json / build;
    state.counters["frame_path_per_build"] = path / build;
    state.counters["reference_frame_path_per_build"] = reference / build;
    state.counters["json_to_lua_per_build"] = to_lua / build;
    state.counters["traverse_per_build"] = walked / build;
    state.counters["frame_path_per_traverse"] = path / walked;
    // The two frames differ only by the light buffer, so subtraction isolates its cost. This is an
    // absolute time and has to be divided by the runs: 0.52 s less 0.50 s over 200 runs is 0.1 ms.
    // Noise can push a small difference below zero.
    state.counters["light_buffer_ms"] = (light - path) / runs * 1e3;
    // Their time over ours, so unlike the ratios against build, a higher number is better here.
    state.counters["nlohmann_per_ours"] = theirs / ours;
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

}  // namespace
