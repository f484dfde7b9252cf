-- The online presentation: states of a real realm host (run in a second script host, so they
-- cross the data boundary as a server's would) and malformed states handed to receive.
local test = require("test")
local util = require("core.util")
local client = require("view.client")
local progression = require("core.progression")

local TINY = "fixtures/presentation/tiny_map.json"
local STATES = "fixtures/presentation/states/"

local function catalog() return test.fixtureJson("fixtures/assets/atlas.json") end

local function remote()
  client.loadRemote({ catalog = catalog(), map = test.fixtureJson(TINY) })
end

local function state(name) return test.fixtureJson(STATES .. name .. ".json") end

-- Every number a command carries is finite and its sizes and colours in range: what the
-- native frame check asks of a world list.
local function checkFrame(f, name)
  test.eq({ f.width, f.height }, { 240, 176 }, name)
  for i, c in ipairs(f.commands) do
    for _, k in ipairs({ "x", "y", "w", "h" }) do
      local v = c[k]
      if v ~= nil then
        test.expect(util.finite(v) and math.abs(v) < 3.4e38, name .. ": command " .. i .. " " .. k)
      end
    end
    test.expect(c.w == nil or c.w >= 0, name .. ": width")
    for _, ch in ipairs(c.color or {}) do test.expect(util.finite(ch) and ch >= 0 and ch <= 255, name .. ": colour") end
  end
end

-- Realm host in its own script state, with Ana (level 12, enough mana to scry) and Bia far away.
local function world()
  local h = test.host()
  local function call(fn, ...) return h.call("core.realm_host", fn, ...) end
  call("create", { map = test.fixtureJson(TINY), seed = 1 })
  call("join", "1", { name = "Ana", experience = progression.expForLevel(12), mana = 400,
    position = { x = 3, y = 3, z = 7 } })
  call("join", "2", { name = "Bia", position = { x = 21, y = 13, z = 7 } })
  return call
end

local function tileAt(x, y, z)
  for _, t in ipairs(client.describeTiles()) do
    if t.x == x and t.y == y and t.z == z then return t end
  end
end

return {
  ["before the first state"] = function()
    remote()
    test.eq(client.isRemote(), true)
    test.eq(client.ready(), false)
    test.eq(client.tick(16), nil)
    test.eq(client.command({ type = "light" }), nil, "light before a state answers nothing")
    test.fails(client.snapshot, "Carregue o cliente antes de consultar o estado")
    test.fails(function() client.pick(120, 88) end, "Carregue o cliente antes")
    test.fails(function() client.step({ elapsedMs = 16 }) end, "No modo remoto o comando vai para o servidor")
  end,

  ["server states are presented and the clock glides"] = function()
    local call = world()
    remote()
    local views = call("tick", 50)
    local f = client.receive(views["1"])
    checkFrame(f, "first state")
    test.eq(client.ready(), true)
    test.eq(client.snapshot().clockMs, 50)
    test.eq(client.snapshot().player.name, "Ana")
    test.expect(client.snapshot().inventory ~= nil, "inventory")

    -- A large tick stops 150 ms past the newest server clock; the clock never goes back.
    client.tick(1000)
    test.eq(client.snapshot().clockMs, 200)
    for _, bad in ipairs({ 0 / 0, -5, math.huge, "16" }) do
      client.tick(bad)
      test.eq(client.snapshot().clockMs, 200, "tick of " .. tostring(bad))
    end

    -- An older server state is presented at the presented clock.
    views = call("tick", 50)
    local older = util.copy(views["1"])
    older.clockMs = 20
    older.inventory = nil
    test.eq(client.receive(older, true), true, "deferred")
    test.eq(client.snapshot().clockMs, 200)
    test.expect(client.snapshot().inventory ~= nil, "a state without inventory keeps the last one")

    -- "light" changes the picture locally; other commands belong to the server.
    checkFrame(client.command({ type = "light" }), "light")
    test.fails(function() client.command({ type = "stopWalk" }) end, "No modo remoto o comando vai para o servidor")

    -- The player walks south: the next states follow.
    call("intent", "1", 0, 1)
    for _ = 1, 12 do
      checkFrame(client.receive(call("tick", 50)["1"]), "walking")
      checkFrame(client.tick(16), "tick")
    end
    test.expect(client.snapshot().player.y > 3, "walked south")
    test.eq(client.camera(), client.frame().camera)
  end,

  ["scrying shows the far player while it lasts"] = function()
    local call = world()
    remote()
    client.receive(call("tick", 50)["1"])
    local own = client.camera()
    test.eq({ own.x, own.y }, { 3.0, 3.0 })
    call("command", "1", { type = "cast", spell = "exiva_visio", targetName = "Bia" })
    local v = call("tick", 50)["1"]
    test.expect(v.scry ~= nil and v.scry.targetName == "Bia", "the realm scries")
    client.receive(v)
    local far = client.camera()
    test.eq({ far.x, far.y }, { 21.0, 13.0 }, "the camera on Bia")
    test.eq(client.snapshot().player.name, "Ana", "the snapshot stays the player's own")
    local expires = v.scry.expiresAt
    while client.snapshot().clockMs < expires do
      local views = call("tick", 50)
      client.receive(views["1"])
    end
    local back = client.camera()
    test.eq({ back.x, back.y }, { 3.0, 3.0 }, "back after expiresAt")
  end,

  ["malformed states are refused or repaired"] = function()
    local cases = {
      { "clock as text", "clock_text", "clockMs" },
      { "player x 1.5", "player_fraction", "player" },
      { "player floor 16", "player_floor", "player" },
      { "creatures a number", "creatures_number" },
      { "a creature at y 1e300", "creature_far" },
      { "a tile with a text x", "tile_text_x" },
      { "a scry without view", "scry_without_view" },
      { "events with bad types", "event_table_type" },
    }
    for _, c in ipairs(cases) do
      remote()
      local first = state("valid")
      checkFrame(client.receive(first), c[1] .. " first")
      local clock = client.snapshot().clockMs
      local frame = client.frame()
      local ok, err = client.receive(state(c[2]))
      if c[3] then
        test.eq({ ok, err }, { false, "Estado do mundo inválido: " .. c[3] }, c[1])
        test.eq(client.snapshot().clockMs, clock, c[1] .. " clock unchanged")
        test.expect(client.frame().commands == frame.commands, c[1] .. " frame unchanged")
      else
        test.eq(type(ok), "table", c[1] .. " accepted")
        checkFrame(ok, c[1])
        checkFrame(client.tick(30), c[1] .. " tick")
        checkFrame(client.command({ type = "light" }), c[1] .. " light")
      end
      local nextState = state("valid")
      nextState.clockMs = 900
      checkFrame(client.receive(nextState), c[1] .. " next")
      test.eq(client.snapshot().clockMs, 900, c[1] .. " next presented")
    end
  end,

  ["repairs keep what the presentation reads usable"] = function()
    remote()
    client.receive(state("valid"))
    local s = state("creatures_number")
    s.visibility, s.level, s.inventory = "x", 3, "bag"
    s.player.cool = 0 / 0
    client.receive(s)
    local snap = client.snapshot()
    test.eq(snap.creatures, util.array({}))
    test.eq(snap.level.maxZ, 8, "the map's level")
    test.eq(type(snap.visibility.alpha), "table")
    test.eq(snap.player.cool, nil)
    test.eq(type(snap.inventory), "table", "the previous inventory kept")
    test.eq(math.type(snap.player.x), "integer")

    client.receive(state("event_table_type"))
    local kept = {}
    for _, e in ipairs(client.snapshot().events) do kept[#kept + 1] = e.id end
    test.eq(kept, { 4 }, "only the well-formed player_moved stays")
  end,

  ["tile entries change the map in place, also with a refused state"] = function()
    remote()
    client.receive(state("valid"))
    test.eq(tileAt(5, 5, 7).ground, "grass")
    local ok = client.receive(state("clock_text"))
    test.eq(ok, false)
    test.eq(tileAt(5, 5, 7).ground, "sand", "changed though the state was refused")
    client.receive(state("tile_text_x"))
    test.eq(tileAt(6, 5, 7).ground, "grass", "text x skipped")
    local t = tileAt(7, 5, 7)
    test.eq(t.ground, "sand")
    test.eq(t.items, util.array({ "nada", { wall = "stone" } }), "only strings and id or wall tables")
    test.eq(client.snapshot().tiles, nil, "the tile list leaves the state")
    -- A tile the map lacks is ignored.
    local s = state("valid")
    s.tiles = { { x = 500, y = 5, z = 7, ground = "sand" } }
    test.eq(type(client.receive(s)), "table")
  end,
}
