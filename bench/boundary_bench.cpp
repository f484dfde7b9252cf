// The data boundary and script calls over a frame-like table of 5,000 commands, and the
// JSON reader against nlohmann::json on the same document.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

#include "json.hpp"
#include "runtime/script_host.hpp"

namespace {

using namespace tarnwick;

constexpr const char* kBenchModule = R"lua(
local util = require("core.util")
local M = {}
local kept

local function build(n)
  local commands = util.array({})
  for i = 1, n do
    commands[i] = {
      kind = "sprite", x = (i % 60) * 16.5, y = (i // 60) * 16.25, w = 16, h = 16,
      uv = util.array({ 0.25, 0.5, 0.3125, 0.5, 0.25, 0.5625, 0.3125, 0.5625 }),
      color = util.array({ 255, 255, 255, 255 }),
    }
  end
  return { width = 240, height = 176, commands = commands, title = "Tarnwick", mode = "game" }
end

function M.build(n) build(n) return 0 end
function M.keep(n) kept = build(n) return 0 end
function M.kept() return kept end
function M.sink(_) return 0 end
function M.noop(_) end
return M
)lua";

constexpr int kCommands = 5000;

ScriptRuntime& runtime() {
    static ScriptRuntime rt = [] {
        auto r = create_runtime_with_catalog();
        if (!r || !r->register_module("bench.frame", kBenchModule)) std::abort();
        std::vector<JsonValue> n{kCommands};
        if (!r->call_module_function("bench.frame", "keep", n)) std::abort();
        return std::move(*r);
    }();
    return rt;
}

JsonValue frame_value() {
    auto v = runtime().call_module_function("bench.frame", "kept", {});
    if (!v) std::abort();
    return *v;
}

// The script itself building the table: the yardstick for lua_to_json.
void BM_ScriptBuildsFrame(benchmark::State& state) {
    std::vector<JsonValue> n{kCommands};
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "build", n));
}
BENCHMARK(BM_ScriptBuildsFrame)->Unit(benchmark::kMillisecond);

void BM_LuaToJson(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "kept", {}));
}
BENCHMARK(BM_LuaToJson)->Unit(benchmark::kMillisecond);

void BM_JsonToLua(benchmark::State& state) {
    std::vector<JsonValue> arg{frame_value()};
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "sink", arg));
}
BENCHMARK(BM_JsonToLua)->Unit(benchmark::kMillisecond);

void BM_NoopCall(benchmark::State& state) {
    std::vector<JsonValue> arg{JsonValue::object()};
    for (auto _ : state) benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "noop", arg));
}
BENCHMARK(BM_NoopCall)->Unit(benchmark::kMicrosecond);

// Parse + convert to JsonValue: simdjson (ours) against nlohmann doing the same.
JsonValue from_nlohmann(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return JsonValue();
        case nlohmann::json::value_t::boolean: return JsonValue(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return JsonValue(j.get<long long>());
        case nlohmann::json::value_t::number_unsigned: return JsonValue(j.get<unsigned long long>());
        case nlohmann::json::value_t::number_float: return JsonValue(j.get<double>());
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
            return JsonValue(JsonObject::from_members(std::move(m)));
        }
        default: return JsonValue();
    }
}

const std::string& frame_text() {
    static const std::string text = protocol::write_json(frame_value());
    return text;
}


void BM_ParseFrame(benchmark::State& state) {
    const std::string& text = frame_text();
    for (auto _ : state) benchmark::DoNotOptimize(protocol::parse_json(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFrame)->Unit(benchmark::kMillisecond);

void BM_ParseFrameNlohmann(benchmark::State& state) {
    const std::string& text = frame_text();
    for (auto _ : state) benchmark::DoNotOptimize(from_nlohmann(nlohmann::json::parse(text)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFrameNlohmann)->Unit(benchmark::kMillisecond);

// The goals as ratios measured side by side in one run: lua_to_json against the script
// building the table (goal <= 1.0), nlohmann against our reader (goal >= 3.0).
void BM_Ratios(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<JsonValue> n{kCommands};
    const std::string& text = frame_text();
    double build = 0, to_json = 0, ours = 0, theirs = 0;
    auto time = [](auto&& f) {
        const auto t0 = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        build += time([&] { benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "build", n)); });
        to_json += time([&] { benchmark::DoNotOptimize(runtime().call_module_function("bench.frame", "kept", {})); });
        ours += time([&] { benchmark::DoNotOptimize(protocol::parse_json(text)); });
        theirs += time([&] { benchmark::DoNotOptimize(from_nlohmann(nlohmann::json::parse(text))); });
    }
    state.counters["lua_to_json_per_build"] = to_json / build;
    state.counters["nlohmann_per_ours"] = theirs / ours;
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

}  // namespace
