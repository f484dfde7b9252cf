-- The player's chase on a hand-drawn map: a failed search is repeated as soon as the creature
-- that blocked the way has left it.
local test = require("test")
local util = require("core.util")
local realmModule = require("core.realm")
local autowalk = require("core.autowalk")

-- rows: "." grass, any letter grass with its place kept, anything else no tile.
local function mapOf(rows)
  local tiles, marks = util.array({}), {}
  for y, row in ipairs(rows) do
    for x = 1, #row do
      local ch = row:sub(x, x)
      if ch:match("[%.%a]") then
        tiles[#tiles + 1] = { x = x - 1, y = y - 1, ground = "grass" }
        if ch ~= "." then marks[ch] = { x = x - 1, y = y - 1, z = 7 } end
      end
    end
  end
  local doc = { format = "tarnwick.map", version = 2, name = "chase", start = { x = 0, y = 0, z = 7, dir = 4 },
    floors = util.array({ { z = 7, tiles = tiles } }), spawns = util.array({}) }
  return doc, marks
end

-- a chases b along a corridor that the rat r stands in; x is a tile apart from the corridor.
local CORRIDOR = { "a.r.b   x" }

return {
  ["a chase blocked by a creature searches again once it has left"] = function()
    local cases = {
      { "the blocker stays", false, 0, 0 },
      { "the blocker leaves", true, 1, 1 },
    }
    for _, row in ipairs(cases) do
      local name, leaves, wantX, wantSearches = row[1], row[2], row[3], row[4]
      local doc, at = mapOf(CORRIDOR)
      doc.spawns[1] = { x = at.r.x, y = at.r.y, z = 7, kind = "rat", dir = 4 }
      local r = realmModule.create({ map = doc, seed = 1 })
      local rat = r.index.list[1]
      rat.aiCooldownMs = 1e9
      r.join("a", { name = "A", position = at.a })
      r.join("b", { name = "B", position = at.b })
      for _, id in ipairs({ "a", "b" }) do r.command(id, { type = "setPvp", enabled = true }) end
      test.eq(r.command("a", { type = "select", id = "p:b" }), true, name .. ": selected")
      r.command("a", { type = "setChase", enabled = true })
      local A = r.player("a").entity
      test.expect(A.stepMs > 50, name .. ": a step lasts longer than a tick")
      r.step(50)
      test.eq({ A.x, A.y }, { at.a.x, at.a.y }, name .. ": blocked")
      if leaves then test.eq(r.index.moveTo(rat, at.x), true, name .. ": the rat left") end
      local calls = 0
      local find = autowalk.findPath
      autowalk.findPath = function(...)
        calls = calls + 1
        return find(...)
      end
      r.step(50)
      autowalk.findPath = find
      test.eq(calls, wantSearches, name .. ": searches on the next tick")
      test.eq({ A.x, A.y }, { wantX, at.a.y }, name .. ": position after the next tick")
    end
  end,
}
