-- core/player_spells.lua: the spell book every character shares, its power formula,
-- line of sight, tile patterns and the locate text.
local util = require("core.util")

local M = {}

local function spell(id, name, level, mana, cooldownMs, kind, group, power, fx, description, extra)
  local d = {
    id = id, name = name, words = name:lower(), level = level, mana = mana,
    cooldownMs = cooldownMs, kind = kind, group = group, power = power, fx = fx,
    description = description,
  }
  for k, v in pairs(extra or {}) do d[k] = v end
  return d
end

M.DEFS = util.array({
  spell("exura", "Exura", 2, 4, 1000, "heal", "healing", 25, "sparkle",
    "Cura própria; melhora com o nível."),
  spell("exura_gran", "Exura Gran", 8, 20, 1000, "heal", "healing", 60, "sparkle",
    "Cura própria mais forte."),
  spell("exura_vita", "Exura Vita", 20, 45, 1000, "heal", "healing", 110, "sparkle",
    "Cura própria superior."),
  spell("exori", "Exori", 3, 10, 4000, "area", "attack", 20, "bash",
    "Golpe físico nos oito tiles ao redor.", { element = "physical", shape = "square", radius = 1 }),
  spell("exori_gran", "Exori Gran", 20, 40, 6000, "area", "attack", 50, "bash",
    "Exori mais forte nos oito tiles ao redor.", { element = "physical", shape = "square", radius = 1 }),
  spell("exori_flam", "Exori Flam", 3, 8, 2000, "target", "attack", 22, "fireimpact",
    "Chama no alvo selecionado, até três tiles.", { element = "fire", range = 3 }),
  spell("exori_vis", "Exori Vis", 5, 12, 2000, "target", "attack", 26, "zap",
    "Energia no alvo selecionado.", { element = "energy", range = 3 }),
  spell("exori_frigo", "Exori Frigo", 7, 16, 2000, "target", "attack", 30, "iceimpact",
    "Gelo no alvo selecionado.", { element = "ice", range = 3 }),
  spell("exori_mort", "Exori Mort", 10, 20, 2000, "target", "attack", 36, "voidimpact",
    "Morte no alvo selecionado.", { element = "death", range = 3 }),
  spell("exevo_flam_hur", "Exevo Flam Hur", 12, 30, 4000, "cone", "attack", 35, "fireburn",
    "Onda de fogo na direção do personagem.", { element = "fire", range = 4 }),
  spell("exevo_gran_mas_flam", "Exevo Gran Mas Flam", 30, 70, 8000, "area", "attack", 65, "fireburn",
    "Explosão de fogo ao redor; não atravessa paredes.", { element = "fire", shape = "circle", radius = 3 }),
  spell("exiva", "Exiva", 4, 10, 2000, "locate", "support", nil, "sparkle",
    "Localiza pelo nome: direção, distância e andar."),
  spell("exiva_visio", "Exiva Visão", 5, 40, 30000, "scry", "support", nil, "sparkle",
    "Vê o entorno do jogador por 3s, sem HUD.", { words = "exiva visio" }),
})

M.GROUP_COOLDOWNS = { healing = 1000, attack = 2000, support = 2000 }
M.SCRY_MS = 3000

local BY_ID = {}
for _, d in ipairs(M.DEFS) do BY_ID[d.id] = d end

function M.get(id)
  if type(id) ~= "string" then return nil end
  return BY_ID[id]
end

local function levelOf(entity)
  local level = type(entity) == "table" and entity.level
  if util.finite(level) then return level end
  return 1
end

local function remaining(ends, key, now)
  local e = type(ends) == "table" and ends[key]
  if util.finite(e) and util.finite(now) then return e - now end
  return 0
end

function M.view(entity, cooldowns, now, groups)
  local level = levelOf(entity)
  local out = util.array({})
  for i, d in ipairs(M.DEFS) do
    out[i] = {
      id = d.id, name = d.name, words = d.words, level = d.level, mana = d.mana,
      cooldownMs = d.cooldownMs, kind = d.kind, description = d.description,
      unlocked = level >= d.level,
      remainingMs = math.max(0, remaining(cooldowns, d.id, now), remaining(groups, d.group, now)),
    }
  end
  return out
end

function M.power(d, entity)
  local magic = type(entity) == "table" and entity.magicLevel
  if not util.finite(magic) then magic = 0 end
  return (d.power or 0) + math.floor(math.max(0, levelOf(entity) - d.level) / 2) + 2 * magic
end

