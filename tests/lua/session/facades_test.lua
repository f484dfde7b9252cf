-- The offline session, the simulation builder and the world server's realm host, called as
-- the client and a world server call them.
local test = require("test")
local util = require("core.util")
local session = require("core.session")
local host = require("core.realm_host")
local progression = require("core.progression")
local loot = require("core.loot")
local creatures = require("core.creatures")

local SMALL = "fixtures/session/realm_small.json"

local function map() return test.fixtureJson(SMALL) end

-- Makes building the level fail, after the entities document is already applied.
local function failingLevel(fn)
  local format = require("core.map.format")
  local build = format.worldFromMap
  format.worldFromMap = function() error("nível quebrado", 0) end
  local ok, err = pcall(fn)
  format.worldFromMap = build
  test.expect(not ok, "the create failed")
  return err
end

local function rates()
  return { progression.EXPERIENCE_RATE, progression.SKILL_RATE, progression.REGEN_RATE, loot.DROP_RATE }
end

local function entitiesWithRatHealth(n)
  return { format = "tarnwick.entities", version = 1,
    entities = { ["creature:rat"] = { maxHealth = n } } }
end

return {
  ["session calls before a load raise"] = function()
    test.eq(session.initialized(), false)
    local calls = {
      function() session.step({ elapsedMs = 50 }) end,
      function() session.command({ type = "stopWalk" }) end,
      session.snapshot, session.exportMap, session.describeWorld, session.active,
    }
    for i, call in ipairs(calls) do
      local msg = test.fails(call, "Carregue o mapa antes de avançar a simulação")
      test.expect(msg ~= nil, "call " .. i)
    end
  end,

  ["session load, step and command exchange views"] = function()
    local first = session.load({ map = map(), nativeCombat = true, progression = true, seed = 3 })
    test.eq(session.initialized(), true)
    test.eq(first.player.id, "player")
    test.eq(first.clockMs, 0)
    local v = session.step({ elapsedMs = 50, intent = { dx = 1 } })
    test.eq(v.clockMs, 50)
    test.eq(v.player.x, first.player.x + 1, "missing dy counts as 0")
    local answer = session.command({ type = "stopWalk" })
    test.eq(answer.result, true)
    test.eq(answer.state.clockMs, 50)
    local snap = session.snapshot()
    test.eq(snap.clockMs, 50)
    snap.clockMs = 999
    test.eq(session.snapshot().clockMs, 50, "snapshot is a copy")
    test.expect(type(session.exportMap().floors) == "table", "exportMap")
    test.expect(#session.describeWorld() > 0, "describeWorld")
    test.expect(session.active().realm ~= nil, "active realm session")
  end,

  ["session step and command refuse bad shapes"] = function()
    session.load({ map = map(), nativeCombat = true, progression = true })
    local cases = {
      { "non-table input", function() session.step(7) end, "Tempo decorrido inválido" },
      { "negative time", function() session.step({ elapsedMs = -1 }) end, "Tempo decorrido inválido" },
      { "NaN time", function() session.step({ elapsedMs = 0 / 0 }) end, "Tempo decorrido inválido" },
      { "text intent", function() session.step({ elapsedMs = 50, intent = "n" }) end, "Intenção deve ser" },
      { "intent of 2", function() session.step({ elapsedMs = 50, intent = { dx = 2 } }) end, "Intenção deve ser" },
      { "half intent", function() session.step({ elapsedMs = 50, intent = { dy = 0.5 } }) end, "Intenção deve ser" },
      { "non-table command", function() session.command("attack") end, "Comando inválido" },
      { "unknown type", function() session.command({ type = "fly" }) end, "Comando desconhecido: fly" },
      { "missing type", function() session.command({}) end, "Comando desconhecido: nil" },
      { "table type", function() session.command({ type = {} }) end, "Comando desconhecido: table" },
    }
    for _, row in ipairs(cases) do
      local msg = test.fails(row[2], row[3])
      test.expect(msg, row[1])
    end
    test.eq(session.snapshot().clockMs, 0, "nothing advanced")
    test.eq(session.snapshot().player.x, 2, "no intent was kept")
    session.step({ elapsedMs = 50 })
    test.eq(session.snapshot().player.x, 2, "the refused intent never moved the player")
  end,

  ["a failed load keeps the old simulation and its entities"] = function()
    session.load({ map = map(), entities = entitiesWithRatHealth(77), nativeCombat = true, progression = true })
    session.step({ elapsedMs = 50 })
    local err = failingLevel(function()
      session.load({ map = map(), entities = entitiesWithRatHealth(5), nativeCombat = true, progression = true })
    end)
    test.eq(err, "nível quebrado", "the original error")
    test.eq(session.snapshot().clockMs, 50, "old simulation kept")
    test.eq(creatures.KINDS.rat.maxHealth, 77, "old entities back in force")
    test.fails(function() session.load({}) end, "Mapa obrigatório")
    test.eq(creatures.KINDS.rat.maxHealth, 77, "still the kept entities")
  end,

  ["the legacy mode walks, fights and respawns with fixed damage"] = function()
    local cases = {
      { "native combat", true },
      { "plain", false },
    }
    for _, row in ipairs(cases) do
      local m = map()
      m.spawns = util.array({ { x = 3, y = 2, z = 7, kind = "rat", dir = 4 } })
      local snap = session.load({ map = m, nativeCombat = row[2], progression = false })
      test.eq(snap.player.x, 2, row[1] .. ": starts at the map start")
      test.eq(snap.targetId, nil, row[1] .. ": nothing selected")
      local a
      if row[2] then
        test.eq(session.command({ type = "select", id = "creature-1" }).result, true, row[1] .. ": select")
        test.fails(function() session.command({ type = "select", position = { x = 1.5, y = 0, z = 7 } }) end,
          "Posição de alvo inválida")
        a = session.command({ type = "attack" })
        test.eq(a.result.ok, true, row[1] .. ": attack")
        test.eq(session.command({ type = "attack" }).result.reason, "cooldown", row[1] .. ": cooldown")
        test.eq(session.command({ type = "respawn" }).result.reason, "player-alive", row[1] .. ": respawn alive")
      else
        a = session.command({ type = "attack" })
        test.eq(a.result.ok, true, row[1] .. ": attack")
        test.fails(function() session.command({ type = "select", id = "creature-1" }) end,
          "Comando desconhecido: select")
      end
      test.eq(a.result.damage, 5, row[1] .. ": fixed melee damage")
      test.eq(a.state.events[#a.state.events].type, "attack", row[1] .. ": attack event")
      test.eq(a.state.events[1].id ~= nil, row[2], row[1] .. ": events numbered only with native combat")
      test.fails(function() session.command({ type = "walkTo", position = { x = "a" } }) end, "Posição inválida")
      test.eq(session.command({ type = "walkTo", position = { x = 2, y = 5, z = 7 } }).result.ok, true,
        row[1] .. ": walk")
      for _ = 1, 40 do session.step({ elapsedMs = 50 }) end
      test.eq(session.snapshot().player.y, 5, row[1] .. ": walked there")
      test.fails(function() session.command({ type = "cast" }) end, "Comando desconhecido: cast")
      test.fails(function() session.load({ map = m, progression = false, passageLockMs = -1 }) end,
        "Prazo de passagem inválido")
    end
  end,

  ["realm host calls before create raise"] = function()
    local calls = {
      function() host.join("1", {}) end, function() host.leave("1") end, function() host.has("1") end,
      host.count, function() host.announce("x") end, function() host.save("1") end,
      function() host.intent("1", 0, 0) end, function() host.command("1", {}) end,
      function() host.tick(50) end, host.saveAll,
    }
    for _, call in ipairs(calls) do test.fails(call, "Crie o reino antes") end
  end,

  ["realm host rates: valid ones apply, ones above the cap run at it, others keep the defaults"] = function()
    local cases = {
      { "zero and negative", { experience = 0, skill = -1, regen = 0 / 0, loot = math.huge }, { 5, 5, 3, 1 } },
      { "text and minus infinity", { skill = "5", loot = -math.huge }, { 5, 5, 3, 1 } },
      { "above the cap", { experience = 1e300, skill = 1000.5, regen = 1001, loot = 4000 },
        { 1000, 1000, 1000, 1000 } },
      { "valid", { experience = 10, skill = 2.5, regen = 1000, loot = 0.5 }, { 10, 2.5, 1000, 0.5 } },
      { "partly valid", { experience = 7, loot = 0 }, { 7, 5, 3, 1 } },
      { "none after valid ones", nil, { 5, 5, 3, 1 } },
    }
    for _, row in ipairs(cases) do
      test.eq(host.create({ map = map(), seed = 2, rates = row[2] }), true, row[1])
      test.eq(rates(), row[3], row[1])
    end
  end,

  ["a failed host create keeps the realm, its rates and entities"] = function()
    host.create({ map = map(), entities = entitiesWithRatHealth(66), rates = { experience = 9 } })
    host.join("1", {})
    local err = failingLevel(function()
      host.create({ map = map(), entities = entitiesWithRatHealth(3), rates = { experience = 2 } })
    end)
    test.eq(err, "nível quebrado", "the original error")
    test.eq(rates(), { 9, 5, 3, 1 }, "rates kept")
    test.eq(creatures.KINDS.rat.maxHealth, 66, "entities kept")
    test.eq(host.has("1"), true, "realm kept")
  end,

  ["the realm host raises the realm's own texts without a location"] = function()
    host.create({ map = map() })
    local cases = {
      { "join", function() host.join("", {}) end, "Id de jogador inválido" },
      { "tick", function() host.tick(-1) end, "Tempo decorrido inválido" },
      { "save", function() local s = host.save("nobody") return s end, "Jogador fora do mundo" },
      { "create", function() host.create({ map = 5 }) end, "Mapa obrigatório" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(case[2])
      test.eq({ ok, err }, { false, case[3] }, case[1])
    end
  end,

  ["realm host answers a world server's calls"] = function()
    host.create({ map = map(), seed = 4, firstUid = 100 })
    test.eq(host.join("7", { name = "Ana" }), true)
    local ok, displaced = host.join("7", { name = "Ana" })
    test.eq(ok, true, "duplicate join")
    test.eq(displaced.name, "Ana", "displaced save returned")
    test.eq(host.join("8", { name = "Bia" }), true)
    test.eq(host.count(), 2)
    test.eq(host.has("8"), true)
    test.eq(host.intent("9", 1, 0), false, "unknown id")
    test.eq(host.intent("7", 1, 0), true)
    test.eq(host.intent("7", 3, 0), false, "bad intent")
    test.eq(host.command("7", { type = "select", position = { x = 0, y = 0, z = 7 } }), { ok = false },
      "select on an empty tile")
    test.eq(host.command("7", { type = "stopWalk" }), { ok = true })
    test.eq(host.command("7", { type = "fly" }), { ok = false, reason = "unknown-command" })
    test.eq(host.command("7", { type = "lootTake", corpseId = "x", index = 1 }).reason, "no-corpse")
    test.eq(host.command("7", { type = "look", position = "here" }), { ok = false, reason = "invalid" },
      "a raised handler's error text is dropped")
    test.eq(host.command("nobody", { type = "stopWalk" }), { ok = false, reason = "not-joined" })
    test.eq(host.announce("  Olá  ", 50), 2)
    test.fails(function() host.tick(-5) end, "Tempo decorrido inválido")
    local views = host.tick(50)
    test.eq(util.keys(views), { "7", "8" }, "a view per player")
    test.expect(type(views["7"].tiles) == "table", "tiles sent")
    test.expect(#views["7"].events > 0, "events delivered")
    test.eq(#host.tick(50)["7"].events, 0, "drained once")
    local saves = host.saveAll()
    test.eq(util.keys(saves), { "7", "8" })
    test.eq(saves["8"].name, "Bia")
    test.eq(host.save("7").name, "Ana")
    test.eq(host.leave("8").name, "Bia")
    test.eq(host.leave("8"), nil)
    test.eq(host.count(), 1)
  end,
}
