// Collection deferred to the slices between frames: calls leave garbage to the slices, the
// slices keep the heap bounded, a call that runs away gets the collector back at its own pacing,
// running out of memory stays an error, and the loop shortens the slice after a slow step.
#include <gtest/gtest.h>
#include <lua.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "runtime/script_host.hpp"
#include "runtime/script_state.hpp"

namespace tarnwick {
namespace {

constexpr const char* kChurn = R"lua(-- t/churn.lua: test module
local M = {}
local kept = {}
-- Roughly `kb` KB of short-lived tables; `keep` of them stay reachable.
function M.churn(kb, keep)
  local n = math.floor(kb * 1024 / 80)
  for i = 1, n do
    local t = { i, i + 1 }
    if i <= (keep or 0) then kept[#kept + 1] = t end
  end
  return n
end
function M.hoard(kb)
  for i = 1, math.floor(kb * 1024 / 80) do kept[#kept + 1] = { i, i + 1 } end
  return #kept
end
function M.forget() kept = {} end
return M
)lua";

constexpr auto kSlice = std::chrono::milliseconds(1);

// Counts what the state holds, the most it ever held, and refuses past `limit`.
struct Tracker {
    std::size_t used = 0, peak = 0, limit = SIZE_MAX;
};

void* tracking_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
    auto* t = static_cast<Tracker*>(ud);
    const std::size_t old_bytes = ptr ? old_size : 0;
    if (new_size == 0) {
        std::free(ptr);
        t->used -= old_bytes;
        return nullptr;
    }
    if (new_size > old_bytes && t->used - old_bytes + new_size > t->limit) return nullptr;
    void* p = std::realloc(ptr, new_size);
    if (p) {
        t->used = t->used - old_bytes + new_size;
        t->peak = std::max(t->peak, t->used);
    }
    return p;
}

ScriptRuntime churn_runtime(ScriptAllocator alloc = {}) {
    std::vector<EmbeddedFile> mods(embedded_modules().begin(), embedded_modules().end());
    mods.push_back({"t.churn", kChurn, std::char_traits<char>::length(kChurn)});
    auto rt = create_runtime(JsonValue(JsonObject{}), mods, alloc);
    if (!rt) ADD_FAILURE() << rt.error().text;
    return std::move(*rt);
}

std::expected<JsonValue, Error> call(ScriptRuntime& rt, const char* fn, std::vector<JsonValue> args) {
    return rt.call_module_function("t.churn", fn, args);
}

double heap_mb(const ScriptRuntime& rt) { return static_cast<double>(script_memory(rt).heap_bytes) / (1 << 20); }

TEST(DeferredCollection, CallsLeaveTheirGarbageToTheSlices) {
    auto rt = churn_runtime();
    rt.defer_collection();
    const double start = heap_mb(rt);
    // 40 MB of garbage over 80 calls, nothing collected inside them.
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(call(rt, "churn", {JsonValue(512)}));
    EXPECT_GT(heap_mb(rt), start + 30);
    // Slices bring it back down, and keep it down while the calls go on. Each is given far
    // more time than a cycle over this heap takes, so it ends the cycle it works on however
    // slowly the machine runs it.
    int cycles = 0;
    double most = 0;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(call(rt, "churn", {JsonValue(512)}));
        if (rt.collect_between_calls(std::chrono::hours(1))) ++cycles;
        if (i >= 300) most = std::max(most, heap_mb(rt));
    }
    EXPECT_GE(cycles, 2);
    EXPECT_LT(most, start + 40) << "start " << start;
}

// Slices given no time at all: what the calls allocate between them still sets their work,
// so the heap stays within a small multiple of what is live however much each call makes.
TEST(DeferredCollection, SlicesKeepPaceWithWhatTheCallsAllocate) {
    struct Case {
        int live_kb, garbage_kb;  // what stays reachable; what each call makes between slices
    };
    const Case cases[] = {{8 * 1024, 256}, {8 * 1024, 2048}};
    for (const Case& c : cases) {
        auto rt = churn_runtime();
        rt.defer_collection();
        ASSERT_TRUE(call(rt, "hoard", {JsonValue(c.live_kb)}));
        full_collection(rt);
        const double live = heap_mb(rt);
        double most = 0;
        for (int i = 0; i < 128 * 1024 / c.garbage_kb; ++i) {
            ASSERT_TRUE(call(rt, "churn", {JsonValue(c.garbage_kb)}));
            rt.collect_between_calls(std::chrono::nanoseconds(0));
            most = std::max(most, heap_mb(rt));
        }
        EXPECT_LT(most, 4 * live) << c.live_kb << " KB live, " << c.garbage_kb << " KB a call";
    }
}

TEST(DeferredCollection, ASliceWaitsUntilTheHeapHasGrown) {
    auto rt = churn_runtime();
    rt.defer_collection();
    ASSERT_TRUE(call(rt, "churn", {JsonValue(4096)}));
    // The first cycle runs to its end over as many slices as it needs.
    int slices = 0;
    while (!rt.collect_between_calls(kSlice)) ASSERT_LT(++slices, 10000);
    // Right after it, with little new garbage, a slice does nothing and ends no cycle.
    ASSERT_TRUE(call(rt, "churn", {JsonValue(16)}));
    const std::uint64_t before = script_memory(rt).allocated_bytes;
    EXPECT_FALSE(rt.collect_between_calls(kSlice));
    EXPECT_EQ(script_memory(rt).allocated_bytes, before);
}

TEST(DeferredCollection, ACallThatRunsAwayGetsTheCollectorBack) {
    Tracker tracker;
    auto rt = churn_runtime({tracking_alloc, &tracker});
    rt.defer_collection();
    // 400 MB of garbage inside one call: the heap stays within a fraction of it.
    ASSERT_TRUE(call(rt, "churn", {JsonValue(400 * 1024)}));
    EXPECT_LT(tracker.peak, std::size_t{128} << 20) << tracker.peak;
    // The next calls leave their garbage to the slices again.
    rt.collect_between_calls(kSlice);
    const double before = heap_mb(rt);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(call(rt, "churn", {JsonValue(512)}));
    EXPECT_GT(heap_mb(rt), before + 5);
}

// The basic steps (one step of the pacing set) that a whole cycle takes, once the cycle under
// way has ended.
int steps_per_cycle(const ScriptRuntime& rt) {
    lua_State* L = script_state(rt);
    for (int i = 0; lua_gc(L, LUA_GCSTEP, 0) == 0; ++i) {
        if (i > 1000000) return -1;
    }
    int steps = 1;
    while (lua_gc(L, LUA_GCSTEP, 0) == 0) {
        if (++steps > 1000000) return -1;
    }
    return steps;
}

TEST(DeferredCollection, ARunawayCallGetsTheCollectorsOwnStepsAndTheSlicesTheirsAfterwards) {
    // 200,000 live tables, so that a cycle takes many steps of any size.
    auto own = churn_runtime();
    ASSERT_TRUE(call(own, "hoard", {JsonValue(16 * 1024)}));
    const int own_steps = steps_per_cycle(own);
    ASSERT_GE(own_steps, 8);

    auto rt = churn_runtime();
    rt.defer_collection();
    ASSERT_TRUE(call(rt, "hoard", {JsonValue(16 * 1024)}));
    // Past the runaway mark (64 MB) about half-way through.
    ASSERT_TRUE(call(rt, "churn", {JsonValue(96 * 1024)}));
    // The same live heap: a cycle in the collector's own steps takes about as many.
    const int handed_back = steps_per_cycle(rt);
    EXPECT_GE(handed_back, own_steps / 2) << own_steps;
    EXPECT_LE(handed_back, own_steps * 2) << own_steps;
    // Held again, the collector takes the slices' much smaller steps.
    rt.collect_between_calls(kSlice);
    EXPECT_GT(steps_per_cycle(rt), own_steps * 8) << own_steps;
}

TEST(DeferredCollection, RunningOutOfMemoryIsStillAnError) {
    Tracker tracker;
    auto rt = churn_runtime({tracking_alloc, &tracker});
    rt.defer_collection();
    tracker.limit = tracker.used + (16u << 20);
    // Garbage past the limit: collected in an emergency, the call succeeds.
    ASSERT_TRUE(call(rt, "churn", {JsonValue(64 * 1024)}));
    // Live data past the limit: an error, and the host goes on.
    auto r = call(rt, "hoard", {JsonValue(64 * 1024)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "runtime error: not enough memory");
    ASSERT_TRUE(call(rt, "forget", {}));
    rt.collect_between_calls(kSlice);
    EXPECT_TRUE(call(rt, "churn", {JsonValue(1024)}));
}

TEST(CollectionPacer, ASlowStepGetsAShorterSliceAndTheUsualFollowsTheMachine) {
    using std::chrono::microseconds;
    struct Case {
        int repeat;
        microseconds step, slice;  // the slice after the last of `repeat` such steps
    };
    const Case cases[] = {
        {1, microseconds(4000), kCollectionSlice},     // the first step is the usual
        {20, microseconds(4000), kCollectionSlice},
        {1, microseconds(4500), microseconds(531)},    // 469 us over the usual, which moved 31 us
        {1, microseconds(20000), kCollectionSlice / 4},  // never under a quarter
        {1, microseconds(1000), kCollectionSlice},     // a fast step: the whole slice
        {300, microseconds(9000), kCollectionSlice},   // a slower machine: its steps are the usual
    };
    const auto us = [](auto d) { return std::chrono::duration<double, std::micro>(d).count(); };
    CollectionPacer pacer;
    for (const Case& c : cases) {
        std::chrono::nanoseconds slice{};
        for (int i = 0; i < c.repeat; ++i) slice = pacer.slice_after(c.step);
        EXPECT_NEAR(us(slice), us(c.slice), 2.0) << c.repeat << " x " << c.step.count() << " us";
    }
}

}  // namespace
}  // namespace tarnwick