local tileRules
local function clear(world, x, y, z)
  tileRules = tileRules or require("core.map.tile")
  local tile = world.get(x, y, z)
  return tile ~= nil and tileRules.isTileLookPossible(tile) == true
end

-- The walk of a line of sight from (x, y) over nx steps of sx and ny steps of sy: every tile
-- stepped onto, the last included, and both tiles beside a corner the line passes through must
-- pass isClear.
local function walk(isClear, x, y, nx, ny, sx, sy)
  local ix, iy = 0, 0
  while ix < nx or iy < ny do
    local a, b = (1 + 2 * ix) * ny, (1 + 2 * iy) * nx
    if a == b then
      if not isClear(x + sx, y) or not isClear(x, y + sy) then return false end
      x, y, ix, iy = x + sx, y + sy, ix + 1, iy + 1
    elseif a < b then
      x, ix = x + sx, ix + 1
    else
      y, iy = y + sy, iy + 1
    end
    if not isClear(x, y) then return false end
  end
  return true
end

function M.sight(world, from, to)
  if from.z ~= to.z then return false end
  -- a line to nowhere (NaN or infinite coordinates) is never clear
  if not (util.finite(from.x) and util.finite(from.y) and util.finite(to.x) and util.finite(to.y)) then
    return false
  end
  local dx, dy = to.x - from.x, to.y - from.y
  local z = from.z
  return walk(function(x, y) return clear(world, x, y, z) end, from.x, from.y, math.abs(dx), math.abs(dy),
    dx < 0 and -1 or 1, dy < 0 and -1 or 1)
end

local FACING = {
  [0] = { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 },
}

local function facing(entity)
  local dir = entity.dir
  if math.type(dir) == "float" and dir % 1 == 0 then dir = math.tointeger(dir) end
  return FACING[dir] or FACING[4]
end

-- Whether an offset belongs to the pattern (the caster's own tile never does).
local function pattern(d, radius, vx, vy)
  if d.kind == "area" then
    local circle, limit = d.shape == "circle", (radius + 0.5) ^ 2
    return function(dx, dy)
      if dx == 0 and dy == 0 then return false end
      return not circle or dx * dx + dy * dy <= limit
    end
  end
  -- cone: how far along the facing, and how far off to the side
  local norm = vx * vx + vy * vy
  return function(dx, dy)
    local depth = (dx * vx + dy * vy) / norm
    return depth >= 1 and depth <= radius and math.abs(dx * -vy + dy * vx) <= depth
  end
end

function M.tiles(d, entity, world)
  local out = util.array({})
  if d.kind ~= "area" and d.kind ~= "cone" then return out end
  local radius = d.radius or d.range or 0
  local v = facing(entity)
  local inPattern = pattern(d, radius, v[1], v[2])
  local ex, ey, ez = entity.x, entity.y, entity.z

  -- Many lines cross the same few tiles: each offset's tile is judged once.
  local known, size = {}, 2 * radius + 1
  local function clearAt(ox, oy)
    local key = (ox + radius) * size + (oy + radius)
    local c = known[key]
    if c == nil then
      c = clear(world, ex + ox, ey + oy, ez)
      known[key] = c
    end
    return c
  end

  -- The walk of `sight` over offsets from the caster.
  for dy = -radius, radius do
    for dx = -radius, radius do
      if inPattern(dx, dy)
          and walk(clearAt, 0, 0, dx < 0 and -dx or dx, dy < 0 and -dy or dy, dx < 0 and -1 or 1, dy < 0 and -1 or 1) then
        out[#out + 1] = { x = ex + dx, y = ey + dy, z = ez }
      end
    end
  end
  return out
end

local DIRECTION_NAMES = { "leste", "sudeste", "sul", "sudoeste", "oeste", "noroeste", "norte", "nordeste" }

local function number(n)
  if util.integer(n) then return string.format("%d", n) end
  return tostring(n)
end

function M.locate(from, target, name)
  local dx, dy = target.x - from.x, target.y - from.y
  local distance = math.max(math.abs(dx), math.abs(dy))
  local direction = "aqui"
  if distance ~= 0 then
    local index = math.floor((math.atan(dy, dx) + math.pi / 8) / (math.pi / 4)) % 8
    direction = DIRECTION_NAMES[index + 1] or direction
  end
  local floor
  if target.z == from.z then
    floor = "no mesmo andar"
  elseif target.z < from.z then
    floor = "acima de você"
  else
    floor = "abaixo de você"
  end
  return string.format("%s está %s, a %s sqm, %s.", tostring(name), direction, number(distance), floor)
end

return M
