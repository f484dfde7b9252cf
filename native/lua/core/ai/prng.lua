-- core/ai/prng.lua: a 32-bit xorshift generator per creature, seeded on its first draw.
local util = require("core.util")

local M = {}

M.TWO_32 = 1 << 32
M.TWO_31 = 1 << 31
M.SEED_MULTIPLIER = 2654435761
M.X_MULTIPLIER = 2246822519
M.Y_MULTIPLIER = 3266489917
M.HASH_MULTIPLIER = 16777619
M.ZERO_SEED = 0x6d2b79f5

local finite = util.finite

-- floor(n) mod 2^32 for any finite n; NaN and infinities give 0.
function M.u32(n)
  if math.type(n) == "integer" then return n & 0xFFFFFFFF end
  if not finite(n) then return 0 end
  local f = math.floor(n)
  local i = math.tointeger(f)
  if i then return i & 0xFFFFFFFF end
  local r = math.fmod(f, 4294967296.0)
  if r < 0 then r = r + 4294967296.0 end
  return math.tointeger(r) or 0
end

function M.toInt32(n)
  local v = M.u32(n)
  if v >= M.TWO_31 then return v - M.TWO_32 end
  return v
end

-- The int64 product wraps mod 2^64; its low 32 bits stay exact.
function M.imul(a, b)
  return (M.u32(a) * M.u32(b)) & 0xFFFFFFFF
end

local function kindText(kind)
  local t = type(kind)
  if t == "string" then return kind end
  if t == "number" then
    if not finite(kind) then return "creature" end
    if kind % 1 == 0 then
      local i = math.tointeger(kind)
      if i then return string.format("%d", i) end
      return string.format("%.0f", kind)
    end
    return tostring(kind)
  end
  if t == "boolean" then return tostring(kind) end
  return "creature"
end

function M.kindHash(kind)
  local text = kindText(kind)
  local hash = 0
  local i, n = 1, #text
  while i <= n do
    local unit
    if utf8.len(text, i, i) then
      local cp = utf8.codepoint(text, i)
      if cp < 0x80 then i = i + 1
      elseif cp < 0x800 then i = i + 2
      elseif cp < 0x10000 then i = i + 3
      else i = i + 4 end
      if cp < 0x10000 then unit = cp else unit = 0xD800 + (cp - 0x10000) // 1024 end
    else
      unit = 0xFFFD
      i = i + 1
    end
    hash = M.imul(hash ~ unit, M.HASH_MULTIPLIER)
  end
  return hash
end

local function coordinate(v)
  if type(v) == "number" then return v end
  return 0
end

local function seedOf(creature)
  local seed = creature.seed
  if type(seed) ~= "number" then seed = 0 end
  local s = M.imul(seed + 1, M.SEED_MULTIPLIER)
    ~ M.imul(M.toInt32(coordinate(creature.x)) + 31, M.X_MULTIPLIER)
    ~ M.imul(M.toInt32(coordinate(creature.y)) + 17, M.Y_MULTIPLIER)
    ~ M.kindHash(creature.kind)
  return s & 0xFFFFFFFF
end

function M.nextRandom(creature)
  local s = creature.aiSeed
  if util.integer(s) then
    s = M.u32(s)
  else
    s = seedOf(creature)
  end
  if s == 0 then s = M.ZERO_SEED end
  s = (s ~ (s << 13)) & 0xFFFFFFFF
  s = s ~ (s >> 17)
  s = (s ~ (s << 5)) & 0xFFFFFFFF
  creature.aiSeed = s
  return s / M.TWO_32
end

function M.choose(candidates, creature)
  if type(candidates) ~= "table" then return nil end
  local n = #candidates
  if n == 0 then return nil end
  local r = M.nextRandom(creature)
  return candidates[math.floor(r * n) + 1]
end

return M
