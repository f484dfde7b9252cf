// An entities document as a project folder could hold it: the bytes are parsed as JSON, cross
// the data boundary and are applied over the live definitions. Applying must never raise,
// normalising its result must give the result back, and restoring the factory state must
// give exactly the definitions the host loaded with.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

constexpr const char* kDriver = R"lua(
local util = require("core.util")
local elements = require("core.map.elements")
local creatures = require("core.creatures")
local coerce = require("core.data.entities.coerce")
local apply = require("core.data.entities.apply")

local function same(a, b, path)
  if type(a) ~= "table" or type(b) ~= "table" then
    if a ~= b then error(path .. ": " .. tostring(a) .. " ~= " .. tostring(b), 0) end
    return
  end
  for k, v in pairs(a) do same(v, b[k], path .. "." .. tostring(k)) end
  for k in pairs(b) do
    if a[k] == nil then error(path .. "." .. tostring(k) .. " appeared", 0) end
  end
end

local live = { ground = elements.GROUNDS, wall = elements.WALLS, item = elements.ITEMS, creature = creatures.KINDS }
local loaded = package.loaded["fuzz.entities_snapshot"]
if loaded == nil then
  loaded = util.copy(apply.BASE)
  package.loaded["fuzz.entities_snapshot"] = loaded
end

local doc = apply.applyEntities(...)
same(coerce.normalizeEntities(doc), doc, "renormalised")
apply.restoreBase()
for _, name in ipairs({ "ground", "wall", "item", "creature" }) do
  same(live[name], loaded[name], name)
end
return true
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_json_chunk("entities_document", kDriver, data, size, kMaxInput);
    return 0;
}
