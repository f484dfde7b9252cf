-- core/monster_spells.lua: spells monsters cast (a projectile at the farthest player
-- in range, a telegraphed explosion) with their effects. The realm supplies time,
-- randomness, targets and damage through the environment given to `create`.
local util = require("core.util")
local geometry = require("core.creatures.geometry")

local M = {}

local function dmg(min, max) return { min = min, max = max } end

M.SPELLS = util.setOrder({
  exori_flam = {
    id = "exori_flam", name = "Exori Flam", words = "EXORI FLAM!",
    intervalMs = 5000, firstMs = 1500, range = 6, shape = "projectile",
    target = "farthest", flightMs = 400, damage = dmg(28, 45), element = "fire",
    projectile = "fireball", impact = "fireimpact", impactMs = 300,
  },
  exevo_gran_mas_flam = {
    id = "exevo_gran_mas_flam", name = "Exevo Gran Mas Flam", words = "EXEVO GRAN MAS FLAM!",
    intervalMs = 12000, firstMs = 6000, range = 6, shape = "area",
    radius = 3, telegraphMs = 1200, damage = dmg(85, 150), element = "fire",
    warning = "warning", burst = "fireburn", burstMs = 700,
  },
  exori_tox = {
    id = "exori_tox", name = "Exori Tox", words = "SSSSSS!",
    intervalMs = 6000, firstMs = 2000, range = 4, shape = "projectile",
    target = "farthest", flightMs = 400, damage = dmg(20, 40), element = "poison",
    projectile = "acidball", impact = "acidimpact", impactMs = 300,
  },
}, { "exori_flam", "exevo_gran_mas_flam", "exori_tox" })

M.BY_KIND = util.setOrder({
  rat_king = util.array({ "exori_flam", "exevo_gran_mas_flam" }),
  giant_spider = util.array({ "exori_tox" }),
}, { "rat_king", "giant_spider" })

local EMPTY = util.array({})

function M.spellsOf(kind)
  if type(kind) ~= "string" then return EMPTY end
  return rawget(M.BY_KIND, kind) or EMPTY
end

local function pos(p)
  return { x = p.x, y = p.y, z = p.z }
end

local function copyTiles(tiles)
  local out = util.array({})
  for i, t in ipairs(tiles) do out[i] = { x = t.x, y = t.y, z = t.z } end
  return out
end

local function alive(entity)
  return type(entity) == "table" and not geometry.isDead(entity)
end

function M.inArea(center, radius, x, y, z)
  if z ~= center.z then return false end
  local dx, dy = x - center.x, y - center.y
  return dx * dx + dy * dy <= radius * radius + radius
end

function M.areaTiles(center, radius, isFloor)
  local tiles = util.array({})
  for dy = -radius, radius do
    for dx = -radius, radius do
      local x, y = center.x + dx, center.y + dy
      if M.inArea(center, radius, x, y, center.z) and (not isFloor or isFloor(x, y, center.z)) then
        tiles[#tiles + 1] = { x = x, y = y, z = center.z }
      end
    end
  end
  return tiles
end

local function distance(a, b)
  return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y))
end

local function inReach(spell, caster, target)
  local e = type(target) == "table" and target.entity
  if not alive(e) or e.z ~= caster.z then return nil end
  local d = distance(caster, e)
  if d <= spell.range then return d end
  return nil
end

function M.pickTarget(spell, caster, targets)
  local best, bestDistance
  local nearest = spell.target == "nearest"
  for i = 1, #(targets or EMPTY) do
    local d = inReach(spell, caster, targets[i])
    if d and (not best or (nearest and d < bestDistance) or (not nearest and d > bestDistance)) then
      best, bestDistance = targets[i], d
    end
  end
  return best
end

local function anyInRange(spell, caster, targets)
  for i = 1, #targets do
    if inReach(spell, caster, targets[i]) then return true end
  end
  return false
end

local function stepOf(dtMs)
  if type(dtMs) ~= "number" or not (dtMs >= 0) then return 0 end
  return dtMs
end

