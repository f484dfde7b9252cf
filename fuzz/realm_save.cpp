// A character save from outside (JSON text) through the real data boundary into a realm on
// a small map: join, save, join that save in a fresh realm, save again. Nothing raises and
// the second save equals the first, also after crossing the boundary back.
#include <cstdint>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kDriver = R"lua(
local realm = require("core.realm")
local M = {}
local map

-- The realm tests' small map: 16 x 16 grass on floor 7 with a door, a city, stairs down to a
-- cave floor 8, a rat, a spider and the rat king.
local function smallMap()
  return require("fuzz.fixtures").json("fixtures/realm/realm_small.json")
end

local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  for k, v in pairs(a) do
    if not same(v, b[k]) then return false end
  end
  for k in pairs(b) do
    if a[k] == nil then return false end
  end
  return true
end

function M.run(save)
  map = map or smallMap()
  local first = realm.create({ map = map })
  first.join("a", save)
  local once = first.save("a")
  local second = realm.create({ map = map })
  second.join("a", once)
  if not same(second.save("a"), once) then error("save(join(save(x))) differs from save(join(x))") end
  return once
end

return M
)lua";

JsonValue run(JsonValue save) {
    fuzz::host("fuzz.realm_save", kDriver);
    return fuzz::call("fuzz.realm_save", "run", std::move(save));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = protocol::parse_json(fuzz::as_text(data, size));
    // The host refuses a null argument before any script runs.
    if (!parsed || parsed->is_null()) return 0;
    JsonValue once = run(std::move(*parsed));
    if (!(run(once) == once)) {
        fuzz::fail("realm_save", "the save changed after crossing the boundary");
    }
    return 0;
}
