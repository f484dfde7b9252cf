local test = require("test")
local util = require("core.util")
local corpses = require("core.corpses")
local loot = require("core.loot")

local A = util.array

local function itemsOf(...)
  local factory = loot.createFactory({ uniform = function() error("no draw expected") end })
  local out = A({})
  for i, rarity in ipairs({ ... }) do
    local item = factory.create(i % 2 == 1 and "dagger" or "leather_legs", 1, "normal")
    item.rarity = rarity
    out[i] = item
  end
  return out
end

local function body(kind, fields)
  return util.assign({ x = 4, y = 5, z = 7, kind = kind, name = kind, dir = 2 }, fields)
end

return {
  ["a monster body through its life"] = function()
    local store = corpses.create()
    local c = store.add(body("rat", { items = itemsOf("normal", "rare") }), 0)
    test.eq({ c.id, c.createdAt, c.lootUntil, c.fadeFrom, c.lockUntil }, { "corpse-1", 0, 180000, nil, nil })
    local timeline = {
      -- now, count, blood, sack, still in the store
      { 0, 2, "td_world_blood_b", corpses.SACK, true },
      { 179999, 2, "td_world_blood_b", corpses.SACK, true },
      { 180000, 0, "td_world_blood_b", nil, true },
      { 195000, 0, "td_world_blood_a", nil, true },
      { 225000, 0, "td_world_blood_d", nil, true },
      { 239999, 0, "td_world_blood_d", nil, true },
      { 240000, nil, nil, nil, false },
    }
    for _, step in ipairs(timeline) do
      local now = step[1]
      store.update(now)
      local found = store.byId("corpse-1")
      test.eq(found ~= nil, step[5], "in the store at " .. now)
      if found then
        local s = corpses.summary(found, now)
        test.eq({ s.count, s.blood, s.sack, s.bloodColor }, { step[2], step[3], step[4], "red" }, "at " .. now)
      end
    end
    test.eq(c.fadeFrom, 180000)
  end,

  ["summary fields, best rarity and bloodless kinds"] = function()
    local store = corpses.create()
    local c = store.add(body("rat", { items = itemsOf("magic", "rare", "normal", "rare"), owner = "p:1" }), 500)
    test.eq(corpses.summary(c), { id = "corpse-1", x = 4, y = 5, z = 7, kind = "rat", name = "rat",
      blood = "td_world_blood_b", bloodColor = "red", sack = corpses.SACK, count = 4, best = "rare",
      owner = "p:1", dir = 2 })
    local bones = store.add(body("skeleton", { items = itemsOf("unique") }), 0)
    test.eq(corpses.summary(bones, 0), { id = "corpse-2", x = 4, y = 5, z = 7, kind = "skeleton", name = "skeleton",
      sack = corpses.SACK, count = 1, best = "unique", dir = 2 })
    test.eq(corpses.bloodStage(bones, 0), nil)
    test.eq(corpses.bestRarity({ items = A({ { rarity = "mythic" }, {} }) }), nil, "no known rarity")
    test.eq(corpses.bestRarity({ items = A({}) }), nil)
    local pile = store.add(body("pile", { items = A({}) }), 0)
    test.eq(corpses.summary(pile, 0).blood, nil, "a pile has no blood")
  end,

  ["loot times by kind and the owner lock"] = function()
    local store = corpses.create()
    test.eq(store.add(body("player"), 10).lootUntil, 900010)
    test.eq(store.add(body("pile"), 10).lootUntil, 600010)
    test.eq(store.add(body("wolf"), 10).lootUntil, 180010)
    local locked = store.add(body("rat_king", { owner = "p:1" }), 0)
    test.eq(locked.lockUntil, 60000)
    local cases = { { "p:1", 0, true }, { "p:2", 59999, false }, { "p:2", 60000, true }, { nil, 0, false } }
    for _, c in ipairs(cases) do
      test.eq(corpses.canLoot(locked, c[1], c[2]), c[3], tostring(c[1]) .. " at " .. c[2])
    end
    test.eq(corpses.canLoot(store.list[1], "p:9", 0), true, "no owner")
    local lockCases = { { 5000, 5000 }, { 0, 0 }, { -1, 60000 }, { 0 / 0, 60000 }, { math.huge, 60000 }, { "9", 60000 } }
    for _, c in ipairs(lockCases) do
      test.eq(store.add(body("rat", { owner = "p:1", lockMs = c[1] }), 100).lockUntil, 100 + c[2], tostring(c[1]))
    end
    test.eq(store.add(body("rat", { lockMs = 5000 }), 100).lockUntil, nil, "no owner, no lock")
  end,

  ["bodies and piles looted empty early"] = function()
    local store = corpses.create()
    local rat = store.add(body("rat", { items = itemsOf("normal") }), 0)
    local pile = store.add(body("pile", { items = itemsOf("normal") }), 0)
    table.remove(rat.items)
    table.remove(pile.items)
    store.update(1000)
    test.eq(rat.fadeFrom, 1000, "the body starts fading at the next update")
    test.eq(store.byId(pile.id), nil, "the empty pile is gone")
    store.update(60999)
    test.eq(store.byId(rat.id) ~= nil, true)
    store.update(61000)
    test.eq(#store.list, 0)
  end,

  ["a player's body keeps every lost item"] = function()
    local store = corpses.create()
    local rarities = {}
    for i = 1, 30 do rarities[i] = "normal" end
    local lost = itemsOf(table.unpack(rarities))
    local c = store.add(body("player", { name = "Ana", items = lost }), 0)
    test.eq(#c.items, 30)
    test.eq(corpses.summary(c, 0).count, 30)
    store.update(899999)
    test.eq(#c.items, 30)
    store.update(900000)
    test.eq(#c.items, 0)
  end,

  ["tile lookups pick the newest, piles take items up to the capacity"] = function()
    local store = corpses.create()
    local full = store.add(body("rat", { items = itemsOf("normal") }), 0)
    local empty = store.add(body("wolf"), 0)
    test.eq(store.at(4, 5, 7), empty, "the top of the heap")
    test.eq(store.at(4, 5, 7, true), full, "skipping bodies without loot")
    test.eq(store.at(4, 5, 6), nil)
    local items24 = A({})
    for i = 1, 24 do items24[i] = { rarity = "normal" } end
    local oldPile = store.add(body("pile", { items = itemsOf("normal") }), 0)
    store.add(body("pile", { items = items24 }), 0)
    test.eq(store.pileAt(4, 5, 7), oldPile, "a full pile takes no more")
    test.eq(store.pileAt(5, 5, 7), nil)
  end,

  ["ids count on and are never reused"] = function()
    local store = corpses.create()
    store.add(body("rat"), 0)
    local second = store.add(body("rat"), 0)
    test.eq(store.remove("corpse-1").id, "corpse-1")
    test.eq(store.remove("corpse-1"), nil)
    test.eq(store.list[1], second)
    test.eq(store.add(body("rat"), 0).id, "corpse-3")
    test.eq(math.type(store.nextId), "integer")
    local s = corpses.summary(store.add(body("rat", { x = 4.0, y = 5.0, z = 7.0 }), 2.0))
    test.eq(test.native.toJson({ s.id, s.x, s.y, s.z, s.count }), '["corpse-4",4,5,7,0]')
  end,

  ["reach is Chebyshev distance 1 on the same floor"] = function()
    local c = { x = 4, y = 5, z = 7 }
    local cases = { { 4, 5, 7, true }, { 5, 6, 7, true }, { 3, 4, 7, true }, { 6, 5, 7, false }, { 4, 5, 6, false } }
    for _, p in ipairs(cases) do
      test.eq(corpses.inReach({ x = p[1], y = p[2], z = p[3] }, c), p[4], p[1] .. "," .. p[2] .. "," .. p[3])
    end
    test.eq(corpses.inReach({ x = 4, y = 5, z = 7 }, nil), false)
  end,

  ["expiry keeps the order and ignores a clock that is not a number"] = function()
    local store = corpses.create()
    for i = 1, 10 do store.add(body(i % 2 == 0 and "pile" or "rat", { x = i, items = itemsOf("normal") }), i * 1000) end
    store.update(0 / 0)
    test.eq(#store.list, 10)
    test.eq(store.list[1].fadeFrom, nil)
    store.update(600000 + 4000)
    local ids = {}
    for i, c in ipairs(store.list) do ids[i] = c.id end
    -- the piles up to number 4 expired; every rat body fades
    test.eq(ids, { "corpse-1", "corpse-3", "corpse-5", "corpse-6", "corpse-7", "corpse-8", "corpse-9", "corpse-10" })
  end,
  ["a summary is handed out again while it reads the same, and made anew once it does not"] = function()
    local store = corpses.create()
    local c = store.add(body("rat", { items = itemsOf("normal", "rare"), owner = "p:1" }), 0)
    local want = { id = "corpse-1", x = 4, y = 5, z = 7, kind = "rat", name = "rat", blood = "td_world_blood_b",
      bloodColor = "red", sack = corpses.SACK, count = 2, best = "rare", owner = "p:1", dir = 2 }
    local last = corpses.summary(c, 0)
    test.eq(last, want)
    local cases = {
      -- what changes, the clock then, the fields of the summary that change (false: gone)
      { "nothing", function() end, 1000, {} },
      { "an item taken", function() table.remove(c.items) end, 1000, { count = 1, best = "normal" } },
      { "another rarity in its place", function() c.items[1] = itemsOf("magic")[1] end, 1000, { best = "magic" } },
      { "turned", function() c.dir = 5 end, 1000, { dir = 5 } },
      { "the same place as whole floats", function() c.x = 4.0 end, 1000, { x = 4.0 } },
      { "the owner gone", function() c.owner = nil end, 1000, { owner = false } },
      { "the loot run out", function() store.update(180000) end, 180000, { count = 0, best = false, sack = false } },
      { "the blood a stage smaller", function() end, 195000, { blood = "td_world_blood_a" } },
    }
    for _, case in ipairs(cases) do
      local name, change, now, fields = case[1], case[2], case[3], case[4]
      local kept = util.copy(last)
      change()
      for k, v in pairs(fields) do want[k] = v or nil end
      local got = corpses.summary(c, now)
      test.eq(got, want, name)
      test.expect((got == last) == (next(fields) == nil), name .. ": the same table exactly when nothing shown changed")
      test.eq(last, kept, name .. ": a summary kept before is as it was")
      test.expect(corpses.summary(c, now) == got, name .. ": handed out again")
      last = got
    end
  end,
}
