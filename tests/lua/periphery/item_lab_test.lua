local test = require("test")
local util = require("core.util")

local function lab()
  local h = test.host()
  return function(request) return h.call("core.item_lab", "dispatch", request) end
end

local function exportOf(dispatch)
  local answer = dispatch({ action = "export" })
  test.expect(answer.ok, "export")
  return answer.result
end

local function withoutRevision(export)
  local copy = util.copy(export)
  copy.state.revision = nil
  return copy
end

local function byUid(state, uid)
  for _, e in ipairs(state.entries) do
    if e.uid == uid then return e end
  end
  return nil
end

local lcg = require("support.lcg").new

local function item(uid, base, extra)
  return util.assign({ uid = uid, base = base, name = "Item " .. uid, rarity = "normal", itemLevel = 1, mods = {} }, extra)
end

-- An export with 320 bag items over 8 tabs and all ten slots worn.
local function fullExport(dispatch)
  local export = exportOf(dispatch)
  local entries = {}
  for i = 1, 320 do
    entries[i] = { uid = i, item = item(i, "rope"), location = { tab = (i - 1) // 40 + 1, slot = (i - 1) % 40 + 1 } }
  end
  local worn = { head = "leather_helmet", amulet = "silver_amulet", body = "leather_armor", weapon = "dagger",
    shield = "wooden_shield", gloves = "leather_gloves", legs = "leather_legs", boots = "leather_boots",
    ringLeft = "silver_ring", ringRight = "silver_ring" }
  local uid = 320
  for _, slot in ipairs(util.keys(worn)) do
    uid = uid + 1
    entries[#entries + 1] = { uid = uid, item = item(uid, worn[slot]), location = { equip = slot } }
  end
  export.state.entries = entries
  export.state.inventory.unlocked = 8
  export.state.nextUid = uid + 1
  export.state.selectedUid = 7
  return export
end

return {
  ["creating, replaying and a stale revision"] = function()
    local dispatch = lab()
    local first = dispatch({ action = "create", base = "sword", rarity = "magic", itemLevel = 12 })
    local second = dispatch({ action = "create", base = "sword", rarity = "magic", itemLevel = 12, expectedRevision = 1.0 })
    test.expect(first.ok and second.ok, "both created")
    test.eq({ first.result.created, second.result.created, second.state.revision }, { { 4 }, { 5 } , 2 })
    local a, b = byUid(second.state, 4).item, byUid(second.state, 5).item
    test.expect(a.rarity == "magic" and b.rarity == "magic", "magic swords")
    test.expect(not (a.name == b.name and a.mods[1].value == b.mods[1].value and a.mods[1].id == b.mods[1].id),
      "the second uses the next seed")
    local again = lab()
    again({ action = "create", base = "sword", rarity = "magic", itemLevel = 12 })
    local replay = again({ action = "create", base = "sword", rarity = "magic", itemLevel = 12 })
    test.eq(replay.state.entries, second.state.entries)
    local stale = dispatch({ action = "craft", uid = 4, operation = "despertar", expectedRevision = 1 })
    test.eq({ stale.ok, stale.reason }, { false, "stale-revision" })
    test.eq(dispatch({ action = "snapshot" }).state, second.state)
    test.eq(dispatch({ action = "new" }).reason, "stale-revision")
    local fresh = dispatch({ action = "new", expectedRevision = 2, seed = 7.0 })
    test.eq({ fresh.state.revision, fresh.state.seed, #fresh.state.history }, { 3, 7, 0 })
  end,

  ["refusals leave the session as it was"] = function()
    local dispatch = lab()
    dispatch({ action = "create", base = "gold", count = 5 })
    local before = dispatch({ action = "snapshot" }).state
    local cases = {
      { { action = 3 }, "request" },
      { { action = "fly" }, "action" },
      { { action = "create", base = "sword", count = 0 }, "count" },
      { { action = "create", base = "sword", count = 2.5 }, "count" },
      { { action = "create", base = "nope" }, "base" },
      { { action = "create", base = "sword", itemLevel = 101 }, "item-level" },
      { { action = "create", base = "sword", rarity = "epic" }, "rarity" },
      { { action = "create", base = "sword", rarity = "unique" }, "unique-required" },
      { { action = "create", base = "sword", unique = "masters_edge", rarity = "rare" }, "unique-rarity" },
      { { action = "create", base = "gold", rarity = "magic" }, "stack-rarity" },
      { { action = "create", base = "dagger", unique = "masters_edge" }, "unique" },
      { { action = "select", uid = 99 }, "item" },
      { { action = "remove", uid = "1" }, "item" },
      { { action = "unequip", uid = 1 }, "not-equipped" },
      { { action = "progress", level = 0 }, "progress" },
      { { action = "progress", skill = 9 }, "progress" },
      { { action = "dummy", health = 0 }, "dummy" },
      { { action = "dummy", armor = 1.5 }, "dummy" },
      { { action = "craft", uid = 99, operation = "despertar" }, "target" },
      { { action = "craft", uid = 1, operation = "melt" }, "operation" },
      { { action = "craft", uid = 1, operation = "transposicao", donorUid = 1, confirm = true }, "donor" },
      { { action = "craft", uid = 1, operation = "precisao" }, "line-required" },
      { { action = "craft", uid = 1, operation = "transposicao", confirm = true }, "donor-required" },
      { { action = "craft", uid = 1, operation = "calamidade", confirm = 1 }, "confirmation-required" },
      { { action = "loot", species = "dragon" }, "species" },
      { { action = "loot", species = "rat", count = 101 }, "count" },
      { { action = "combat", attacks = 1001 }, "attacks" },
      { { action = "combat", armor = -1 }, "armor" },
      { { action = "combat", health = 0 }, "health" },
      { { action = "character", mode = "experience", amount = 1000001 }, "experience-limit" },
      { { action = "character", mode = "train", skill = "magic", amount = 5 }, "training-limit" },
      { { action = "character", mode = "damage", amount = 0.5 }, "damage-limit" },
      { { action = "character", mode = "regenerate", amount = 600001 }, "time-limit" },
      { { action = "character", mode = "dance" }, "character-action" },
      { { action = "salvage", uid = 1 }, "confirmation-required" },
      { { action = "salvage", uid = 4, confirm = true }, "not-recyclable" },
      { { action = "recipe", id = "orb_eco" }, "materials" },
      { { action = "recipe", id = "orb_gold" }, "recipe" },
      { { action = "move", from = { tab = 1, slot = 30 }, to = { tab = 1, slot = 1 } }, "empty" },
      { { action = "new", seed = 2 }, "stale-revision" },
      { { action = "new", expectedRevision = 1, seed = -1 }, "seed" },
      { { action = "craft", uid = 1, operation = "despertar", expectedRevision = "1" }, "stale-revision" },
    }
    for _, c in ipairs(cases) do
      local answer = dispatch(c[1])
      test.eq({ answer.ok, answer.reason }, { false, c[2] }, c[2] .. " " .. tostring(c[1].action))
      test.eq(dispatch({ action = "snapshot" }).state, before, c[2])
    end
  end,

  ["exports replay and survive import"] = function()
    local script = {
      { action = "create", base = "leather_armor", unique = "woven_web" },
      { action = "equip", uid = 4 },
      { action = "progress", level = 20 },
      { action = "loot", species = "goblin", count = 5 },
      { action = "craft", uid = 1, operation = "calamidade", confirm = true },
      { action = "combat", attacks = 50 },
    }
    local exports = {}
    for run = 1, 2 do
      local dispatch = lab()
      for _, request in ipairs(script) do test.expect(dispatch(request).ok, request.action) end
      exports[run] = exportOf(dispatch)
    end
    test.eq(exports[1], exports[2], "one seed, one export")
    local player = exports[1].state.player
    test.expect(player.health == exports[1].state.sheet.maxHealth and player.health > 245, "full health with +life")
    local dispatch = lab()
    local imported = dispatch({ action = "import", data = exports[1] })
    test.eq({ imported.ok, imported.result }, { true, { imported = true, historyIgnored = true } })
    test.eq(withoutRevision(exportOf(dispatch)), withoutRevision(exports[1]))
    test.eq(#imported.state.history, 1)
  end,

  ["500 seeded requests keep every commit importable"] = function()
    local r = lcg(77)
    local dispatch = lab()
    local state = dispatch({ action = "snapshot" }).state
    local bases = { "sword", "dagger", "leather_armor", "silver_ring", "gold", "orb_caos", "wooden_shield", "steel_helmet" }
    local species = { "rat", "goblin", "skeleton", "rat_king" }
    local operations = { "despertar", "ascensao", "renovacao", "precisao", "lapidacao", "preservacao", "transposicao",
      "caos", "vigor", "eco", "calamidade" }
    local commits = 0
    for step = 1, 500 do
      local uids = {}
      for _, e in ipairs(state.entries) do uids[#uids + 1] = e.uid end
      local uid = uids[1] and r.pick(uids) or 1
      local request = r.pick({
        { action = "create", base = r.pick(bases), rarity = r.pick({ "normal", "magic", "rare" }), itemLevel = r.int(1, 40) },
        { action = "create", base = "sword", unique = "masters_edge", itemLevel = 30 },
        { action = "equip", uid = uid }, { action = "unequip", uid = uid }, { action = "select", uid = uid },
        { action = "remove", uid = uid },
        { action = "move", from = { tab = r.int(1, 2), slot = r.int(1, 8) }, to = { tab = r.int(1, 2), slot = r.int(1, 8) } },
        { action = "craft", uid = uid, operation = r.pick(operations), line = r.int(1, 3), donorUid = r.pick(uids),
          confirm = true },
        { action = "loot", species = r.pick(species), count = r.int(1, 3) },
        { action = "combat", attacks = r.int(1, 50) },
        { action = "character", mode = r.pick({ "experience", "train", "damage", "regenerate" }), amount = r.int(1, 20000),
          skill = r.pick({ "sword", "fist", "shielding" }), inCombat = r.float() < 0.3 },
        { action = "progress", level = r.int(1, 100) },
        { action = "salvage", uid = uid, confirm = true }, { action = "recipe", id = "orb_eco" }, { action = "refill" },
        { action = "dummy", armor = r.int(0, 50), health = r.int(1, 500) },
      })
      local answer = dispatch(request)
      test.expect(answer.reason ~= "internal", "step " .. step .. ": " .. tostring(answer.message))
      if answer.ok then
        commits = commits + 1
        state = answer.state
        local export = exportOf(dispatch)
        local imported = dispatch({ action = "import", data = export })
        test.expect(imported.ok, "step " .. step .. " " .. request.action .. ": import " .. tostring(imported.reason))
        test.eq(withoutRevision(exportOf(dispatch)), withoutRevision(export), "step " .. step)
        state = imported.state
      end
    end
    test.expect(commits > 100, "enough commits: " .. commits)
  end,

  ["import refusals come in order"] = function()
    local dispatch = lab()
    local full = fullExport(dispatch)
    local accepted = dispatch({ action = "import", data = full })
    test.expect(accepted.ok, "330 entries: " .. tostring(accepted.reason))
    test.eq({ #accepted.state.entries, accepted.state.selectedUid }, { 330, 7 })
    local function with(edit)
      local data = util.copy(full)
      edit(data, data.state)
      return data
    end
    local cases = {
      { with(function(_, s) s.player.name = string.rep("x", 1048576) end), "payload-size" },
      { with(function(d) d.extra = 1 end), "schema" },
      { with(function(d) d.version = 2 end), "schema" },
      { with(function(_, s) s.entries[331] = s.entries[1] end), "limits" },
      { with(function(_, s) s.seed = 4294967296 end), "limits" },
      { with(function(_, s) s.history = { { revision = 1 } } end), "history" },
      { with(function(_, s) s.lastResult = {} end), "last-result" },
      { with(function(_, s) s.rngSeed = -1 end), "seed" },
      { with(function(_, s) s.inventory.unlocked = 9 end), "inventory" },
      { with(function(_, s) s.wallet = 1000001 end), "resources" },
      { with(function(_, s) s.entries[2].extra = true end), "entry" },
      { with(function(_, s) s.entries[2].uid = 1 end), "item" },
      { with(function(_, s) s.entries[2].item.itemLevel = 0 end), "item" },
      { with(function(_, s) s.entries[2].location = s.entries[1].location end), "location" },
      { with(function(_, s) s.entries[321].item = item(321, "dagger") end), "equipment" },
      { with(function(_, s) s.materials = { gold = 1 } end), "materials" },
      { with(function(_, s) s.player.level = 3 end), "player" },
      { with(function(_, s) s.player.skills.magic = { level = 10, tries = 0 } end), "skills" },
      { with(function(_, s) s.player.skills.sword.tries = 10 ^ 9 end), "skills" },
      { with(function(_, s) s.player.health = 100000 end), "vitals" },
      { with(function(_, s) s.entries[330].item.requiredLevel = 100 end), "equipment-level" },
      { with(function(_, s) s.nextUid = 330 end), "uid" },
      { with(function(_, s) s.revision = -1 end), "revision" },
      { with(function(_, s) s.dummy = { health = 0 } end), "dummy" },
    }
    local before = dispatch({ action = "snapshot" }).state
    for i, c in ipairs(cases) do
      local answer = dispatch({ action = "import", data = c[1] })
      test.eq({ answer.ok, answer.reason }, { false, c[2] }, "case " .. i)
    end
    test.eq(dispatch({ action = "snapshot" }).state, before, "refused imports change nothing")
  end,

  ["import item lines and in-process payloads"] = function()
    local labModule = require("core.item_lab")
    local export = labModule.dispatch({ action = "export" }).result
    local function withLine(value, tier)
      local data = util.copy(export)
      data.state.entries[1].item = { uid = 1, base = "sword", name = "Estudo", rarity = "magic", itemLevel = 12,
        mods = { { id = "skillSword", stat = "skill:sword", skill = "sword", value = value, kind = "suffix", tier = tier } } }
      return data
    end
    local cases = {
      { withLine(9), false, "item" },
      { withLine(3), true },
      { withLine(1), true },
      { withLine(3, 4), false, "item" },
      { withLine(3, 2), true },
    }
    for i, c in ipairs(cases) do
      local answer = labModule.dispatch({ action = "import", data = c[1] })
      test.eq({ answer.ok, answer.reason }, { c[2], c[3] }, "line case " .. i)
    end
    test.eq(labModule.dispatch({ action = "snapshot" }).state.entries[1].item.mods[1].tier, 2)
    local cyclic = util.copy(export)
    cyclic.state.player.self = cyclic.state
    local shared = util.copy(export)
    local big = { string.rep("y", 20000) }
    shared.state.dummy = {}
    for i = 1, 60 do shared.state.dummy[i] = big end
    local deep = util.copy(export)
    local t = deep.state.dummy
    for _ = 1, 20 do
      t.next = {}
      t = t.next
    end
    local nan = util.copy(export)
    nan.state.wallet = 0 / 0
    local badKey = util.copy(export)
    badKey.state[true] = 1
    for name, data in pairs({ cyclic = cyclic, shared = shared, deep = deep, nan = nan, badKey = badKey }) do
      test.eq(labModule.dispatch({ action = "import", data = data }).reason, "payload-size", name)
    end
  end,

  ["catalog and a lab transcript"] = function()
    local dispatch = lab()
    local catalog = dispatch({ action = "catalog" }).catalog
    test.eq(#catalog.species, 8)
    test.eq(catalog.species[4].name, "rat · nível do loot 3")
    test.eq(catalog.recipes[1], { id = "orb_despertar", name = "Converter fragmentos em Despertar",
      inputs = { salvage_basic = 3 }, outputs = { despertar = 1 }, experimental = true })
    test.eq(#catalog.operations, 11)
    local snapshot = dispatch({ action = "snapshot" }).state
    test.eq({ snapshot.revision, snapshot.seed, snapshot.rngSeed, snapshot.nextUid, snapshot.selectedUid,
      snapshot.wallet, snapshot.player.level, snapshot.sheet.damage.samples },
      { 0, 1, 1, 4, 1, 1000000, 20, 600 })
    test.eq({ byUid(snapshot, 1).item.name, byUid(snapshot, 2).item.name, byUid(snapshot, 3).item.name },
      { "Lâmina de estudo", "Armadura de estudo", "Doador de estudo" })
    test.eq({ byUid(snapshot, 1).item.rarity, byUid(snapshot, 2).item.rarity, byUid(snapshot, 2).item.base },
      { "magic", "rare", "leather_armor" })
    local loot = dispatch({ action = "loot", species = "rat", count = 10 })
    test.eq({ loot.ok, loot.result.kills, loot.result.itemLevel }, { true, 10, 3 })
    local combat = dispatch({ action = "combat" })
    test.eq({ combat.result.attacks, combat.result.targetHealth }, { 600, 100 })
    test.expect(combat.result.min <= combat.result.average and combat.result.average <= combat.result.max, "average")
    local craft = dispatch({ action = "craft", uid = 1, operation = "calamidade", confirm = true })
    test.expect(craft.ok and craft.result.operation == "calamidade", "calamity")
    local history = craft.state.history
    test.eq({ history[#history].action, history[#history].cost }, { "craft", 4000 })
    test.eq(history[#history].nextSeed, history[#history].seed + 1)
    -- the limit applies to the gain after the world rate
    test.expect(dispatch({ action = "progress", level = 99 }).ok, "progress")
    local refused = dispatch({ action = "character", mode = "experience", amount = 1000000 })
    test.eq({ refused.reason, refused.message }, { "experience-limit", "Use de 1 a 1.000.000 XP, sem ultrapassar o nível 100." })
    test.expect(dispatch({ action = "character", mode = "experience", amount = 1000 }).ok, "a small gain")
  end,
}
