local test = require("test")
local util = require("core.util")
local hazards = require("core.hazards")

local A = util.array

-- y 1 of floor 7: campfire at x 1, fire field at 2, energy field at 4, poison field at 8;
-- plain grass elsewhere.
local function fieldWorld()
  local format = require("core.map.format")
  local tiles = A({})
  local items = { [1] = "campfire", [2] = "fire-field", [4] = "energy-field", [8] = "poison-field" }
  for x = 0, 9 do
    tiles[#tiles + 1] = { x = x, y = 1, ground = "grass", items = items[x] and A({ items[x] }) or nil }
  end
  return format.worldFromMap({ format = "tarnwick.map", version = 2, floors = A({ { z = 7, tiles = tiles } }) })
end

local function hitText(hit)
  if hit == nil then return "none" end
  return hit.kind .. " " .. hit.damage .. " " .. hit.element
end

local function play(fields, script)
  for i, step in ipairs(script) do
    local id, x, now, want = step[1], step[2], step[3], step[4]
    if step.lay then fields.add(x, 1, 7, step.lay) end
    test.eq(hitText(fields.touch(id, x, 1, 7, now)), want, "step " .. i .. ": " .. id .. " at x " .. x .. ", " .. now .. " ms")
  end
end

return {
  ["walkers entering and staying on fields"] = function()
    local fields = hazards.create(fieldWorld())
    play(fields, {
      { "p", 1, 0, "none" }, -- spawned on a campfire: the first sighting only registers
      { "p", 1, 1000, "none" },
      { "p", 0, 1500, "none" }, -- stepped off
      { "p", 1, 1600, "fire 20 fire" }, -- and back on
      { "p", 1, 3599, "none" },
      { "p", 1, 3600, "fire 10 fire" },
      { "p", 1, 5600, "fire 10 fire" },
      { "p", 2, 5700, "fire 20 fire" }, -- fire to fire counts as entering
      { "p", 2, 65700, "fire 10 fire" }, -- a minute away from the clock: one hit, not thirty
      { "p", 2, 65800, "none" },
      { "p", 2, 67700, "fire 10 fire" },
      { "p", 4, 68000, "energy 30 energy" },
      { "p", 4, 80000, "none" }, -- energy has no periodic hit
      { "p", 8, 80100, "poison 5 poison" },
      { "p", 8, 82100, "poison 3 poison" },
      { "q", 6, 0, "none" },
      { "q", 6, 100, "fire 10 fire", lay = "fire" }, -- laid under a standing walker: the periodic hit
      { "q", 6, 2099, "none" },
      { "q", 6, 2100, "fire 10 fire" },
      { "r", 7, 0, "none" },
      { "r", 7, 50, "none", lay = "energy" },
    })
  end,

  ["forgetting a walker makes its next touch a first sighting"] = function()
    local fields = hazards.create(fieldWorld())
    fields.touch("p", 0, 1, 7, 0)
    test.eq(fields.touch("p", 1, 1, 7, 10).damage, 20)
    fields.forget("p")
    test.eq(fields.touch("p", 2, 1, 7, 20), nil)
    test.eq(fields.touch("p", 2, 1, 7, 2020).damage, 10)
  end,

  ["run-time fields expire and uncover the map's field"] = function()
    local fields = hazards.create(fieldWorld())
    fields.add(6, 1, 7, "poison", 5000)
    fields.add(1, 1, 7, "energy", 5000)
    local cases = { { 6, 4999, "poison" }, { 6, 5000, nil }, { 1, 4999, "energy" }, { 1, 5000, "fire" },
      { 1, 4000, "fire" }, { 3, 0, nil }, { 30, 0, nil } }
    for _, c in ipairs(cases) do test.eq(fields.kindAt(c[1], 1, 7, c[2]), c[3], "x " .. c[1] .. " at " .. c[2]) end
    fields.add(2, 1, 7, "poison")
    test.eq(fields.kindAt(2, 1, 7, 1e12), "poison", "without expiry it stays, over the map's fire")
    fields.add(2, 1, 7, "energy")
    test.eq(fields.kindAt(2, 1, 7, 0), "energy", "one run-time field per tile")
  end,

  ["field kinds and expiries that are refused"] = function()
    local fields = hazards.create(fieldWorld())
    test.fails(function() fields.add(1, 1, 7, "ice") end, "Campo desconhecido: ice")
    test.fails(function() fields.add(1, 1, 7, nil) end, "Campo desconhecido: nil")
    test.fails(function() fields.add(1, 1, 7, "fire", 0 / 0) end, "Expiração inválida")
    test.fails(function() fields.add(1, 1, 7, "fire", math.huge) end, "Expiração inválida")
    test.fails(function() fields.add(1, 1, 7, "fire", "5000") end, "Expiração inválida")
    test.eq(fields.kindAt(1, 1, 7, 0), "fire", "nothing was laid")
  end,

  ["a map item names its field by text or by its first present name field"] = function()
    local stacks = {
      { A({ "campfire" }), "fire" },
      { A({ { name = "poison-field" } }), "poison" },
      { A({ { item = "energy-field" } }), "energy" },
      { A({ { id = "fire-field" } }), "fire" },
      { A({ { kind = "poison-field" } }), "poison" },
      { A({ { name = "chest", id = "fire-field" } }), nil },
      { A({ "chest", { id = "energy-field" }, "campfire" }), "energy" },
      { A({}), nil },
    }
    for i, c in ipairs(stacks) do
      local world = { get = function(x, y, z) if x == 0 and y == 0 and z == 7 then return { items = c[1] } end end }
      test.eq(hazards.create(world).kindAt(0, 0, 7, 0), c[2], "stack " .. i)
    end
    test.eq(hazards.create({ get = function() return nil end }).kindAt(0, 0, 7, 0), nil, "no tile")
  end,
}
