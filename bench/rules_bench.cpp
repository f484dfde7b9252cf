// The pure combat and social rules measured inside the real script host: chat parsing of
// mixed messages, one boss tick against realms of 200 and 400 players, the radius-3 fire
// circle's tiles, and an explosion resolved over 50 victims. Fixtures are built once by a
// driver chunk; each iteration calls one of its functions.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/script_bench.hpp"

using namespace tarnwick;

namespace {

// Times Lua rule code by calling named functions of one driver chunk from C++ benchmark loops. The
// chunk builds its messages, boss realms, arena and victims as it loads and returns a table M,
// whose fields are the names passed to run(). The benchmarks share one driver, so the boss
// controllers and the explosion's caster keep their state from one call to the next. The
// surrounding realm is stubbed with a clock fixed at 0 and a uniform() that answers its lower
// limit, so neither time nor chance varies the work.
constexpr const char* kDriver = R"lua(
local chat = require("core.chat")
local boss = require("core.boss")
local spells = require("core.player_spells")
local monsterSpells = require("core.monster_spells")
local format = require("core.map.format")
local M = {}

-- 10,000 messages: plain, prefixed, private and linked, each 255 characters long.
local messages = {}
local body = string.rep("texto com acentuação ", 12)
for i = 1, 10000 do
  local kind = i % 4
  local text
  if kind == 0 then text = body
  elseif kind == 1 then text = "#y " .. body
  elseif kind == 2 then text = "*Ana* " .. body
  else text = "olha [[0]] e [[2]] " .. body end
  local cut = {}
  for _, c in utf8.codes(text) do
    if #cut == 255 then break end
    cut[#cut + 1] = utf8.char(c)
  end
  messages[i] = { text = table.concat(cut), items = { { tab = 1, slot = 1 }, { tab = 1, slot = 2 }, { equip = "weapon" } } }
end
function M.chat()
  local accepted = 0
  for i = 1, #messages do
    if chat.parse(messages[i]) then accepted = accepted + 1 end
  end
  return accepted
end

local function bossRealm(count)
  local home = { x = 100, y = 100, z = 8 }
  local players, at = {}, {}
  for i = 1, count do
    local P = { id = "p" .. i, entity = { x = 200 + (i * 37) % 400, y = 200 + (i * 53) % 400, z = 7 + i % 2, health = 100 } }
    -- the plate players joined last, so the idle check walks every other player first
    if i == count - 1 then P.entity.x, P.entity.y, P.entity.z = 96, 100, 8 end
    if i == count then P.entity.x, P.entity.y, P.entity.z = 104, 100, 8 end
    players[i] = P
    local e = P.entity
    at[e.x .. "," .. e.y .. "," .. e.z] = P
  end
  local env = {
    clock = function() return 0 end,
    homeOf = function() return home end,
    playerAt = function(x, y, z) return at[x .. "," .. y .. "," .. z] end,
    players = function() return players end,
    online = function() return true end,
    emit = function() end, fx = function() end, log = function() end,
    summon = function() end, dismiss = function() end,
    minionsOf = function() return {} end,
    teleportHome = function() return true end,
  }
  local king = { id = "creature-1", kind = "rat_king", x = 100, y = 100, z = 8, health = 1500, maxHealth = 1500 }
  local ctl = boss.create(env)
  ctl.register(king)
  return function() ctl.update(king, 50) end
end
M.boss200 = bossRealm(200)
M.boss400 = bossRealm(400)

local tiles = {}
for y = 0, 20 do
  for x = 0, 20 do
    local t = { x = x, y = y, ground = "grass" }
    if x == 12 and y >= 9 and y <= 11 then t.items = { { wall = "stone" } } end
    tiles[#tiles + 1] = t
  end
end
local arena = format.worldFromMap({ format = "tarnwick.map", version = 2, floors = { { z = 7, tiles = tiles } } })
local circle = spells.get("exevo_gran_mas_flam")
local mage = { x = 10, y = 10, z = 7, dir = 2 }
function M.circle() return #spells.tiles(circle, mage, arena) end

-- A caster whose one spell is the explosion; 50 victims stand inside its area.
monsterSpells.BY_KIND.bench_caster = { "exevo_gran_mas_flam" }
local caster = { id = "creature-2", kind = "bench_caster", x = 50, y = 50, z = 7, health = 100 }
local victims = {}
for i = 1, 50 do
  victims[i] = { entity = { id = "v" .. i, x = 50 + (i % 5) - 2, y = 50 + (i // 5) % 5 - 2, z = 7, health = 1e9 } }
end
local random = { uniform = function(lo) return lo end }
local hurt = 0
local ctl = monsterSpells.create({
  random = random, targets = function() return victims end, say = function() end, fx = function() end,
  hurt = function() hurt = hurt + 1 end,
})
function M.explosionCast()
  ctl.clear(caster)
  ctl.update(caster, 6000)
end
function M.explosionResolve()
  ctl.update(caster, 1200)
  return hurt
end
return M
)lua";

// The static driver is set up on the first call and reused by every later one, whichever benchmark
// makes it. A name has to match a field of M, so a new benchmark needs its function in the chunk
// first.
void run(const char* name) {
    static bench::LuaDriver driver(kDriver, "rules_bench");
    driver.run(name);
}

// The four message kinds alternate by i % 4, 2,500 of each. The text is cut by code point, not by
// byte, so an accented letter counts once: the plain body is 21 x 12 = 252 long and stays whole,
// while the "*Ana* " form would be 258 and is cut to 255.
void BM_ChatParse10k(benchmark::State& state) {
    for (auto _ : state) run("chat");
    // Written by hand, so it has to follow the loop limit in the driver.
    state.counters["messages"] = 10000;
}
BENCHMARK(BM_ChatParse10k)->Unit(benchmark::kMillisecond);

// The two plate players stand four tiles west and east of the king at (100, 100, 8). Everyone else
// is spread over x and y from 200 to 599, far from him, so they add to the player list without
// joining the fight.
void BM_BossUpdate(benchmark::State& state) {
    // Any argument other than 200 selects the 400-player realm, so a third size needs its own
    // function in M and its own case here.
    const char* name = state.range(0) == 200 ? "boss200" : "boss400";
    for (auto _ : state) run(name);
    state.counters["players"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BossUpdate)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);

// Both realm sizes timed in the same run; the counter is the 400-player tick over the
// 200-player one.
void BM_BossUpdateScaling(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    // Seconds summed over all iterations, so the ratio below weighs the whole run and not just its
    // last pass.
    double small = 0, large = 0;
    for (auto _ : state) {
        auto a = clock::now();
        // 200 calls between clock reads make the cost of reading the clock negligible.
        for (int i = 0; i < 200; ++i) run("boss200");
        auto b = clock::now();
        for (int i = 0; i < 200; ++i) run("boss400");
        auto c = clock::now();
        small += std::chrono::duration<double>(b - a).count();
        large += std::chrono::duration<double>(c - b).count();
    }
    // A tick that grows in step with the player count gives about 2, and one that ignores the
    // count gives about 1. The cost of the call itself is in both sums and pulls the ratio toward
    // 1.
    state.counters["ratio_400_to_200"] = small > 0 ? large / small : 0;
}
BENCHMARK(BM_BossUpdateScaling)->Unit(benchmark::kMillisecond);

// The mage stands at (10, 10) on a 21 x 21 grass floor with stone walls at x = 12, y = 9 to 11, so
// the circle meets an obstacle two tiles to the east.
void BM_CircleTiles(benchmark::State& state) {
    for (auto _ : state) run("circle");
}
BENCHMARK(BM_CircleTiles)->Unit(benchmark::kMicrosecond);

// The victims fill the 5 x 5 square centred on the caster, two to a tile: numbers 12 and 37 both
// land on (50, 50). The hurt stub only counts, so no victim loses health and each iteration
// resolves over the same 50.
void BM_ExplosionOver50(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Has to come before the resolve in each iteration: it clears the caster and updates it by
        // 6000, and the timed update of 1200 carries on from there. Pausing keeps this part out of
        // the reported time.
        run("explosionCast");
        state.ResumeTiming();
        run("explosionResolve");
    }
    state.counters["victims"] = 50;
}
BENCHMARK(BM_ExplosionOver50)->Unit(benchmark::kMicrosecond);

}  // namespace
