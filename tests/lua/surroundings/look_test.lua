local test = require("test")
local util = require("core.util")
local look = require("core.look")
local corpses = require("core.corpses")

local A = util.array

-- Floor 7, y 1: x 1..5 grass (campfire on 3, a stone wall over a chest on 4); x 6 grass
-- at the foot of an empty shaft (no tiles at 6,1 on floors 5 and 6).
local function fixture()
  local format = require("core.map.format")
  local tiles = A({})
  local stacks = { [3] = A({ "campfire" }), [4] = A({ "chest", { wall = "stone" } }) }
  for x = 1, 6 do tiles[#tiles + 1] = { x = x, y = 1, ground = "grass", items = stacks[x] } end
  local world = format.worldFromMap({ format = "tarnwick.map", version = 2, floors = A({ { z = 7, tiles = tiles } }) })
  local creatures = {}
  local function creatureAt(x, y, z) return creatures[x .. "," .. y .. "," .. z] end
  return world, creatures, creatureAt
end

local PLAYER = { x = 9, y = 9, z = 7, level = 4 }

local function at(x, z) return { x = x, y = 1, z = z or 7 } end

return {
  ["what the look sees on a tile"] = function()
    local world, creatures, creatureAt = fixture()
    local elements = require("core.map.elements")
    elements.ITEMS.campfire.description = "Aquece as mãos."
    require("core.creatures").KINDS.rat.description = "Um roedor."
    creatures["1,1,7"] = { kind = "rat", health = 5 }
    creatures["2,1,7"] = { kind = "rat", health = 0 }
    creatures["5,1,7"] = { kind = "wolf" }
    local cases = {
      { at(1), "Você vê Rato. Um roedor.", { "Rato" } },
      { at(2), "Você vê Grama.", { "Grama" } }, -- a dead creature is not seen
      { at(3), "Você vê Fogueira. Aquece as mãos.", { "Fogueira" } },
      { at(4), "Você vê Parede de pedra.", { "Parede de pedra" } }, -- the top item
      { at(5), "Você vê Lobo.", { "Lobo" } }, -- no health field counts as alive
      { { x = 40, y = 1, z = 7 }, "Nada aqui.", {} },
    }
    for _, c in ipairs(cases) do
      test.eq(look.describe(world, creatureAt, PLAYER, c[1], nil, nil), { text = c[2], lines = util.array(c[3]) }, c[2])
    end
  end,

  ["the own tile"] = function()
    local world, _, creatureAt = fixture()
    local cases = { { nil, "1" }, { 3.0, "3" }, { 12, "12" }, { 2.5, "2.5" }, { "5", "1" }, { 0 / 0, "1" } }
    for _, c in ipairs(cases) do
      local player = { x = 2, y = 1, z = 7, level = c[1] }
      local r = look.describe(world, creatureAt, player, at(2), nil, nil)
      test.eq(r.text, "Você se vê. Nível " .. c[2] .. ".", tostring(c[1]))
      test.eq(test.native.toJson(r.lines), "[]")
    end
    local above = look.describe(world, creatureAt, { x = 2, y = 1, z = 6 }, at(2), nil, nil)
    test.eq(above.text, "Você vê Grama.", "another floor is not the own tile")
  end,

  ["bodies, piles and pools"] = function()
    local world, _, creatureAt = fixture()
    local store = corpses.create()
    local function item() return { rarity = "normal" } end
    local function describeNew(corpse)
      local made = store.add(util.assign({ x = 2, y = 1, z = 7 }, corpse), 0)
      local r = look.describe(world, creatureAt, PLAYER, at(2), store.at, nil)
      store.remove(made.id)
      return r
    end
    local cases = {
      { { kind = "rat", name = "Rato", items = A({}) }, "Você vê o corpo de Rato. Vazio.", "o corpo de Rato" },
      { { kind = "rat", name = "Rato", items = A({ item() }) }, "Você vê o corpo de Rato. Contem 1 item.", "o corpo de Rato" },
      { { kind = "rat", items = A({ item(), item(), item() }) }, "Você vê o corpo de uma criatura. Contem 3 itens.",
        "o corpo de uma criatura" },
      { { kind = "player", name = "Ana", items = A({ item() }) }, "Você vê o corpo de Ana. Contem 1 item.", "o corpo de Ana" },
      { { kind = "player", items = A({}) }, "Você vê o corpo de alguem. Vazio.", "o corpo de alguem" },
      { { kind = "pile", items = A({}) }, "Você vê um monte de itens. Vazio.", "um monte de itens" },
      { { kind = "pile", items = A({ item(), item() }) }, "Você vê um monte de itens. Contem 2 itens.", "um monte de itens" },
    }
    for _, c in ipairs(cases) do test.eq(describeNew(c[1]), { text = c[2], lines = { c[3] } }, c[2]) end

    local fading = {
      { "rat", "Você vê uma poça de sangue.", "sangue" },
      { "player", "Você vê uma poça de sangue.", "sangue" },
      { "pack-full-slime", "Você vê uma poça de fluido verde.", "fluido verde" },
      { "skeleton", "Você vê o corpo de Esqueleto. Vazio.", "o corpo de Esqueleto" },
    }
    for _, c in ipairs(fading) do
      local made = store.add({ x = 2, y = 1, z = 7, kind = c[1], name = "Esqueleto", items = A({}) }, 0)
      store.update(10)
      test.eq(look.describe(world, creatureAt, PLAYER, at(2), store.at, nil), { text = c[2], lines = { c[3] } }, c[1])
      store.remove(made.id)
    end
  end,

  ["looking down an opening"] = function()
    local world, creatures, creatureAt = fixture()
    local cases = {
      { at(6, 5), 7, "Você vê Grama." },
      { at(6, 5), 6, "Nada aqui." },
      { at(6, 5), nil, "Nada aqui." },
      { at(6, 5), 0 / 0, "Nada aqui." },
      { at(6, 5), 3, "Nada aqui." }, -- a limit above the tile looks at the tile alone
      { at(6, -2), 7, "Você vê Grama." }, -- the walk starts at floor 0
      { at(6, 7), 40, "Você vê Grama." },
      { at(6, 14), 40, "Nada aqui." },
    }
    for _, c in ipairs(cases) do
      test.eq(look.describe(world, creatureAt, PLAYER, c[1], nil, c[2]).text, c[3], "from z " .. c[1].z .. " to " .. tostring(c[2]))
    end
    creatures["6,1,6"] = { kind = "bat", health = 3 }
    test.eq(look.describe(world, creatureAt, PLAYER, at(6, 5), nil, 7).text, "Você vê Morcego.", "the first floor with something wins")
  end,
}
