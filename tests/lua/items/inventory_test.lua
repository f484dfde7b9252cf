local test = require("test")
local util = require("core.util")
local items = require("core.items")
local inventory = require("core.inventory")

local function gold(n, uid) return { uid = uid, base = "gold", rarity = "normal", count = n } end
local function fill(inv, tab)
  for s = 1, inventory.TAB_SIZE do inv.tabs[tab].slots[tostring(s)] = { uid = 1000 * tab + s, base = "rope" } end
end

-- small deterministic generator for the random walk (not the game's)
local function lcg(seed)
  local state = seed
  return function(n)
    state = (1103515245 * state + 12345) % 2147483648
    return 1 + state % n
  end
end

return {
  ["new inventories open two to eight tabs"] = function()
    local cases = { { nil, 2 }, { { tabs = 12 }, 8 }, { { tabs = 3.7 }, 3 }, { { tabs = 0 }, 1 }, { { tabs = 0 / 0 }, 2 }, { { tabs = "4" }, 2 } }
    for i, c in ipairs(cases) do
      local inv = inventory.create(c[1])
      test.eq({ inv.unlocked, inv.maxTabs, #inv.tabs, inv.columns, inv.rows }, { c[2], 8, 8, 8, 5 }, "case " .. i)
    end
    local inv = inventory.create()
    test.eq(inventory.freeCount(inv), 80)
    for _ = 1, 6 do test.expect(inventory.unlockTab(inv)) end
    test.expect(not inventory.unlockTab(inv), "no ninth tab")
    test.eq(inventory.freeCount(inv), 320)
  end,

  ["locations and free cells"] = function()
    local inv = inventory.create()
    local cases = {
      { { tab = 1, slot = 1 }, true }, { { tab = 2, slot = 40 }, true }, { { tab = 3, slot = 1 }, false },
      { { tab = 1, slot = 41 }, false }, { { tab = 1.5, slot = 1 }, false }, { { equip = "head" }, true },
      { { equip = "hat" }, false }, { "x", false }, { nil, false },
    }
    for i, c in ipairs(cases) do test.eq(inventory.validLocation(inv, c[1]), c[2], "case " .. i) end
    fill(inv, 1)
    test.eq(inventory.freeSlot(inv), { tab = 2, slot = 1 })
    inv.tabs[1].slots["7"] = nil
    test.eq(inventory.freeSlot(inv), { tab = 1, slot = 7 })
    test.eq(inventory.freeSlot(inv, 2), { tab = 2, slot = 1 })
    test.eq(inventory.freeSlot(inv, 5), { tab = 1, slot = 7 }, "closed preferred tab")
  end,

  ["gold tops up stacks and the rest takes a cell"] = function()
    local inv = inventory.create()
    inv.tabs[1].slots["1"] = gold(80, 1)
    local added = gold(50, 2)
    test.eq(inventory.add(inv, added), { ok = true, loc = { tab = 1, slot = 2 } })
    test.eq({ inv.tabs[1].slots["1"].count, added.count }, { 100, 30 })
    test.expect(inv.tabs[1].slots["2"] == added)
    -- full top-up answers the last stack it touched
    local small = gold(5, 3)
    test.eq(inventory.add(inv, small), { ok = true, loc = { tab = 1, slot = 2 }, merged = true })
    test.eq({ small.count, inventory.countOf(inv, "gold") }, { 0, 135 })
  end,

  ["a full bag refuses and the added item keeps its rest"] = function()
    local inv = inventory.create({ tabs = 1 })
    fill(inv, 1)
    inv.tabs[1].slots["40"] = gold(80, 1)
    local added = gold(50, 2)
    test.eq(inventory.add(inv, added), { ok = false, reason = "full", merged = true })
    test.eq({ inv.tabs[1].slots["40"].count, added.count }, { 100, 30 })
    test.eq(inventory.add(inv, { base = "sword" }), { ok = false, reason = "full" })
    test.eq(inventory.add(inv, { base = "nope" }), { ok = false, reason = "invalid" })
    test.eq(inventory.add(inv, "gold"), { ok = false, reason = "invalid" })
  end,

  ["stack counts from outside are settled"] = function()
    local inv = inventory.create()
    inv.tabs[1].slots["1"] = gold(0 / 0, 1)
    inv.tabs[1].slots["2"] = gold(250, 2)
    local odd = gold(2.9, 3)
    inventory.add(inv, odd)
    test.eq({ inv.tabs[1].slots["1"].count, odd.count, inv.tabs[1].slots["2"].count }, { 3, 0, 250 })
    local big = gold(340, 4)
    test.eq(inventory.add(inv, big).loc, { tab = 1, slot = 3 })
    test.eq(big.count, 243, "placed whole after topping up")
  end,

  ["keep opens tabs beyond the account's"] = function()
    local inv = inventory.create({ tabs = 8 })
    for t = 1, 8 do fill(inv, t) end
    local sword = { uid = 5, base = "sword" }
    test.eq(inventory.keep(inv, sword), { tab = 9, slot = 1 })
    test.eq({ inv.unlocked, inv.maxTabs, #inv.tabs }, { 9, 9, 9 })
    test.expect(inventory.get(inv, { tab = 9, slot = 1 }) == sword)
    local small = inventory.create({ tabs = 1 })
    fill(small, 1)
    test.eq(inventory.keep(small, { base = "rope" }), { tab = 2, slot = 1 })
    test.eq({ small.unlocked, small.maxTabs }, { 2, 8 })
    test.eq(inventory.keep(small, { base = "nope" }), nil)
  end,

  ["moving into equipment checks slot and level"] = function()
    local inv = inventory.create()
    inv.tabs[1].slots["1"] = { uid = 1, base = "sword" }
    inv.tabs[1].slots["2"] = { uid = 2, base = "silver_ring" }
    local cases = {
      { { tab = 1, slot = 1 }, { equip = "weapon" }, 5, { ok = false, reason = "level" } },
      { { tab = 1, slot = 2 }, { equip = "head" }, 50, { ok = false, reason = "wrong-slot" } },
      { { tab = 1, slot = 3 }, { equip = "head" }, 50, { ok = false, reason = "empty" } },
      { { tab = 1, slot = 1 }, { equip = "hat" }, 50, { ok = false, reason = "invalid" } },
      { { tab = 1, slot = 1 }, { tab = 1, slot = 1 }, 50, { ok = true } },
      { { tab = 1, slot = 1 }, { equip = "weapon" }, 7, { ok = true } },
    }
    for i, c in ipairs(cases) do test.eq(inventory.move(inv, c[1], c[2], c[3]), c[4], "case " .. i) end
    test.eq(inventory.get(inv, { equip = "weapon" }).uid, 1)
    -- a helmet in the bag cannot swap into the weapon's place
    inv.tabs[1].slots["5"] = { uid = 7, base = "steel_helmet" }
    test.eq(inventory.move(inv, { equip = "weapon" }, { tab = 1, slot = 5 }, 50), { ok = false, reason = "wrong-slot" },
      "displaced helmet refused by the weapon slot")
    test.eq(inventory.move(inv, { tab = 1, slot = 5 }, { equip = "head" }, 50), { ok = true })
    test.eq(inventory.get(inv, { equip = "weapon" }).uid, 1)
  end,

  ["stacks merge on move"] = function()
    local inv = inventory.create()
    inv.tabs[1].slots["1"] = gold(70, 1)
    inv.tabs[1].slots["2"] = gold(50, 2)
    test.eq(inventory.move(inv, { tab = 1, slot = 1 }, { tab = 1, slot = 2 }), { ok = true, merged = true })
    test.eq({ inv.tabs[1].slots["1"].count, inv.tabs[1].slots["2"].count }, { 20, 100 })
    test.eq(inventory.move(inv, { tab = 1, slot = 1 }, { tab = 1, slot = 2 }), { ok = true, merged = true })
    test.eq(inv.tabs[1].slots["1"].count, 20, "nothing fits onto a full stack")
    inv.tabs[1].slots["2"].count = 10
    inventory.move(inv, { tab = 1, slot = 1 }, { tab = 1, slot = 2 })
    test.expect(inv.tabs[1].slots["1"] == nil, "emptied source removed")
    test.eq(inv.tabs[1].slots["2"].count, 30)
  end,

  ["rings, equipping and unequipping"] = function()
    local inv = inventory.create({ tabs = 1 })
    for uid = 1, 3 do inv.tabs[1].slots[tostring(uid)] = { uid = uid, base = "silver_ring" } end
    test.eq(inventory.equipSlotFor(inv, inv.tabs[1].slots["1"]), "ringLeft")
    test.expect(inventory.equip(inv, { tab = 1, slot = 1 }, 1).ok)
    test.expect(inventory.equip(inv, { tab = 1, slot = 2 }, 1).ok)
    test.eq({ inv.equipment.ringLeft.uid, inv.equipment.ringRight.uid }, { 1, 2 })
    test.expect(inventory.equip(inv, { tab = 1, slot = 3 }, 1).ok)
    test.eq({ inv.equipment.ringLeft.uid, inv.tabs[1].slots["3"].uid }, { 3, 1 }, "third ring swaps with ringLeft")
    inv.tabs[1].slots["4"] = gold(5)
    test.eq(inventory.equip(inv, { tab = 1, slot = 4 }, 1), { ok = false, reason = "not-equipable" })
    test.eq(inventory.equipSlotFor(inv, { base = "steel_helmet" }), "head")
    fill(inv, 1)
    local before = util.copy(inv)
    test.eq(inventory.unequip(inv, "ringLeft"), { ok = false, reason = "full" })
    test.eq(inv, before, "nothing changed")
    inv.tabs[1].slots["9"] = nil
    test.eq(inventory.unequip(inv, "ringLeft"), { ok = true })
    test.eq(inv.tabs[1].slots["9"].uid, 3)
  end,

  ["restore puts saved items back only where they fit"] = function()
    local inv = inventory.create()
    local life = { { id = "life", stat = "maxHealth", value = 10, kind = "prefix" } }
    local sword, ring = { uid = 1, base = "sword" }, { uid = 2, base = "silver_ring", mods = life }
    local cases = {
      { sword, { equip = "head" }, false },
      { sword, { equip = "weapon" }, true },
      { { uid = 3, base = "dagger" }, { equip = "weapon" }, false },
      { ring, { equip = "ringLeft" }, true },
      { { uid = 2, base = "silver_ring", mods = life }, { equip = "ringRight" }, true },
      { { uid = 4, base = "rope" }, { tab = 3, slot = 1 }, false },
      { { uid = 5, base = "nope" }, { tab = 1, slot = 1 }, false },
      { gold(0 / 0, 6), { tab = 1, slot = 1 }, true },
    }
    for i, c in ipairs(cases) do test.eq(inventory.restore(inv, c[1], c[2]), c[3], "case " .. i) end
    test.eq(inv.tabs[1].slots["1"].count, 1)
    -- one ring worn twice counts once
    local b = inventory.bonus(inv)
    test.eq({ b.weaponAttack, b.weaponDefense, b.weaponSkill, b.maxHealth }, { 14, 12, "sword", 10 })
  end,

  ["the bonus sums what is worn"] = function()
    local inv = inventory.create()
    inv.equipment.head = { uid = 1, base = "steel_helmet", mods = {
      { id = "armor", stat = "armor", value = 2, kind = "prefix" },
      { id = "fireResist", stat = "fireResistPct", value = 7, kind = "suffix" },
    } }
    inv.equipment.ringLeft = { uid = 2, base = "gold_ring", mods = {
      { id = "life", stat = "maxHealth", value = 10, kind = "prefix" },
      { id = "skillWeapon", stat = "skill:fist", skill = "fist", value = 2, kind = "suffix" },
    }, echoUpgrades = { ["1"] = 1 } }
    inv.equipment.ringRight = inv.equipment.ringLeft
    inv.equipment.shield = { uid = 3, base = "wooden_shield" }
    inv.equipment.body = { uid = 4, base = "sword" }
    local b = inventory.bonus(inv)
    test.eq({ b.armor, b.maxHealth, b.skills, b.extra, b.shieldDefense, b.weaponAttack },
      { 6, 11, { fist = 2 }, { fireResistPct = 7 }, 14, nil })
    test.eq(inventory.bonus({}).maxHealth, 0)
  end,

  ["count, occupied and consume"] = function()
    local inv = inventory.create({ tabs = 2 })
    inv.tabs[1].slots["3"] = { uid = 1, base = "orb_caos", count = 2 }
    inv.tabs[2].slots["1"] = { uid = 2, base = "orb_caos", count = 0 / 0 }
    inv.tabs[3].slots["1"] = { uid = 3, base = "orb_caos", count = 50 }
    inv.equipment.weapon = { uid = 4, base = "dagger" }
    test.eq(inventory.countOf(inv, "orb_caos"), 3, "closed tab not counted")
    test.eq(inventory.occupied(inv), { { equip = "weapon" }, { tab = 1, slot = 3 }, { tab = 2, slot = 1 } })
    test.eq(inventory.consume(inv, { tab = 1, slot = 3 }).count, 1)
    test.expect(inv.tabs[1].slots["3"] ~= nil)
    test.eq(inventory.consume(inv, { tab = 2, slot = 1 }).uid, 2)
    test.expect(inv.tabs[2].slots["1"] == nil, "NaN count consumed at once")
    test.eq(inventory.consume(inv, { tab = 1, slot = 9 }), nil)
    test.eq(inventory.remove(inv, { equip = "weapon" }).uid, 4)
    test.eq(inventory.get(inv, { equip = "weapon" }), nil)
  end,

  ["reads survive a broken inventory"] = function()
    local broken = { { tabs = "x", equipment = 5 }, { unlocked = "x", tabs = { { slots = 3 }, "y" } }, {} }
    for i, inv in ipairs(broken) do
      test.eq(inventory.countOf(inv, "gold"), 0, "count " .. i)
      test.eq(#inventory.occupied(inv), 0, "occupied " .. i)
      test.eq(inventory.bonus(inv).armor, 0, "bonus " .. i)
      test.expect(inventory.add(inv, { base = "rope" }).ok, "add " .. i)
      test.native.toJson(inv)
    end
  end,

  ["random steps keep every unit in one place"] = function()
    local rnd = lcg(7)
    local inv = inventory.create({ tabs = 2 })
    local bases = { "gold", "orb_caos", "sword", "silver_ring", "steel_helmet" }
    local function total()
      local counts, seen, dup = {}, {}, false
      local function see(item)
        if seen[item] then dup = true end
        seen[item] = true
        local n = items.isStackable(item) and item.count or 1
        counts[item.base] = (counts[item.base] or 0) + n
      end
      for _, slot in ipairs(items.SLOTS) do if inv.equipment[slot] then see(inv.equipment[slot]) end end
      for t = 1, #inv.tabs do
        for s = 1, 40 do
          local item = inv.tabs[t].slots[tostring(s)]
          if item then see(item) end
        end
      end
      return counts, dup
    end
    local outside = {}
    -- a stack may only be as large as it came in, or 100
    local allowed = {}
    local function outsideCount(base)
      local n = 0
      for _, item in ipairs(outside) do if item.base == base then n = n + (items.isStackable(item) and item.count or 1) end end
      return n
    end
    local function loc()
      if rnd(4) == 1 then return { equip = items.SLOTS[rnd(#items.SLOTS)] } end
      return { tab = rnd(3), slot = rnd(6) }
    end
    local function give(item, preferTab)
      local r = inventory.add(inv, item, preferTab)
      if (not r.ok or r.merged) and not (items.isStackable(item) and item.count == 0) then outside[#outside + 1] = item end
    end
    local uid = 0
    for step = 1, 2000 do
      local op = rnd(7)
      local now = total()
      local want = {}
      for _, b in ipairs(bases) do want[b] = (now[b] or 0) + outsideCount(b) end
      if op == 1 then
        uid = uid + 1
        local item = { uid = uid, base = bases[rnd(#bases)] }
        local units = 1
        if items.isStackable(item) then
          local pick = rnd(5)
          item.count = pick == 1 and 0 / 0 or pick == 2 and 130 or rnd(60)
          units = pick == 1 and 1 or item.count
        end
        allowed[item] = math.max(100, units)
        want[item.base] = want[item.base] + units
        give(item, rnd(3))
      elseif op == 2 then inventory.move(inv, loc(), loc(), rnd(20))
      elseif op == 3 then inventory.equip(inv, loc(), rnd(20))
      elseif op == 4 then inventory.unequip(inv, items.SLOTS[rnd(#items.SLOTS)])
      elseif op == 5 then
        local l = loc()
        local item = inventory.consume(inv, l)
        if item then want[item.base] = want[item.base] - 1 end
      elseif op == 6 then
        local item = inventory.remove(inv, loc())
        if item then outside[#outside + 1] = item end
      else
        local item = table.remove(outside, 1)
        if item then give(item) end
      end
      local after, dup = total()
      test.expect(not dup, "a table at two places at step " .. step)
      for _, b in ipairs(bases) do
        test.eq((after[b] or 0) + outsideCount(b), want[b], b .. " count at step " .. step .. " op " .. op)
      end
      for t = 1, #inv.tabs do
        for s = 1, 40 do
          local item = inv.tabs[t].slots[tostring(s)]
          if item and items.isStackable(item) then
            test.expect(item.count <= allowed[item], "stack grew past its limit at step " .. step)
          end
        end
      end
    end
  end,
}
