-- The scene's kept grounds layer compares the tile fields its grounds pass reads: a build
-- reads no field of a tile that the layer leaves out.
local test = require("test")
local util = require("core.util")
local elements = require("core.map.elements")
local scene = require("view.scene")

-- The first ground, in key order, for which `pred` holds.
local function groundWhere(pred)
  for _, key in ipairs(util.keys(elements.GROUNDS)) do
    local def = elements.GROUNDS[key]
    if pred(def, key) then return key end
  end
  return nil
end

return {
  ["a build reads no tile field outside the kept layer's list"] = function()
    local grounds = {
      groundWhere(function(d) return d.stepOpen == true end),
      groundWhere(function(_, k) return elements.isGroundPiece(k) end),
      groundWhere(function(_, k) return elements.isRotatableGround(k) end),
      groundWhere(function(d) return type(d.items) == "table" and #d.items > 0 end),
      groundWhere(function(d) return d.layer == "top" end),
      "lava",
      "grass",
    }
    for i, g in ipairs(grounds) do test.expect(g ~= nil, "a ground of kind " .. i .. " in the catalog") end
    local base = groundWhere(function(_, k) return not elements.isGroundPiece(k) end)
    local border = groundWhere(function(d) return d.item ~= nil end)

    local read = {}
    local tiles = util.array()
    for y = 8, 12 do
      for x = 8, 12 do
        local real = { x = x, y = y, z = 7, ground = grounds[(x + y) % #grounds + 1], groundVariant = 1,
          baseGround = base, passage = (x % 2 == 0) and "open" or nil, open = true, rotation = 1,
          borders = util.array({ elements.GROUNDS[border].item }), items = util.array() }
        tiles[#tiles + 1] = setmetatable({}, { __index = function(_, k)
          read[k] = true
          return real[k]
        end })
      end
    end
    local state = { clockMs = 0, player = { x = 10, y = 10, z = 7, health = 10, maxHealth = 10, dir = 4 },
      creatures = util.array(), corpses = util.array(), blood = util.array(), hits = util.array(),
      level = { minZ = 7, maxZ = 7 } }
    local presentation = { camera = { x = 10.0, y = 10.0, z = 7 }, playerPose = { x = 10, y = 10, z = 7 },
      alpha = { [7] = 1 }, last = 7, effects = util.array() }
    local catalog = test.fixtureJson("fixtures/assets/atlas.json")
    -- the first build draws and keeps the layer, the second compares it
    for _ = 1, 2 do scene.build(tiles, state, catalog, presentation) end

    -- the window is placed by x and y, the ground key is kept apart, items are drawn every build
    local kept = { x = true, y = true, z = true, ground = true, items = true }
    for _, name in ipairs(scene.GROUND_FIELDS) do kept[name] = true end
    for _, name in ipairs(util.keys(read)) do
      test.expect(kept[name], "the build reads the tile field " .. name .. ", which the kept layer does not compare")
    end
    for _, name in ipairs(scene.GROUND_FIELDS) do
      test.expect(read[name], "the fixture makes the build read " .. name)
    end
  end,
}
