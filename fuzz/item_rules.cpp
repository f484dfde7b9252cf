// One item as a peer or a save could send it: the bytes are decoded as MessagePack and handed
// to the scripts through the data boundary. Every item reader, the inventory's restore, add
// and bonus, every workbench operation and every orb must take it without a script error,
// answer values the data boundary accepts, and leave the item as it was.
#include <cstdint>

#include "msgpack.h"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kDriver = R"lua(
local util = require("core.util")
local items = require("core.items")
local compare = require("core.item_compare")
local affixes = require("core.affixes")
local inventory = require("core.inventory")
local crafting = require("core.crafting")
local orbs = require("core.orbs")
local loot = require("core.loot")
local progression = require("core.progression")

local item = ...

local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

local before = util.copy(item)
local out = {}
local function keep(v) out[#out + 1] = v == nil and false or v end

local sample = { uid = 1, base = "sword", rarity = "magic", itemLevel = 10,
  mods = { { id = "damage", stat = "damagePct", value = 15, kind = "prefix", tier = 2 } } }

keep(items.properties(item))
keep(items.effectiveMods(item))
keep(items.isStackable(item))
keep(compare.stats(item))
keep(compare.compare(item, sample))
keep(compare.compare(sample, item))
keep(compare.equippedFor({ equipment = { weapon = item, ringLeft = item, head = item } }, item))
for _, stat in ipairs(util.keys(compare.stats(item))) do keep(compare.describe(stat, compare.stats(item)[stat])) end
if type(item) == "table" and type(item.mods) == "table" then
  for _, line in ipairs(item.mods) do keep(affixes.describe(line)) end
end
keep(loot.label(item))
keep(loot.summarize({ item, sample }))
keep(loot.effectiveRarity(item))

local inv = inventory.create({ tabs = 1 })
for _, slot in ipairs(items.SLOTS) do keep(inventory.restore(inv, util.copy(item), { equip = slot })) end
keep(inventory.restore(inv, util.copy(item), { tab = 1, slot = 1 }))
keep(inventory.add(inv, util.copy(item)))
keep(inventory.add(inv, util.copy(item), 1))
keep(inventory.bonus(inv))
keep(inventory.countOf(inv, type(item) == "table" and item.base or "gold"))
local worn = inventory.create()
for _, slot in ipairs(items.SLOTS) do worn.equipment[slot] = item end
keep(inventory.bonus(worn))

local random = progression.createRandom(1)
for _, op in ipairs(crafting.catalog()) do
  for _, options in ipairs({ {}, { line = 1, confirm = true }, { line = 2, confirm = true, donor = sample },
      { confirm = true, donor = item, stat = "attack" } }) do
    keep(crafting.check(item, op.id, options))
    keep(crafting.apply(item, op.id, options, random))
  end
  keep(orbs.apply(op.id, item, random))
  keep(orbs.apply(op.id, item, random, 1))
  if type(item) == "table" then
    keep(crafting.apply(sample, op.id, { confirm = true, donor = item }, random))
  end
end
keep(crafting.prepare(type(item) == "table" and item or {}))

if not same(item, before) then error("the item was changed") end
return out
)lua";

// The answers hold the item up to four levels down (the answer list, a loot summary, its item
// list, an entry): an item the boundary takes but that leaves them no room is passed over.
constexpr int kMaxItemDepth = protocol::kMaxJsonDepth - 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    auto value = protocol::decode_msgpack_value(protocol::ByteView(data, size));
    if (!value || fuzz::depth(*value) > kMaxItemDepth) return 0;
    // Every answer must cross the boundary back.
    auto error = fuzz::run_chunk(kDriver, "=item_rules", *value, true);
    if (!error) fuzz::fail("item_rules", error.error().text);
    if (!error->empty()) fuzz::fail("item_rules", *error);
    return 0;
}
