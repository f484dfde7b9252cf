local test = require("test")
local util = require("core.util")
local elements = require("core.map.elements")
local format = require("core.map.format")
local editor = require("editor.map_document")
local scripted = require("support.scripted_random")

local function doc(tiles, z)
  local list = util.array({})
  for i, t in ipairs(tiles or {}) do list[i] = t end
  return { format = "tarnwick.map", version = 2, name = "meu-mapa",
    floors = util.array({ { z = z or 0, tiles = list } }) }
end

local function tilesOf(map, z)
  local floor = editor.floorOf(map, z or 0, false)
  return floor and floor.tiles or {}
end

local lcg = require("support.lcg").new

local function assertTidy(map, where)
  local ok, err = pcall(format.validateMap, map)
  test.expect(ok, where .. ": " .. tostring(err))
  local seen = {}
  local function walk(t)
    test.expect(not seen[t], where .. ": a table is shared")
    seen[t] = true
    for _, v in pairs(t) do
      if type(v) == "table" then walk(v) end
    end
  end
  walk(map)
  local lastZ = -1
  for _, floor in ipairs(map.floors) do
    test.expect(floor.z > lastZ and #floor.tiles > 0, where .. ": floors sorted and not empty")
    lastZ = floor.z
    local prev
    for _, tile in ipairs(floor.tiles) do
      if prev then
        test.expect(prev.y < tile.y or (prev.y == tile.y and prev.x < tile.x), where .. ": tiles sorted")
      end
      local content = false
      for k, v in pairs(tile) do
        if k ~= "x" and k ~= "y" and not (k == "items" and #v == 0) then content = true end
      end
      test.expect(content, where .. ": empty tile")
      prev = tile
    end
  end
end

return {
  ["painting tiles"] = function()
    local exit = { dx = 1, dy = 0 }
    local cases = {
      { "a ground piece painted as an item lies on the old ground", { { x = 1, y = 1, ground = "dirt" } },
        { tool = "item", item = "pack-floor-dirt-hole" },
        { { x = 1, y = 1, ground = "pack-floor-dirt-hole", baseGround = "dirt" } } },
      { "a ground piece leaves the stack", { { x = 1, y = 1, ground = "dirt", items = { "pack-floor-pit", "bush" } } },
        { tool = "ground", ground = "pack-floor-dirt-hole", manual = true, groundVariant = 2.0 },
        { { x = 1, y = 1, ground = "pack-floor-dirt-hole", baseGround = "dirt", items = { "bush" }, groundManual = true,
          groundVariant = 2 } } },
      { "an old piece keeps the tile's own base",
        { { x = 1, y = 1, ground = "pack-floor-pit", baseGround = "grass" } },
        { tool = "ground", ground = "pack-floor-dirt-hole" },
        { { x = 1, y = 1, ground = "pack-floor-dirt-hole", baseGround = "grass" } } },
      { "a different ground clears the exits",
        { { x = 1, y = 1, ground = "pack-floor-pit", exit = exit, revealBelow = true, baseGround = "dirt" } },
        { tool = "ground", ground = "dirt" }, { { x = 1, y = 1, ground = "dirt" } } },
      { "repainting the same ground keeps them",
        { { x = 1, y = 1, ground = "pack-floor-pit", exit = exit, revealBelow = true } },
        { tool = "ground", ground = "pack-floor-pit" },
        { { x = 1, y = 1, ground = "pack-floor-pit", exit = exit, revealBelow = true } } },
      { "a ground without stepOpen drops the passage", { { x = 1, y = 1, ground = "grass", passage = "open" } },
        { tool = "ground", ground = "grass", rotation = 2 }, { { x = 1, y = 1, ground = "grass" } } },
      { "rotation 5 turns an item once", { { x = 1, y = 1, ground = "grass", items = { "chair" } } },
        { tool = "item", item = "chair", rotation = 5 },
        { { x = 1, y = 1, ground = "grass", items = { { id = "chair", rotation = 1 } } } } },
      { "rotation 0 removes it", { { x = 1, y = 1, items = { { id = "chair", rotation = 3, count = 2 } } } },
        { tool = "item", item = "chair", rotation = 0.5 }, { { x = 1, y = 1, items = { { id = "chair", count = 2 } } } } },
      { "a wall replaces the first wall", { { x = 1, y = 1, items = { "bush", { wall = "cave" }, { wall = "cave" } } } },
        { tool = "wall", wall = "stone", wallManual = true, wallFlipX = 1, wallFlipY = true, wallVariant = 2 },
        { { x = 1, y = 1, items = { "bush", { wall = "stone", manual = true, shape = "vertical", flipX = false, flipY = true,
          variant = 2 }, { wall = "cave" } } } } },
      { "a wall is appended to a new tile", {}, { tool = "wall", wall = "stone" },
        { { x = 1, y = 1, items = { { wall = "stone" } } } } },
      { "wall-erase keeps the rest and paints no ground", { { x = 1, y = 1, items = { { wall = "stone" }, "bush" } } },
        { tool = "wall-erase", wall = "pack-floor-dirt-hole" }, { { x = 1, y = 1, items = { "bush" } } } },
      { "erase drops the tile", { { x = 1, y = 1, ground = "grass", groundManual = true, items = { "bush" } },
        { x = 2, y = 1, ground = "dirt" } },
        { tool = "erase" }, { { x = 2, y = 1, ground = "dirt" } } },
      { "an unknown tool changes nothing", { { x = 1, y = 1, ground = "grass" }, { x = 0, y = 1, ground = "dirt" } },
        { tool = "spray", ground = "dirt" }, { { x = 1, y = 1, ground = "grass" }, { x = 0, y = 1, ground = "dirt" } } },
      { "a new tile goes in row order", { { x = 0, y = 0, ground = "dirt" }, { x = 5, y = 2, ground = "dirt" } },
        { tool = "ground", ground = "grass" },
        { { x = 0, y = 0, ground = "dirt" }, { x = 1, y = 1, ground = "grass" }, { x = 5, y = 2, ground = "dirt" } } },
    }
    for _, c in ipairs(cases) do
      local map = doc(util.copy(c[2]))
      editor.paintTileData(map, 0, 1.0, 1, c[3])
      test.eq(tilesOf(map), c[4], c[1])
    end
    local map = doc({})
    editor.paintTileData(map, 0, 1, 1, { tool = "ground", ground = "pack-floor-pit", rotation = 7 })
    test.eq(tilesOf(map)[1].rotation, elements.isRotatableGround("pack-floor-pit") and 3 or nil, "ground rotation")
    test.eq(math.type(tilesOf(map)[1].x), "integer")
  end,

  ["rooms"] = function()
    local map = doc({ { x = 2, y = 2, ground = "pack-floor-pit", baseGround = "dirt", exit = { dx = 0, dy = 1 },
      items = { { wall = "cave" }, "bush" } } })
    test.eq(editor.paintRoomData(map, 0, { x = 3, y = 3 }, { x = 1.0, y = 1 }, "grass#2", "stone"), { x = 1, y = 1 })
    local tiles = tilesOf(map)
    test.eq(#tiles, 9)
    -- inside the border the stack stays as it was
    test.eq(tiles[5], { x = 2, y = 2, ground = "grass", groundVariant = 2, items = { { wall = "cave" }, "bush" } }, "inside")
    test.eq(tiles[1], { x = 1, y = 1, ground = "grass", groundVariant = 2, items = { { wall = "stone" } } }, "corner")
    editor.paintRoomData(map, 0, { x = 1, y = 2 }, { x = 1, y = 2 }, "dirt", "cave")
    test.eq(tilesOf(map)[4], { x = 1, y = 2, ground = "dirt", items = { { wall = "cave" } } }, "one-tile room")
  end,

  ["raising edits leave the document as it was"] = function()
    local base = doc({ { x = 1, y = 1, ground = "grass", items = { "bush" } } })
    local cases = {
      { function(m) editor.paintTileData(m, 0, 1.5, 1, { tool = "ground", ground = "dirt" }) end,
        "editor: posição inválida (1.5,1,z0)" },
      { function(m) editor.paintTileData(m, 16, 1, 1, { tool = "erase" }) end, "editor: posição inválida (1,1,z16)" },
      { function(m) editor.paintTileData(m, 0, 2 ^ 60, 1, { tool = "erase" }) end,
        "editor: posição inválida (1152921504606846976,1,z0)" },
      { function(m) editor.paintTileData(m, 0, "1", 1, { tool = "erase" }) end, "editor: posição inválida (1,1,z0)" },
      { function(m) editor.paintTileData(m, 0, 2, 2, { tool = "ground" }) end, "precisa de uma chave" },
      { function(m) editor.paintTileData(m, 0, 2, 2, { tool = "wall", wall = "" }) end, "precisa de uma chave" },
      { function(m) editor.paintTileData(m, 0, 2, 2, { tool = "item", item = 4 }) end, "precisa de uma chave" },
      { function(m) editor.paintRoomData(m, 0, { x = 0, y = 0 }, { x = 3, y = 3 }, "grass", nil) end,
        "editor: a sala precisa de um chão e de uma parede" },
      { function(m) editor.paintRoomData(m, 0, { x = 0, y = 0 }, { x = 1024, y = 1023 }, "grass", "stone") end,
        "editor: sala grande demais" },
      { function(m) editor.paintRoomData(m, 0, { x = 0, y = 0 }, { x = 0 / 0, y = 1 }, "grass", "stone") end,
        "editor: posição inválida (" },
      { function(m) editor.eraseTop(m, { x = 1, y = 1 }) end, "editor: posição inválida (1,1,znil)" },
      { function(m) editor.paintMaterial(m, { x = 1, y = 1, z = -1 }, { type = "ground", key = "dirt" }) end,
        "editor: posição inválida (1,1,z-1)" },
    }
    for i, c in ipairs(cases) do
      local map = util.copy(base)
      local text = test.fails(function() c[1](map) end, c[2])
      test.expect(text:sub(1, 8) == "editor: ", "raised without a position: " .. text)
      test.eq(map, base, "case " .. i)
    end
    test.eq(editor.tileAt(base, { x = 1.5, y = 1, z = 0 }), nil)
    test.eq(editor.tileAt(base, { x = 1.0, y = 1, z = 0 }), { x = 1, y = 1, ground = "grass", items = { "bush" } })
  end,

  ["tops, erasing and tidying"] = function()
    local map = doc({ { x = 2, y = 2, ground = "grass", items = { "bush", { wall = "stone" } } } })
    local at = { x = 2, y = 2, z = 0 }
    test.eq(editor.topOfTile(map, at), { kind = "wall", id = "stone" })
    test.eq(editor.eraseTop(map, at), { kind = "wall", id = "stone" })
    test.eq(editor.eraseTop(map, at), { kind = "item", id = "bush" })
    format.validateMap(map)
    test.eq(editor.eraseTop(map, at), { kind = "ground", id = "grass" })
    test.eq(map.floors, util.array())
    format.validateMap(map)
    test.eq(editor.eraseTop(map, at), nil)
    local cases = {
      { { x = 0, y = 0 }, false }, { { x = 0, y = 0, items = {} }, false }, { { x = 0, y = 0, groundManual = true }, true },
      { { x = 0, y = 0, open = false }, true }, { { x = 0, y = 0, items = { "bush" } }, true },
    }
    for i, c in ipairs(cases) do
      local m = doc({ c[1] }, 3)
      editor.trimMap(m)
      test.eq(#m.floors, c[2] and 1 or 0, "case " .. i)
    end
    local m = { floors = { { z = 2, tiles = { { x = 1, y = 1, ground = "a" }, { x = 0, y = 1, ground = "b" } } },
      { z = 1, tiles = { { x = 5, y = 0, ground = "c" }, { x = 5, y = 0, ground = "d" }, { x = 4, y = 0, ground = "e" } } } } }
    editor.trimMap(m)
    local order = {}
    for _, f in ipairs(m.floors) do
      for _, t in ipairs(f.tiles) do order[#order + 1] = f.z .. t.ground end
    end
    test.eq(order, { "1e", "1c", "1d", "2b", "2a" })
    test.eq(editor.materialFor({ wall = "stone" }), { type = "wall", key = "stone" })
    test.eq(editor.materialFor("pack-wall-stone-h-a"), { type = "wall", key = "pack-wall-stone-h-a" })
    test.eq(editor.materialFor({ id = "bush" }), { type = "item", key = "bush" })
    test.eq(editor.emptyMap(), { format = "tarnwick.map", version = 2, name = "meu-mapa", floors = util.array() })
    test.expect(editor.groundVariants == elements.groundVariants and editor.splitGroundKey == elements.splitGroundKey
      and editor.isExactGroundKey == elements.isExactGroundKey, "re-exports are the vocabulary's own")
  end,

  ["variants and materials"] = function()
    local function draws(list)
      local script = {}
      for i, v in ipairs(list) do script[i] = { "float", v } end
      return scripted.new(script).float
    end
    local cases = {
      { { 4, 100, { 0.5, 0.99 } }, 3 },
      { { 4, 30, { 0.5 } }, 0 },
      { { 4, 30, { 0.2, 0.0 } }, 1 },
      { { 1, 100, {} }, 0 },
      { { 4.9, nil, { 0.1, 0.99999 } }, 3 },
      { { 1 / 0, 100, {} }, 0 },
      { { 4, 0 / 0, {} }, 0 },
      { { 4, "50", {} }, 0 },
      { { 4, 150, { 0.999, 0.0 } }, 1 },
      -- a source that answers 1.0 still gives the last variant
      { { 4, 100, { 0.0, 1.0 } }, 3 },
    }
    for i, c in ipairs(cases) do
      test.eq(editor.variantAt(c[1][1], c[1][2], draws(c[1][3])), c[2], "case " .. i)
    end
    test.expect(editor.wallVariantAt == editor.variantAt, "one function")
    local paints = {
      { { type = "ground", key = "grass#2" }, { ground = "grass", groundVariant = 2 } },
      { { type = "ground", key = "grass#2", pick = 3 }, { ground = "grass", groundVariant = 3 } },
      { { type = "ground", key = "grass", pick = 4, vary = true, varyChance = 100, random = draws({ 0.1, 0.5 }) },
        { ground = "grass", groundVariant = 2 } },
      { { type = "ground", key = "grass", pick = 0.5 }, { ground = "grass" } },
      { { type = "wall", key = "stone", wallAuto = false, wallShape = "diagonal" },
        { items = { { wall = "stone", manual = true, shape = "vertical", flipX = false, flipY = false } } } },
      { { type = "wall", key = "stone", wallAuto = false, wallShape = "horizontal" },
        { items = { { wall = "stone", manual = true, shape = "horizontal", flipX = false, flipY = false } } } },
      { { type = "wall", key = "pack-wall-stone-h-a" }, { items = { { id = "pack-wall-stone-h-a" } } } },
      { { type = "item", key = "chair", rotation = 1 }, { items = { { id = "chair", rotation = 1 } } } },
    }
    for i, c in ipairs(paints) do
      local map = doc({})
      editor.paintMaterial(map, { x = 3, y = 4, z = 0 }, c[1])
      test.eq(tilesOf(map), { util.assign({ x = 3, y = 4 }, c[2]) }, "paint " .. i)
    end
  end,

  ["2000 seeded edits keep the document valid and tidy"] = function()
    local r = lcg(20260101)
    local grounds = { "grass", "dirt", "water", "pack-floor-dirt-hole", "pack-floor-pit", "pack-trapdoor-closed",
      "stairs-up", "sand#1", "grass#3" }
    local walls = { "stone", "cave" }
    local materials = { "stone", "cave", "pack-wall-stone-h-a" }
    local items = { "bush", "chair", "crate", "pack-floor-dirt-hole", "stairs-down" }
    local tools = { "ground", "wall", "item", "erase", "wall-erase", "spray" }
    local map = doc({})
    for step = 1, 2000 do
      local x, y, z = r.int(0, 15), r.int(0, 15), r.int(0, 1)
      local op = r.int(1, 10)
      if op <= 5 then
        local tool = r.pick(tools)
        local key = tool == "wall" and r.pick(walls) or tool == "item" and r.pick(items) or r.pick(grounds)
        editor.paintTileData(map, z, x, y, { tool = tool, ground = editor.splitGroundKey(key).key, wall = key, item = key,
          rotation = r.int(-2, 6), groundVariant = r.int(0, 3), manual = r.float() < 0.3, wallManual = r.float() < 0.3,
          wallVariant = r.int(0, 2) })
      elseif op == 6 then
        editor.paintRoomData(map, z, { x = x, y = y }, { x = r.int(0, 15), y = r.int(0, 15) }, r.pick(grounds), "stone")
      elseif op <= 8 then
        editor.eraseTop(map, { x = x, y = y, z = z })
      else
        local kind = r.pick({ "ground", "wall", "item" })
        local key = kind == "wall" and r.pick(materials) or kind == "item" and r.pick(items) or r.pick(grounds)
        editor.paintMaterial(map, { x = x, y = y, z = z }, { type = kind, key = key, vary = true, varyChance = 60,
          random = r.float, wallAuto = r.float() < 0.5, rotation = r.int(0, 3) })
      end
      assertTidy(map, "step " .. step)
    end
  end,
}
