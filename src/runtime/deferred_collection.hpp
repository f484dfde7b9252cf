// The script state's garbage collection moved out of calls: once deferred, the collector is
// held inside calls and worked a slice at a time between them. A call whose heap runs away
// gets the collector back, at its own pacing, until the next slice holds it again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

struct lua_State;

namespace tarnwick {

// The incremental collector's parameters, as lua_gc(LUA_GCINC) takes them.
struct CollectorPacing {
    int pause = 200;     // a cycle starts when the heap reaches this percentage of its last live size
    int stepmul = 100;   // collection speed relative to allocation (Lua keeps it in steps of 4, at least 1)
    int stepsize = 13;   // log2 of the allocation between steps
};

// What the state's allocator has handed out; the allocator keeps it up to date.
struct HeapTally {
    std::uint64_t bytes = 0;   // new blocks in full, grown blocks by their growth
    std::uint64_t blocks = 0;  // blocks handed out or grown
    std::size_t live = 0;      // what the state holds now
};

class DeferredCollection {
public:
    explicit DeferredCollection(const HeapTally& tally) : tally_(tally) {}
    DeferredCollection(const DeferredCollection&) = delete;
    DeferredCollection& operator=(const DeferredCollection&) = delete;

    // The state whose collector this paces, once, before anything else; the collector then
    // runs on its own at `pacing`.
    void attach(lua_State* L, CollectorPacing pacing);
    // The collector's own pacing: what it runs at when it is not deferred or has been handed
    // back to a runaway call.
    void pace(CollectorPacing pacing);
    CollectorPacing pacing() const { return pacing_; }

    // From here on the collector does no work inside calls; `collect` does it between them.
    void defer();
    // Collects for about `budget`, nothing while the heap is below the size at which the next
    // cycle begins; once the cycle has let the heap grow by half, at least in step with what
    // the calls allocated since the last slice; while the heap is past the runaway mark the
    // slice goes on until it is back under it or the cycle ends. Answers whether a cycle ended.
    bool collect(std::chrono::nanoseconds budget);

    // The allocator's reports, after it has updated the tally: a block was freed; the heap grew.
    // Only the collector frees inside a slice, and while a runaway call has it back the first
    // free is taken for its sweep too: a free of the call's own, earlier, only makes the next
    // cycle come sooner.
    void freed() {
        if ((collecting_ || hooked_) && in_cycle_ && !sweep_from_) sweep_from_ = tally_.bytes;
    }
    void grew() {
        if (runaway_ != 0 && tally_.live > runaway_ && !hooked_ && !collecting_) hand_back();
    }

private:
    void hand_back();
    void hold();
    void end_cycle();
    void watch_runaway();

    const HeapTally& tally_;
    lua_State* L_ = nullptr;
    CollectorPacing pacing_;
    bool deferred_ = false;   // collection waits for `collect`
    bool in_cycle_ = false;   // a deferred cycle is under way
    bool collecting_ = false;  // inside a slice
    bool hooked_ = false;      // handed back to a runaway call (its hook may not have run yet)
    // The heap size below which slices wait, as the automatic collector waits between cycles.
    std::size_t resume_at_ = 0;
    // Above this live size a call gets the collector back; 0: not watched.
    std::size_t runaway_ = 0;
    std::size_t cycle_from_ = 0;  // the heap when the cycle began
    // The allocation count up to which the slices have kept pace with the calls.
    std::uint64_t paid_to_ = 0;
    // The allocation count when the cycle's sweep began: what was allocated since survives it.
    std::optional<std::uint64_t> sweep_from_;
};

}  // namespace tarnwick