function M.create(env)
  local states = {}
  local api = {}

  local function stateOf(caster)
    local s = states[caster.id]
    if not s then
      s = { cooldown = {}, pending = {} }
      states[caster.id] = s
    end
    return s
  end

  local function victimsOf(caster)
    local list = env.victims and env.victims(caster) or env.targets(caster)
    return list or EMPTY
  end

  local function hurt(caster, spell, victim)
    env.hurt(victim, caster, env.random.uniform(spell.damage.min, spell.damage.max), spell)
  end

  -- Victims are hurt in the order the realm lists them.
  local function resolve(caster, effect)
    local spell = M.SPELLS[effect.spell]
    local victims = victimsOf(caster)
    if effect.kind == "impact" then
      env.fx(pos(effect.to), {
        fx = spell.impact, kind = "burst", position = pos(effect.to),
        durationMs = spell.impactMs, spell = spell.id, element = spell.element,
      })
      for _, v in ipairs(victims) do
        local e = v.entity
        if e ~= caster and alive(e) and e.x == effect.to.x and e.y == effect.to.y and e.z == effect.to.z then
          hurt(caster, spell, v)
        end
      end
    else
      local c = effect.center
      env.fx(pos(c), {
        fx = spell.burst, kind = "burst", position = pos(c), radius = spell.radius,
        -- the effect has left the queue, so its own tile list goes with the event
        tiles = effect.tiles, durationMs = spell.burstMs, spell = spell.id,
        element = spell.element,
      })
      local r = spell.radius
      local reach = r * r + r
      for _, v in ipairs(victims) do
        local e = v.entity
        if type(e) == "table" and e ~= caster and e.z == c.z then
          local dx, dy = e.x - c.x, e.y - c.y
          if dx * dx + dy * dy <= reach and alive(e) then hurt(caster, spell, v) end
        end
      end
    end
  end

  local function cast(caster, spell, targets, state)
    if spell.shape == "projectile" then
      local target = M.pickTarget(spell, caster, targets)
      if not target then return false end
      local to = pos(target.entity)
      env.say(caster, spell.words)
      env.fx(pos(caster), {
        fx = spell.projectile, kind = "projectile", from = pos(caster), to = pos(to),
        durationMs = spell.flightMs, spell = spell.id, element = spell.element,
      })
      state.pending[#state.pending + 1] = { kind = "impact", spell = spell.id, left = spell.flightMs, to = to }
      return true
    end
    local center = pos(caster)
    local tiles = M.areaTiles(center, spell.radius, env.isFloor)
    env.say(caster, spell.words)
    env.fx(pos(center), {
      fx = spell.warning, kind = "telegraph", from = pos(center), position = pos(center),
      radius = spell.radius, tiles = copyTiles(tiles), durationMs = spell.telegraphMs,
      spell = spell.id, element = spell.element,
    })
    state.pending[#state.pending + 1] = {
      kind = "area", spell = spell.id, left = spell.telegraphMs, center = center, tiles = tiles,
    }
    return true
  end

  function api.update(caster, dtMs)
    if not alive(caster) then return end
    local spells = M.spellsOf(caster.kind)
    if #spells == 0 then return end
    local dt = stepOf(dtMs)
    local state = stateOf(caster)

    local snapshot = {}
    for i, p in ipairs(state.pending) do snapshot[i] = p end
    for i = #snapshot, 1, -1 do
      local p = snapshot[i]
      p.left = p.left - dt
      if p.left <= 0 then
        for j = #state.pending, 1, -1 do
          if state.pending[j] == p then table.remove(state.pending, j) break end
        end
        resolve(caster, p)
        -- the caster may have been cleared (killed) by the damage it dealt
        if states[caster.id] ~= state then return end
      end
    end

    local targets = env.targets(caster) or EMPTY
    local casted = false
    for _, id in ipairs(spells) do
      local spell = M.SPELLS[id]
      if anyInRange(spell, caster, targets) then
        local stored = state.cooldown[id]
        if stored == nil then stored = spell.firstMs or spell.intervalMs end
        local left = stored - dt
        if left <= 0 and not casted and cast(caster, spell, targets, state) then
          casted = true
          left = spell.intervalMs
        end
        state.cooldown[id] = math.max(0, left)
      end
    end
  end

  function api.clear(caster)
    if type(caster) == "table" then states[caster.id] = nil end
  end

  function api.pendingCount(caster)
    local s = type(caster) == "table" and states[caster.id]
    return s and #s.pending or 0
  end

  return api
end

return M
