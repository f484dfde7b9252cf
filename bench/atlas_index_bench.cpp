// The atlas index on its way to the scripts, and sprite lookups over it in one script call.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "json.hpp"
#include "runtime/embedded.hpp"
#include "runtime/script_host.hpp"

namespace {

using namespace tarnwick;

// Every sprite of every item resolved to its texture coordinates through view.sprite_uv, in
// one call; the count of lookups comes back.
constexpr const char* kLookup = R"lua(
local sprite_uv = require("view.sprite_uv")
local M = {}
local index
function M.keep(boot) index = boot.catalog return 0 end
function M.sink(_) return 0 end
function M.lookupAll(rounds)
  local spriteUV, n, sum = sprite_uv.spriteUV, 0, 0
  for _ = 1, rounds do
    for _, item in pairs(index.items) do
      local list = item.sprites
      for i = 1, #list do
        local uv = spriteUV(index, list[i])
        if uv then
          sum = sum + uv[1] + uv[8]
          n = n + 1
        end
      end
    end
  end
  return { lookups = n, sum = sum }
end
return M
)lua";

// The runtime and the parsed index, built once and shared by both benchmarks. The index sits under
// a catalog key, since the script's keep reads boot.catalog.
struct Fixture {
    ScriptRuntime rt;
    JsonValue boot;
};

Fixture& fixture() {
    static Fixture f = [] {
        auto rt = create_runtime_with_catalog();
        auto index = protocol::parse_json(embedded_data_atlas_index());
        // Registration comes last in this test because it needs a live runtime, and the index is
        // dereferenced only after both results have been checked.
        if (!rt || !index || !rt->register_module("bench.atlas", kLookup)) std::abort();
        JsonValue boot(JsonObject{{"catalog", std::move(*index)}});
        // keep stores the index in a local of the module, so lookupAll later works on a table
        // already inside the script and its time holds no transfer of the index.
        if (!rt->call_module_function("bench.atlas", "keep", std::span(&boot, 1))) std::abort();
        return Fixture{std::move(*rt), std::move(boot)};
    }();
    return f;
}

void BM_IndexToScript(benchmark::State& state) {
    Fixture& f = fixture();
    // sink ignores its argument and returns 0, which leaves the cost of handing the whole index
    // over plus one small call.
    for (auto _ : state) benchmark::DoNotOptimize(f.rt.call_module_function("bench.atlas", "sink", std::span(&f.boot, 1)));
}
BENCHMARK(BM_IndexToScript)->Unit(benchmark::kMillisecond);

void BM_AtlasLookup(benchmark::State& state) {
    Fixture& f = fixture();
    // Twenty passes over the items per call, so the fixed cost of the call and of its small result
    // table is spread over many lookups.
    const JsonValue rounds(20);
    double lookups = 0;
    for (auto _ : state) {
        auto r = f.rt.call_module_function("bench.atlas", "lookupAll", std::span(&rounds, 1));
        if (!r) state.SkipWithError(r.error().text.c_str());
        else lookups += static_cast<double>(*r->find("lookups")->get_uint64());
    }
    // Rate and invert together give time per lookup: 1,000,000 lookups in 0.5 s are 2,000,000 a
    // second, inverted 500 ns each. Sprites without coordinates are not in the count.
    state.counters["lookups"] = benchmark::Counter(lookups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AtlasLookup)->Unit(benchmark::kMillisecond);

}  // namespace
