-- core/creatures.lua: creature kinds (KINDS), the player's light, health and the per-tile creature index.
local util = require("core.util")
local catalog = require("core.catalog")
local geometry = require("core.creatures.geometry")
local world = require("core.map.world")

local M = {}

M.DEFAULT_MAX_HEALTH = 20
M.PLAYER_LIGHT = { intensity = 7, color = 0xffd88a }

local CHASERS = { rat = true, bat = true, wolf = true, spider = true, skeleton = true,
  goblin = true, giant_spider = true }

local function profile(key)
  if key == "rat_king" then return { behavior = "chase", wanderChance = 0 } end
  if CHASERS[key] then return { behavior = "chase" } end
  return { behavior = "wander" }
end

M.HERO = { key = "hero", name = "hero", outfit = "td_monsters_knight", w = 1, h = 1,
  maxHealth = M.DEFAULT_MAX_HEALTH, ai = { behavior = "none" } }

local KINDS = {}
M.KINDS = KINDS

local function build()
  local creatures = type(catalog) == "table" and catalog.creatures or nil
  if type(creatures) ~= "table" then creatures = {} end
  local order = {}
  for _, key in ipairs(util.keys(creatures)) do
    local entry = creatures[key]
    if key ~= "hero" and type(entry) == "table" then
      KINDS[key] = {
        key = key, name = entry.name, outfit = entry.outfit,
        w = entry.w or 1, h = entry.h or 1,
        maxHealth = M.DEFAULT_MAX_HEALTH, ai = profile(key),
      }
      order[#order + 1] = key
    end
  end
  KINDS.hero = M.HERO
  order[#order + 1] = "hero"
  util.setOrder(KINDS, order)
end

build()

function M.kindOf(kind)
  return KINDS[kind] or M.HERO
end

local function floorIfFinite(v)
  if util.finite(v) then return math.floor(v) end
  return nil
end

local function hasName(name)
  return name ~= nil and name ~= ""
end

function M.initializeCreatureVitals(creature)
  if creature == nil then return nil end
  local known = creature.kind ~= nil and KINDS[creature.kind] or nil
  local def = known or M.HERO
  local requested = floorIfFinite(creature.maxHealth)
  if requested == nil then requested = floorIfFinite(def.maxHealth) end
  local maximum = (requested ~= nil and requested > 0) and requested or M.DEFAULT_MAX_HEALTH
  local health = floorIfFinite(creature.health)
  if health == nil then health = maximum end
  if not hasName(creature.name) then
    if known and hasName(known.name) then
      creature.name = known.name
    elseif type(creature.kind) == "string" then
      creature.name = creature.kind
    else
      creature.name = M.HERO.name
    end
  end
  creature.maxHealth = maximum
  creature.health = math.max(0, math.min(health, maximum))
  return creature
end

local function keyOf(x, y, z)
  if not (util.finite(x) and util.finite(y) and util.finite(z)) then return nil end
  return world.tileKey(x, y, z)
end

function M.createCreatureIndex(list)
  list = list or util.array({})
  local at = {}
  local index = { list = list, at = at }

  for i = 1, #list do
    local creature = list[i]
    M.initializeCreatureVitals(creature)
    creature.seed = (i - 1) * 3
    if creature.dir == nil then creature.dir = 4 end
    local key = keyOf(creature.x, creature.y, creature.z)
    if key then at[key] = creature end
  end

  function index.atPos(x, y, z)
    local key = keyOf(x, y, z)
    return key and at[key] or nil
  end

  function index.blocked(x, y, z)
    return index.atPos(x, y, z) ~= nil
  end

  function index.moveTo(creature, destination)
    if type(creature) ~= "table" or type(destination) ~= "table" then return false end
    local key = keyOf(destination.x, destination.y, destination.z)
    if not key then return false end
    local occupant = at[key]
    if occupant == creature then return true end
    if occupant ~= nil then return false end
    local old = keyOf(creature.x, creature.y, creature.z)
    if old and at[old] == creature then at[old] = nil end
    creature.x, creature.y, creature.z = destination.x, destination.y, destination.z
    at[key] = creature
    return true
  end

  return index
end

return M
