-- Picking a tile under a world-canvas point, with the anchored three-by-two spider of the
-- built-in atlas (48 x 32 art resting on its tile's bottom edge).
local test = require("test")
local util = require("core.util")
local client = require("view.client")

local function creature(id, kind, x, y, health)
  return { id = id, kind = kind, x = x, y = y, z = 7, dir = 4, health = health or 10, maxHealth = 10 }
end

-- The player at (12, 10), so the camera centre (120, 88) is that tile.
local function present(creatures)
  client.loadRemote({ catalog = test.fixtureJson("fixtures/assets/atlas.json"),
    map = test.fixtureJson("fixtures/presentation/tiny_map.json") })
  local s = test.fixtureJson("fixtures/presentation/states/valid.json")
  s.player.x, s.player.y = 12, 10
  s.creatures = util.array(creatures)
  client.receive(s)
end

return {
  ["picks under anchored art and creatures"] = function()
    local cases = {
      { name = "plain ground", creatures = {}, at = { 136, 88 }, want = { 13, 10 } },
      { name = "upper part of the spider picks its tile",
        creatures = { creature("a", "giant_spider", 12, 8) }, at = { 120, 36 }, want = { 12, 8 } },
      { name = "left edge of the spider art", creatures = { creature("a", "giant_spider", 12, 8) },
        at = { 96, 40 }, want = { 12, 8 } },
      { name = "just left of the art", creatures = { creature("a", "giant_spider", 12, 8) },
        at = { 95, 40 }, want = { 10, 7 } },
      { name = "a creature on the clicked tile wins",
        creatures = { creature("a", "giant_spider", 12, 8), creature("r", "rat", 12, 7) },
        at = { 120, 36 }, want = { 12, 7 } },
      { name = "a dead creature on the tile does not",
        creatures = { creature("a", "giant_spider", 12, 8), creature("r", "rat", 12, 7, 0) },
        at = { 120, 36 }, want = { 12, 8 } },
      { name = "the overlapping spider further south-east wins",
        creatures = { creature("a", "giant_spider", 12, 8), creature("b", "giant_spider", 13, 8) },
        at = { 128, 36 }, want = { 13, 8 } },
      { name = "small art is not anchored", creatures = { creature("r", "rat", 12, 8) },
        at = { 120, 70 }, want = { 12, 9 } },
      { name = "creatures with bad coordinates are skipped",
        creatures = { creature("x", "giant_spider", "12", 8), creature("y", "giant_spider", 12, 1e300),
          creature("z", "giant_spider", 12.5, 8), creature("w", "giant_spider", 0 / 0, 8),
          { id = "v", kind = {}, x = 12, y = 8, z = 7, health = "10" } },
        at = { 120, 36 }, want = { 12, 7 } },
    }
    for _, c in ipairs(cases) do
      present(c.creatures)
      local got = client.pick(c.at[1], c.at[2])
      test.eq({ got.x, got.y, got.z }, { c.want[1], c.want[2], 7 }, c.name)
    end
    test.fails(function() client.pick(0 / 0, 10) end, "Coordenada de tela inválida")
  end,
}
