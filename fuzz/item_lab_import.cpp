// An outside export for the item lab: parsed as JSON, handed through the data boundary, then a
// fresh session imports it and, when it is accepted, its own export is imported again. The lab
// must never answer "internal", and every answer must cross the boundary back.
#include <cstdint>

#include "json.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr std::size_t kMaxInput = 1 << 20;
// The boundary refuses deeper values before the lab sees them.
constexpr int kMaxDepth = 100;

constexpr const char* kDriver = R"lua(
local lab = require("core.item_lab")
local M = {}

local function checked(answer)
  if answer.reason == "internal" then error("internal: " .. tostring(answer.message)) end
  return answer
end

function M.run(data)
  local revision = lab.dispatch({ action = "snapshot" }).state.revision
  checked(lab.dispatch({ action = "new", expectedRevision = revision }))
  local answer = checked(lab.dispatch({ action = "import", data = data }))
  local out = { answer }
  if answer.ok then
    local export = checked(lab.dispatch({ action = "export" }))
    local again = checked(lab.dispatch({ action = "import", data = export.result }))
    if not again.ok then error("its own export was refused: " .. tostring(again.reason)) end
    out[2] = again
  end
  return out
end

return M
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    auto parsed = protocol::parse_json(fuzz::as_text(data, size));
    // the host refuses a null argument before any script runs
    if (!parsed || parsed->is_null() || fuzz::depth(*parsed) > kMaxDepth) return 0;
    fuzz::host("fuzz.item_lab_import", kDriver);
    fuzz::call("fuzz.item_lab_import", "run", std::move(*parsed));
    return 0;
}
