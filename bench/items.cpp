// Item rules measured inside the real script host: 10,000 monster loot rolls over the eight
// kinds, 1,000 adds into an eight-tab inventory (with the 100-add run timed beside it for the
// scaling ratio), and two workbench operations on a four-line rare steel helmet.
// Fixtures are built by a driver chunk outside the timed loops.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/script_bench.hpp"

using namespace tarnwick;

namespace {

// Drives item rules through Lua functions picked by name: the benchmarks call run() with a name,
// time that call with steady_clock and turn the summed seconds into per-operation counters. One
// driver serves them all, so the random generators, the source items and the prepared batches live
// on from call to call. An add function reads the batch that the prepare function of the same
// count stored, so prepare has to run first. The bound_ counters are only printed beside the
// results; nothing in this code compares the two.
constexpr const char* kDriver = R"lua(
local util = require("core.util")
local loot = require("core.loot")
local inventory = require("core.inventory")
local crafting = require("core.crafting")
local monsters = require("core.monsters")
local progression = require("core.progression")
local M = {}

local kinds = util.keys(loot.TABLES)
local lootFactory = loot.createFactory(progression.createRandom(1))
function M.loot()
  local n = 0
  for i = 1, 10000 do
    local kind = kinds[(i - 1) % #kinds + 1]
    n = n + #lootFactory.monster(kind, monsters.STATS[kind].tier.max, { goldFind = 20, magicFind = 30 })
  end
  return n
end

-- 200 equipment items and 800 gold or orb stacks of 1..30, made once; each run adds copies.
local source = {}
do
  local f = loot.createFactory(progression.createRandom(2))
  local r = progression.createRandom(3)
  local stackBases = { "gold", "orb_caos", "orb_despertar", "orb_eco" }
  for i = 1, 1000 do
    if i % 5 == 0 then
      source[i] = f.randomEquipment(20, 2)
    else
      source[i] = f.create(stackBases[r.uniform(1, #stackBases)], 1, "normal", r.uniform(1, 30))
    end
  end
end
local batches = {}
local function prepareAdds(count)
  local list = {}
  for i = 1, count do list[i] = util.copy(source[i]) end
  batches[count] = { inv = inventory.create({ tabs = 8 }), list = list }
end
function M.prepare100() prepareAdds(100) end
function M.prepare1000() prepareAdds(1000) end
local function add(count)
  local b = batches[count]
  for i = 1, count do inventory.add(b.inv, b.list[i]) end
end
function M.add100() add(100) end
function M.add1000() add(1000) end

local helmet = {
  uid = 9, base = "steel_helmet", name = "Presa do Corvo", rarity = "rare", itemLevel = 70,
  mods = {
    { id = "life", stat = "maxHealth", value = 100, kind = "prefix", tier = 6 },
    { id = "armor", stat = "armor", value = 15, kind = "prefix", tier = 6 },
    { id = "regen", stat = "healthRegen", value = 10, kind = "suffix", tier = 6 },
    { id = "goldFind", stat = "goldFind", value = 80, kind = "suffix", tier = 6 },
  },
}
local craftRandom = progression.createRandom(4)
function M.renovacao()
  local r = crafting.apply(helmet, "renovacao", {}, craftRandom)
  if not r.ok then error(r.reason) end
end
function M.caos()
  local r = crafting.apply(helmet, "caos", {}, craftRandom)
  if not r.ok then error(r.reason) end
end
return M
)lua";

void run(const char* name) {
    // Built on the first call and then reused, so a batch stored by one call is still there for
    // the next.
    static bench::LuaDriver driver(kDriver, "items_bench");
    driver.run(name);
}

using Clock = std::chrono::steady_clock;

// The earlier point goes first; swapped arguments give a negative time.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_LootDrops10k(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        run("loot");
        total += seconds(a, Clock::now());
    }
    // The 10000 has to match the loop count in M.loot. It counts calls to the monster factory, not
    // items returned: 2 s over 10 iterations is 2e6 / 100000 = 20 us per drop.
    state.counters["us_per_drop"] = total * 1e6 / (10000.0 * static_cast<double>(state.iterations()));
    state.counters["bound_us_per_drop"] = 50;
}
BENCHMARK(BM_LootDrops10k)->Unit(benchmark::kMillisecond);

// Each iteration adds fresh copies into a fresh inventory; only the adds are timed.
void BM_InventoryAdd1000(benchmark::State& state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        // Copying the items and creating the inventories stays out of the reported time.
        state.PauseTiming();
        run("prepare100");
        run("prepare1000");
        state.ResumeTiming();
        auto a = Clock::now();
        run("add1000");
        auto b = Clock::now();
        // The 100-add run is kept out of the benchmark's own time, which therefore covers add1000
        // alone; the c and d clock points still measure it for the ratio.
        state.PauseTiming();
        auto c = Clock::now();
        run("add100");
        auto d = Clock::now();
        // The timer has to be running again here, because the next pass begins by pausing it.
        state.ResumeTiming();
        large += seconds(a, b);
        small += seconds(c, d);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_add1000"] = large * 1e3 / n;
    state.counters["bound_ms_add1000"] = 25;
    // Both sums cover the same iterations, so no division by n is needed. Adds of constant cost
    // give about 10, for example 0.020 s / 0.002 s, and the bound of 12 leaves some room for
    // growth.
    state.counters["ratio_1000_to_100"] = small > 0 ? large / small : 0;
    state.counters["bound_ratio"] = 12;
}
BENCHMARK(BM_InventoryAdd1000)->Unit(benchmark::kMillisecond);

void BM_CraftingApply(benchmark::State& state) {
    // The argument selects the operation: 0 runs renovacao, and 1, the other registered value,
    // runs caos.
    const char* name = state.range(0) == 0 ? "renovacao" : "caos";
    state.SetLabel(name);
    double total = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        run(name);
        total += seconds(a, Clock::now());
    }
    state.counters["us_per_apply"] = total * 1e6 / static_cast<double>(state.iterations());
    state.counters["bound_us_per_apply"] = 100;
}
BENCHMARK(BM_CraftingApply)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
