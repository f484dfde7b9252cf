// Server states from outside for view.client on tiny_map.json: the input is a header (byte 0:
// which deltas are received deferred, bit i for delta i; byte 1: bit 0 presses "light", the
// rest times 4 is the tick in ms) and up to eight state frames, each after its two-byte
// length. Each frame is decoded and merged as the connection does, and the merged copy goes
// through the data boundary into receive, then tick and "light". A script error, a broken
// receive answer or a frame that fails validate_frame aborts; a copy the boundary refuses is
// passed over, as the connection drops it.
#include <algorithm>
#include <cstdint>
#include <string>

#include "json.hpp"
#include "runtime/embedded.hpp"
#include "state.h"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kModule = "fuzz.remote_state";
constexpr int kMaxDeltas = 8;

constexpr const char* kDriver = R"lua(
local util = require("core.util")
local client = require("view.client")
local M = {}
local kept, frames

function M.keep(input) kept = input return true end

function M.reset()
  client.loadRemote({ catalog = kept.catalog, map = kept.map })
  return true
end

-- receive answers a frame, true when deferred, or false with the reason.
function M.step(input)
  frames = util.array({})
  local deferred = input.deferred == true
  local answer, reason = client.receive(input.state, deferred)
  if answer == false then
    if type(reason) ~= "string" or not reason:find("^Estado do mundo inválido: ") then
      error("refused without the reason: " .. tostring(reason))
    end
  elseif answer == true then
    if not deferred then error("an immediate receive answered true") end
  elseif deferred or type(answer) ~= "table" then
    error("receive answered " .. tostring(answer))
  else
    frames[#frames + 1] = answer
  end
  if client.ready() then
    local f = client.tick(input.tickMs)
    if type(f) ~= "table" then error("tick answered no frame") end
    frames[#frames + 1] = f
    if input.light then frames[#frames + 1] = client.command({ type = "light" }) end
    local c = client.camera()
    if not (util.finite(c.x) and util.finite(c.y) and util.finite(c.z)) then error("camera not finite") end
  end
  return true
end

function M.count() return #frames end
function M.frame(i) return frames[i] end
return M
)lua";

constexpr const char* kStep = R"lua(
return require("fuzz.remote_state").step(...)
)lua";

// Each frame the step kept, read as the game reads a Frame.
void check_frames() {
    const JsonValue count = fuzz::call(kModule, "count", JsonValue::object());
    const std::int64_t n = count.get_int64().value_or(0);
    for (std::int64_t i = 1; i <= n; ++i) fuzz::call_frame("remote_state", kModule, "frame", JsonValue(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz::host(kModule, kDriver);
        auto catalog = protocol::parse_json(embedded_data_atlas_index());
        if (!catalog) fuzz::fail("remote_state", "atlas index");
        fuzz::call(kModule, "keep", JsonValue(JsonObject{{"catalog", std::move(*catalog)}, {"map", fuzz::fixture("fixtures/presentation/tiny_map.json")}}));
        return true;
    }();
    (void)ready;
    if (size < 2 || size > 1 << 20) return 0;
    const std::uint8_t deferred = data[0];
    const bool light = (data[1] & 1) != 0;
    const double tick_ms = (data[1] >> 1) * 4.0;
    protocol::ByteView rest(data + 2, size - 2);
    fuzz::call(kModule, "reset", JsonValue::object());

    protocol::WorldState merged;
    for (int i = 0; i < kMaxDeltas && rest.size() >= 2; ++i) {
        std::size_t length = rest[0] | (static_cast<std::size_t>(rest[1]) << 8);
        rest = rest.subspan(2);
        length = std::min(length, rest.size());
        auto delta = protocol::decode_state_frame(rest.first(length));
        rest = rest.subspan(length);
        if (!delta) continue;
        auto copy = protocol::apply_state_delta(merged, std::move(*delta));
        if (!copy) continue;
        JsonValue input(JsonObject{{"state", std::move(*copy)},
                                   {"deferred", ((deferred >> i) & 1) != 0},
                                   {"tickMs", tick_ms},
                                   {"light", light}});
        auto error = fuzz::run_chunk(kStep, "=remote_state", input);
        if (!error) continue;
        if (!error->empty()) fuzz::fail("remote_state", *error);
        check_frames();
    }
    return 0;
}
