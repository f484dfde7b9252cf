local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")

local function fixtureCreatures()
  vocabulary.load(vocabulary.fixture(test))
  return require("core.creatures")
end

return {
  ["positions and step timing"] = function()
    local position = require("core.position")
    local timing = require("core.movement_timing")
    local p = { x = 10, y = 10, z = 7 }
    local cases = {
      { "diagonal 650", timing.stepCooldownMs(650, 1, 1), 950 },
      { "diagonal 110", timing.stepCooldownMs(110, -1, 1), 200 },
      { "straight 650", timing.stepCooldownMs(650, 0, 1), 650 },
      { "straight is not rounded", timing.stepCooldownMs(73, 1, 0), 73 },
      { "exact multiple does not rise", timing.stepCooldownMs(50, 1, 1, 2), 100 },
      { "standing still", timing.stepCooldownMs(120, 0, 0), 120 },
      { "dirIndex none", position.dirIndex(0, 0), 4 },
      { "dirIndex given 0 fallback", position.dirIndex(0, 0, 0), 0 },
      { "dirIndex ne", position.dirIndex(1, -1, 7), 1 },
      { "dirIndex float", position.dirIndex(-1.0, 1.0), 5 },
      { "dirIndex no match", position.dirIndex(2, 0, 3), 3 },
      { "dirName nil", position.dirName(nil), "s" },
      { "dirName 8", position.dirName(8), "s" },
      { "dirName -1", position.dirName(-1), "s" },
      { "dirName 1.5", position.dirName(1.5), "s" },
      { "dirName 6", position.dirName(6), "w" },
      { "coveredUp", position.coveredUp(p, 1), { x = 11, y = 11, z = 6 } },
      { "coveredUp default", position.coveredUp(p), { x = 11, y = 11, z = 6 } },
      { "coveredDown", position.coveredDown(p, 2), { x = 8, y = 8, z = 9 } },
      { "up 0 copies", position.up(p, 0), p },
      { "up at the sky is not clamped", position.up({ x = 1, y = 1, z = 0 }), { x = 1, y = 1, z = -1 } },
      { "down default", position.down(p), { x = 10, y = 10, z = 8 } },
      { "step", position.step(p, -1, 1), { x = 9, y = 11, z = 7 } },
      { "project ignores the floor", position.projectToScreen({ x = 12, y = 9, z = 6 }, p), { x = 2, y = -1 } },
      { "samePos", position.samePos(p, position.pos(10, 10, 7)), true },
      { "samePos other floor", position.samePos(p, position.pos(10, 10, 6)), false },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
    test.expect(position.up(p, 0) ~= p, "up returns a new table")
    test.eq(math.type(timing.stepCooldownMs(650, 1, 1)), "integer", "diagonal result is an integer")
    local order = {}
    for i, d in ipairs(position.DIRECTIONS) do order[i] = d.name end
    test.eq(order, { "n", "ne", "e", "se", "s", "sw", "w", "nw" })
  end,

  ["creature vitals"] = function()
    local creatures = fixtureCreatures()
    local cases = {
      { "catalog kind", { kind = "rat" }, { name = "rat", maxHealth = 20, health = 20 } },
      { "zero max", { kind = "rat", maxHealth = 0 }, { name = "rat", maxHealth = 20, health = 20 } },
      { "negative max", { kind = "rat", maxHealth = -5 }, { name = "rat", maxHealth = 20, health = 20 } },
      { "fractions floor", { kind = "rat", maxHealth = 30.9, health = 35.7 }, { name = "rat", maxHealth = 30, health = 30 } },
      { "health clamps at 0", { kind = "rat", health = -3 }, { name = "rat", maxHealth = 20, health = 0 } },
      { "unknown kind keeps its text", { kind = "ghost" }, { name = "ghost", maxHealth = 20, health = 20 } },
      { "number kind", { kind = 5 }, { name = "hero", maxHealth = 20, health = 20 } },
      { "empty name is no name", { kind = "slime", name = "" }, { name = "slime", maxHealth = 20, health = 20 } },
      { "own name kept", { kind = "rat", name = "Bob", health = "x" }, { name = "Bob", maxHealth = 20, health = 20 } },
    }
    for _, c in ipairs(cases) do
      local got = creatures.initializeCreatureVitals(c[2])
      test.eq({ name = got.name, maxHealth = got.maxHealth, health = got.health }, c[3], c[1])
    end
    test.eq(creatures.initializeCreatureVitals(nil), nil)
    test.expect(creatures.kindOf("nope") == creatures.HERO, "unknown kind gives the hero")
    test.eq(creatures.KINDS.rat_king.ai, { behavior = "chase", wanderChance = 0 })
    test.eq(creatures.KINDS.slime.ai, { behavior = "wander" })
    test.eq({ creatures.KINDS.rat_king.w, creatures.KINDS.rat_king.h, creatures.KINDS.rat.w }, { 2, 2, 1 })
    test.eq(creatures.KINDS.hero.outfit, "td_monsters_knight", "the hero replaces a catalog hero")
    test.eq(util.keys(creatures.KINDS), { "slime", "rat", "rat_king", "hero" })
  end,

  ["creature index"] = function()
    local creatures = fixtureCreatures()
    local geometry = require("core.creatures.geometry")
    local rat = { kind = "rat", x = 1, y = 1, z = 7 }
    local dead = { kind = "rat", x = 2, y = 1, z = 7, dead = true }
    local floaty = { kind = "slime", x = 3.0, y = 1, z = 7, dir = 2 }
    local lost = { kind = "slime", x = 0 / 0, y = 1, z = 7 }
    local index = creatures.createCreatureIndex({ rat, dead, floaty, lost })
    test.eq({ rat.seed, dead.seed, floaty.seed, lost.seed }, { 0, 3, 6, 9 })
    test.eq({ rat.dir, floaty.dir }, { 4, 2 })
    test.eq(#index.list, 4, "unplaced creatures stay listed")
    local cases = {
      { "atPos", index.atPos(1, 1, 7) == rat, true },
      { "float and integer share a key", index.atPos(3, 1, 7) == floaty, true },
      { "empty tile", index.atPos(5, 5, 7), nil },
      { "dead blocks", index.blocked(2, 1, 7), true },
      { "onto a dead creature", index.moveTo(rat, { x = 2, y = 1, z = 7 }), false },
      { "onto its own tile", index.moveTo(rat, { x = 1, y = 1, z = 7 }), true },
      { "not finite", index.moveTo(rat, { x = 1 / 0, y = 1, z = 7 }), false },
      { "missing destination", index.moveTo(rat, nil), false },
      { "free tile", index.moveTo(rat, { x = 1, y = 2, z = 7 }), true },
      { "old tile freed", index.blocked(1, 1, 7), false },
      { "new tile held", index.atPos(1, 2, 7) == rat, true },
      { "unplaced creature moves in", index.moveTo(lost, { x = 9, y = 9, z = 7 }), true },
      { "valid position", geometry.validPosition(lost), true },
      { "invalid position", geometry.validPosition({ x = 1, y = 2 }), false },
      { "dead flag", geometry.isDead({ dead = true, health = 50 }), true },
      { "no health", geometry.isDead({ health = 0 }), true },
      { "health text", geometry.isDead({ health = "x" }), false },
      { "same tile not adjacent", geometry.isMeleeAdjacent({ x = 0, y = 0, z = 7 }, { x = 0, y = 0, z = 7 }), false },
      { "diagonal adjacent", geometry.isMeleeAdjacent({ x = 0, y = 0, z = 7 }, { x = 1, y = 1, z = 7 }), true },
      { "other floor", geometry.isMeleeAdjacent({ x = 0, y = 0, z = 7 }, { x = 1, y = 1, z = 6 }), false },
      { "chebyshev", geometry.chebyshevDistance({ x = 0, y = 0 }, { x = 3, y = -5 }), 5 },
      { "sign", { geometry.sign(-2), geometry.sign(0), geometry.sign(7) }, { -1, 0, 1 } },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
    test.eq({ rat.x, rat.y, rat.z }, { 1, 2, 7 })
    test.eq(#creatures.createCreatureIndex().list, 0)
  end,
}
