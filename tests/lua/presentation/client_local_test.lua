-- The offline presentation over the real session facade.
local test = require("test")
local util = require("core.util")
local session = require("core.session")
local creatures = require("core.creatures")
local client = require("view.client")

local TINY = "fixtures/presentation/tiny_map.json"
local THORNMERE = "fixtures/session/thornmere.json"
local DOOR = { x = 4, y = 3, z = 7 }

local function catalog() return test.fixtureJson("fixtures/assets/atlas.json") end

local function ratHealth(n)
  return { format = "tarnwick.entities", version = 1, entities = { ["creature:rat"] = { maxHealth = n } } }
end

-- Makes the world build fail, after the entities document is already applied.
local function failingWorld(fn)
  local format = require("core.map.format")
  local build = format.worldFromMap
  format.worldFromMap = function() error("mundo quebrado", 0) end
  local ok, err = pcall(fn)
  format.worldFromMap = build
  test.expect(not ok, "the load failed")
  return err
end

-- The sprites drawn for the items of one tile, by the role the scene gives them.
local function itemSprites(frame, camera, tile)
  local geometry = require("view.geometry")
  local cx, cy = geometry.place(tile, camera)
  local out = {}
  for _, c in ipairs(frame.commands) do
    if c.kind == "sprite" and c.role == "item" and c.floor == tile.z
      and c.x < cx + 8 and c.x + c.w > cx - 8 and c.y < cy + 8 and c.y + c.h > cy - 8 then
      out[#out + 1] = c.sprite
    end
  end
  return out
end

return {
  ["session tiles are the live list, describeWorld a copy"] = function()
    test.fails(session.tiles, "Carregue o mapa antes de avançar a simulação")
    session.load({ map = test.fixtureJson("fixtures/session/realm_small.json"), nativeCombat = true,
      progression = true })
    local live = session.tiles()
    test.expect(live == session.active().realm.world.values(), "the world's own list")
    test.expect(live == session.tiles(), "no copy per call")
    local copy = session.describeWorld()
    test.expect(copy ~= live and copy[1] ~= live[1], "describeWorld copies")
    test.eq(copy, live)
  end,

  ["calls before a load raise"] = function()
    local cases = {
      { "step", function() client.step({ elapsedMs = 16 }) end, "Carregue o cliente antes" },
      { "command", function() client.command({ type = "stopWalk" }) end, "Carregue o cliente antes" },
      { "snapshot", client.snapshot, "Carregue o cliente antes de consultar o estado" },
      { "camera", client.camera, "Carregue o cliente antes" },
      { "pick", function() client.pick(0, 0) end, "Carregue o cliente antes" },
      { "frame", client.frame, "Carregue o cliente antes de desenhar" },
      { "load without catalog", function() client.load({ map = test.fixtureJson(TINY) }) end,
        "Catálogo obrigatório" },
      { "loadRemote without map", function() client.loadRemote({ catalog = catalog() }) end,
        "Catálogo e mapa obrigatórios" },
    }
    for _, c in ipairs(cases) do test.fails(c[2], c[3]) end
    test.eq(client.ready(), false)
    test.eq(client.isRemote(), false)
  end,

  ["thornmere loads and steps"] = function()
    local first = client.load({ catalog = catalog(), map = test.fixtureJson(THORNMERE) })
    test.eq({ first.width, first.height }, { 240, 176 })
    test.expect(#first.commands > 100, "the start is drawn: " .. #first.commands)
    test.eq(client.ready(), true)
    test.eq(client.isRemote(), false)
    local s = client.snapshot()
    test.eq({ s.player.x, s.player.y, s.player.z }, { 39, 30, 7 })
    test.eq(client.camera(), first.camera)
    for _ = 1, 10 do client.step({ elapsedMs = 16, intent = { dx = 1, dy = 0 } }) end
    test.eq(client.snapshot().clockMs, 160)
    test.expect(client.snapshot().player.x > 39, "walked east")
    local f = client.frame()
    test.expect(f ~= client.frame() and f.commands == client.frame().commands, "copies share the list")
    test.fails(function() client.tick(16) end, "Cliente não está em modo remoto")
    test.fails(function() client.receive({}) end, "Cliente não está em modo remoto")
  end,

  ["a door opened by use is drawn open in the next frame"] = function()
    local before = client.load({ catalog = catalog(), map = test.fixtureJson(TINY) })
    local closed = itemSprites(before, before.camera, DOOR)
    test.expect(#closed == 1, "one door sprite")
    local after = client.command({ type = "use", position = util.copy(DOOR) })
    local open = itemSprites(after, after.camera, DOOR)
    test.expect(#open == 1 and open[1] ~= closed[1], "the open door's art: " .. tostring(open[1]))
    local tile
    for _, t in ipairs(session.tiles()) do
      if t.x == DOOR.x and t.y == DOOR.y and t.z == DOOR.z then tile = t end
    end
    test.eq(tile.items[1].open, true, "changed in the live tile")
  end,

  ["a screen point becomes the command's position"] = function()
    client.load({ catalog = catalog(), map = test.fixtureJson(TINY) })
    -- One tile east of the player at the canvas centre: the door.
    local f = client.command({ type = "use", screenX = 136, screenY = 88 })
    test.eq(f.width, 240)
    local tile
    for _, t in ipairs(session.tiles()) do
      if t.x == DOOR.x and t.y == DOOR.y and t.z == DOOR.z then tile = t end
    end
    test.eq(tile.items[1].open, true)
    -- A point that is not a number gives no position: the realm refuses, nothing raises.
    client.command({ type = "use", screenX = 0 / 0, screenY = 88 })
    test.eq(tile.items[1].open, true)
    test.fails(function() client.command({ type = "nada" }) end, "Comando desconhecido: nada")
  end,

  ["a failed load keeps the previous game"] = function()
    client.load({ catalog = catalog(), map = test.fixtureJson(TINY), entities = ratHealth(77) })
    client.step({ elapsedMs = 40 })
    local snap = client.snapshot()
    test.fails(function()
      client.load({ catalog = catalog(), map = { format = "tarnwick.map", floors = "x" }, entities = ratHealth(5) })
    end)
    test.eq(client.isRemote(), false)
    test.eq(client.snapshot(), snap)
    test.eq(creatures.KINDS.rat.maxHealth, 77)
    local err = failingWorld(function()
      client.loadRemote({ catalog = catalog(), map = test.fixtureJson(TINY), entities = ratHealth(5) })
    end)
    test.eq(err, "mundo quebrado")
    test.eq(client.isRemote(), false)
    test.eq(client.snapshot(), snap)
    test.eq(creatures.KINDS.rat.maxHealth, 77)
    test.eq(client.step({ elapsedMs = 10 }).width, 240)

    client.loadRemote({ catalog = catalog(), map = test.fixtureJson(TINY), entities = ratHealth(33) })
    test.eq(creatures.KINDS.rat.maxHealth, 33)
    test.fails(function()
      client.load({ catalog = catalog(), map = { format = "tarnwick.map", floors = "x" }, entities = ratHealth(5) })
    end)
    test.eq(client.isRemote(), true)
    test.eq(creatures.KINDS.rat.maxHealth, 33, "the remote definitions back")
    failingWorld(function()
      client.loadRemote({ catalog = catalog(), map = test.fixtureJson(TINY), entities = ratHealth(9) })
    end)
    test.eq(client.isRemote(), true)
    test.eq(creatures.KINDS.rat.maxHealth, 33)
  end,
}
