-- core/monsters.lua: combat stats, voice lines and articles per creature kind.
local util = require("core.util")

local M = {}

local function range(min, max)
  return { min = min, max = max }
end

local function stat(health, experience, speed, maxDamage, armor, defense, tierMin, tierMax, poison)
  return {
    health = health,
    experience = experience,
    speed = speed,
    attackMs = 2000,
    maxDamage = maxDamage,
    armor = armor,
    defense = defense,
    poison = poison,
    tier = range(tierMin, tierMax),
  }
end

local ORDER = { "rat", "spider", "bat", "wolf", "goblin", "skeleton", "giant_spider", "rat_king" }

M.STATS = util.setOrder({
  rat = stat(20, 5, 134, 8, 1, 1, 1, 3),
  spider = stat(20, 12, 152, 9, 2, 2, 2, 5),
  bat = stat(30, 10, 200, 8, 1, 1, 2, 5),
  wolf = stat(25, 18, 164, 17, 1, 1, 4, 7),
  goblin = stat(50, 25, 120, 10, 6, 6, 5, 8),
  skeleton = stat(50, 35, 154, 17, 2, 2, 6, 10),
  giant_spider = stat(1300, 900, 288, 90, 38, 35, 12, 18, range(8, 22)),
  rat_king = stat(1500, 1500, 160, 70, 12, 12, 9, 12),
}, ORDER)

local function voice(intervalMs, chance, ...)
  local lines = util.array({})
  for i = 1, select("#", ...) do
    local line = select(i, ...)
    if type(line) == "string" then line = { text = line } end
    lines[i] = line
  end
  return { intervalMs = intervalMs, chance = chance, lines = lines }
end

M.VOICES = util.setOrder({
  rat = voice(5000, 10, "Meep!"),
  spider = voice(6000, 8, "Tssss..."),
  bat = voice(5000, 8, "Skreee!"),
  wolf = voice(6000, 10, "Grrrrr...", { text = "Yoooohhuuuu!", yell = true }),
  goblin = voice(5000, 12, "Gimme gimme!", "Hehehe!"),
  skeleton = voice(7000, 10, "Doomed be the living!"),
  giant_spider = voice(5000, 14, "Tssssss...", "Ksss-ksss!", { text = "Sssskreee!", yell = true }),
  rat_king = voice(8000, 20, { text = "Curvem-se diante do rei!", yell = true }),
}, ORDER)

M.ARTICLES = { spider = "uma", giant_spider = "uma" }

local function lookup(table_, kind)
  if type(kind) ~= "string" then return nil end
  return rawget(table_, kind)
end

function M.stats(kind)
  return lookup(M.STATS, kind) or M.STATS.rat
end

function M.article(kind)
  return lookup(M.ARTICLES, kind) or "um"
end

return M
