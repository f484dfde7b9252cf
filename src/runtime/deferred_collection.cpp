#include "runtime/deferred_collection.hpp"

// Lua is built as C++ here: include its C headers directly, not lua.hpp.
#include <lua.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Between-call collection steps in work units of 2^stepsize bytes: small enough that a slice
// ends close to its budget (a step of the sweep frees up to 1,600 objects).
constexpr int kSliceStepSize = 8;
// While collection waits for the slices, a heap past twice its next cycle's start (and past
// this floor) is running away: the call then gets the automatic collector back.
constexpr std::size_t kRunawayFloor = std::size_t{64} << 20;
// A slice that has fallen behind takes at least one step for every this many bytes the calls
// allocated since the last slice: a 32nd of the automatic collector's speed at the same pacing,
// which ends a cycle well before the calls have allocated what is live again.
constexpr std::uint64_t kBytesPerStep = std::uint64_t{32} << kSliceStepSize;

DeferredCollection*& owner(lua_State* L) { return *static_cast<DeferredCollection**>(lua_getextraspace(L)); }

void set_pacing(lua_State* L, CollectorPacing pacing, int stepsize) {
    lua_gc(L, LUA_GCINC, pacing.pause, pacing.stepmul, stepsize);
}

// Runs at the state's next instruction after the heap ran away, where the collector may
// start again.
void resume(lua_State* L, lua_Debug*) {
    lua_sethook(L, nullptr, 0, 0);
    const CollectorPacing own = owner(L)->pacing();
    set_pacing(L, own, own.stepsize);
    lua_gc(L, LUA_GCRESTART);
}

std::size_t heap_bytes(lua_State* L) {
    return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT)) * 1024 + static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB));
}

}  // namespace

void DeferredCollection::attach(lua_State* L, CollectorPacing pacing) {
    L_ = L;
    owner(L) = this;
    pace(pacing);
}

void DeferredCollection::pace(CollectorPacing pacing) {
    pacing_ = pacing;
    set_pacing(L_, pacing_, deferred_ && !hooked_ ? kSliceStepSize : pacing_.stepsize);
}

void DeferredCollection::defer() {
    if (deferred_) return;
    deferred_ = true;
    in_cycle_ = false;
    resume_at_ = 0;
    set_pacing(L_, pacing_, kSliceStepSize);
    lua_gc(L_, LUA_GCSTOP);
    watch_runaway();
}

void DeferredCollection::hand_back() {
    hooked_ = true;
    lua_sethook(L_, resume, LUA_MASKCOUNT, 1);
}

// The collector held again after a runaway call, in the slices' steps.
void DeferredCollection::hold() {
    lua_sethook(L_, nullptr, 0, 0);
    set_pacing(L_, pacing_, kSliceStepSize);
    lua_gc(L_, LUA_GCSTOP);
    hooked_ = false;
}

bool DeferredCollection::collect(std::chrono::nanoseconds budget) {
    if (!deferred_) return false;
    if (hooked_) hold();
    if (!in_cycle_) {
        if (heap_bytes(L_) < resume_at_) return false;
        in_cycle_ = true;
        cycle_from_ = heap_bytes(L_);
        paid_to_ = tally_.bytes;
    }
    // While the heap stays within half again of where the cycle began, the time given is
    // enough; past that, however short the time, the slice keeps pace with what the calls
    // allocated since the last one, and time over that is credit for the next.
    if (heap_bytes(L_) <= cycle_from_ + cycle_from_ / 2) paid_to_ = tally_.bytes;
    const std::uint64_t due = (tally_.bytes - paid_to_) / kBytesPerStep;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::uint64_t steps = 0;
    collecting_ = true;
    bool ended = false;
    do {
        // A basic step works while the collector is stopped.
        ended = lua_gc(L_, LUA_GCSTEP, 0) != 0;
        ++steps;
    } while (!ended && (steps < due || std::chrono::steady_clock::now() < deadline || tally_.live > runaway_));
    collecting_ = false;
    paid_to_ = std::min(tally_.bytes, paid_to_ + steps * kBytesPerStep);
    if (ended) {
        in_cycle_ = false;
        end_cycle();
        watch_runaway();
    }
    return ended;
}

// After a cycle: the next one begins when the heap reaches `pause` percent of what survived
// it, as the automatic collector has it (the heap less what was allocated during the sweep,
// which survives it unexamined). Without a sweep seen, all of the heap counts as live.
void DeferredCollection::end_cycle() {
    const std::size_t heap = heap_bytes(L_);
    const std::size_t since = sweep_from_ ? static_cast<std::size_t>(tally_.bytes - *sweep_from_) : 0;
    const std::size_t live = heap - std::min(heap, since);
    resume_at_ = live / 100 * static_cast<std::size_t>(pacing_.pause);
    sweep_from_.reset();
}

void DeferredCollection::watch_runaway() { runaway_ = std::max(2 * resume_at_, kRunawayFloor); }

}  // namespace tarnwick
