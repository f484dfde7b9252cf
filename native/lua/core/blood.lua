-- core/blood.lua: blood stains on the ground, shrinking stage by stage on the realm's clock.
local util = require("core.util")
local wholeAsInteger = util.wholeAsInteger

local M = {}

M.STAGES = util.array({ "td_world_blood_b", "td_world_blood_a", "td_world_blood_c", "td_world_blood_d" })
M.STAGE_MS = 15000
M.MAX_STAINS = 256

local STAGE_MS = M.STAGE_MS
local LAST_STAGE = #M.STAGES

local RED = {}
for _, kind in ipairs({ "player", "hero", "rat", "bat", "wolf", "goblin", "rat_king", "angel", "archer",
  "beholder", "berserker", "cat", "centaur", "cleric", "demon", "dragon", "druid", "dwarf", "fighter",
  "giant", "goblin_captain", "goblin_grunt", "goblin_mage", "griffin", "hobbit", "horse", "king",
  "knight", "mercenary", "merchant", "minotaur", "minstrel", "necromancer", "paladin", "pixie", "queen",
  "rogue", "satyr", "snake", "troll", "unicorn", "vampire", "villager_f", "villager_m", "witch",
  "wizard", "yeti" }) do
  RED[kind] = true
end

local GREEN = {}
for _, kind in ipairs({ "spider", "giant_spider", "beetle", "flies", "moth", "slime", "jelly", "plant",
  "treant" }) do
  GREEN[kind] = true
end

local PACK_PREFIX = "pack-full-"


-- Each kind's profile once worked out (corpse and stain summaries ask for it every view);
-- at most PROFILES_KEPT kinds are remembered.
local profiles, profilesKept, PROFILES_KEPT = {}, 0, 1024

function M.profile(kind)
  if type(kind) ~= "string" then return "none" end
  local known = profiles[kind]
  if known then return known end
  local name = kind
  if name:sub(1, #PACK_PREFIX) == PACK_PREFIX then name = name:sub(#PACK_PREFIX + 1) end
  known = RED[name] and "red" or GREEN[name] and "green" or "none"
  if profilesKept < PROFILES_KEPT then
    profiles[kind], profilesKept = known, profilesKept + 1
  end
  return known
end

function M.stageForDamage(damage, maxHealth)
  if not (util.finite(damage) and damage > 0 and util.finite(maxHealth) and maxHealth > 0) then
    return nil
  end
  local fraction = damage / maxHealth
  if fraction >= 0.25 then return 1 end
  if fraction >= 0.10 then return 2 end
  if fraction >= 0.03 then return 3 end
  return 4
end

-- Whole stages passed since `since`; 0 before it or when the clock is not a number.
local function stagesSince(since, now)
  local elapsed = now - since
  if elapsed == math.huge then return math.huge end
  if not (util.finite(elapsed) and elapsed > 0) then return 0 end
  local n = math.floor(elapsed / STAGE_MS)
  return math.tointeger(n) or n
end

local same = util.sameNumber

local function currentStage(stain, now)
  return stain.stage + stagesSince(stain.createdAt, now)
end

function M.create()
  local list = util.array({})
  local store = { list = list }

  -- No stain goes before `soonest` (a lower bound of the first expiry), so most updates
  -- return at once; a pass recomputes it from the stains it keeps.
  local soonest = math.huge

  local function expiryOf(stain)
    return stain.createdAt + (LAST_STAGE + 1 - stain.stage) * STAGE_MS - 1
  end

  function store.update(now)
    if not (now >= soonest) then return end
    local n, kept, earliest = #list, 0, math.huge
    for i = 1, n do
      local stain = list[i]
      if currentStage(stain, now) <= LAST_STAGE then
        kept = kept + 1
        list[kept] = stain
        local at = expiryOf(stain)
        if at < earliest then earliest = at end
      end
    end
    for i = n, kept + 1, -1 do list[i] = nil end
    soonest = earliest
  end

  function store.add(target, damage, now, isPlayer)
    if type(target) ~= "table" or not util.finite(now) then return nil end
    local profile = M.profile(isPlayer and "player" or target.kind)
    local stage = M.stageForDamage(damage, target.maxHealth)
    if profile == "none" or stage == nil then return nil end
    store.update(now)
    local x, y, z = wholeAsInteger(target.x), wholeAsInteger(target.y), wholeAsInteger(target.z)
    for i = 1, #list do
      local stain = list[i]
      if stain.x == x and stain.y == y and stain.z == z and stain.profile == profile then
        stain.stage = math.min(stage, currentStage(stain, now))
        stain.createdAt = now
        local at = expiryOf(stain)
        if at < soonest then soonest = at end
        return stain
      end
    end
    if #list >= M.MAX_STAINS then table.remove(list, 1) end
    local stain = { x = x, y = y, z = z, profile = profile, stage = stage, createdAt = now }
    list[#list + 1] = stain
    local at = expiryOf(stain)
    if at < soonest then soonest = at end
    return stain
  end

  -- Each stain's last summary, handed out again while it reads the same; a summary is never
  -- changed once made, so one kept by a caller still shows what it did.
  local last = setmetatable({}, { __mode = "k" })

  function store.summaries(now)
    local out = util.array({})
    for i = 1, #list do
      local stain = list[i]
      local stage = currentStage(stain, now)
      if stage <= LAST_STAGE then
        local name, s = M.STAGES[stage], last[stain]
        if not (s and s.blood == name and s.profile == stain.profile and same(s.x, stain.x) and same(s.y, stain.y)
          and same(s.z, stain.z)) then
          s = { x = stain.x, y = stain.y, z = stain.z, blood = name, bloodColor = stain.profile,
            profile = stain.profile }
          last[stain] = s
        end
        out[#out + 1] = s
      end
    end
    return out
  end

  return store
end

return M
