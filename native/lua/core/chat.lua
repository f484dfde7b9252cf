-- core/chat.lua: checking and normalising chat commands, hearing ranges, the flood
-- limiter and item links. Delivery is the realm's.
local util = require("core.util")

local M = {}

M.MAX_TEXT_LENGTH = 255
M.MAX_ITEMS = 3
M.MAX_NAME_LENGTH = 32
M.SAY_RANGE_X, M.SAY_RANGE_Y = 7, 5
M.YELL_RANGE_X, M.YELL_RANGE_Y, M.YELL_FLOOR_RANGE = 18, 14, 2
M.WHISPER_RANGE = 1
M.WHISPER_MUFFLED = "pspsps"
M.YELL_COOLDOWN_MS = 30000
M.RATE_MAX_MESSAGES, M.RATE_WINDOW_MS = 5, 5000
M.MUTE_BASE_MS, M.MUTE_MAX_MS, M.MUTE_FORGET_MS = 5000, 60000, 60000
M.CHANNELS = util.array({ "local", "global", "private" })
M.MODES = util.array({ "say", "yell", "whisper" })
M.MODE_PREFIXES = { ["#s"] = "say", ["#y"] = "yell", ["#w"] = "whisper" }

local IS_CHANNEL = { ["local"] = true, global = true, private = true }
local IS_MODE = { say = true, yell = true, whisper = true }

local find, byte, sub, match = string.find, string.byte, string.sub, string.match

-- Every byte that is not a continuation byte starts a character.
function M.length(text)
  local n = utf8.len(text)
  if n then return n end
  local _, count = text:gsub("[^\128-\191]", "")
  return count
end

-- %c is exactly C0 and DEL in the C locale, the only one the script state has.
-- One anchored run of %C is far cheaper than an unanchored search for %c.
function M.hasControl(text)
  local _, run = find(text, "^%C*")
  if run < #text then return true end
  local at = text:find("\194", 1, true)
  while at do
    local b = text:byte(at + 1)
    if b and b >= 0x80 and b <= 0x9F then return true end
    at = text:find("\194", at + 1, true)
  end
  return false
end

-- Text from a peer: well-formed UTF-8 (no overlongs, surrogates or code points past
-- U+10FFFF) and no control characters.
local function clean(text)
  return utf8.len(text) ~= nil and not M.hasControl(text)
end

-- %s in the C locale: tab, line feed, vertical tab, form feed, carriage return, space.
local function trim(text)
  local first = find(text, "%S")
  if not first then return "" end
  local last = #text
  local b = byte(text, last)
  while b == 32 or (b >= 9 and b <= 13) do
    last = last - 1
    b = byte(text, last)
  end
  if first == 1 and last == #text then return text end
  return sub(text, first, last)
end

local function checkItems(items)
  if type(items) ~= "table" then return nil, "invalid-item" end
  local count = 0
  for _ in pairs(items) do
    count = count + 1
    if count > M.MAX_ITEMS then return nil, "too-many-items" end
  end
  -- only the location crosses: nothing else of the peer's tables is kept
  local refs = util.array({})
  for i = 1, count do
    local ref = items[i]
    if type(ref) ~= "table" then return nil, "invalid-item" end
    refs[i] = { tab = ref.tab, slot = ref.slot, equip = ref.equip }
  end
  return refs
end

-- "[[n]]" cites item n (0-based); every sent item left uncited is appended.
local function applyMarkers(text, count)
  local cited = {}
  -- a marker can only start at "[[": jump between those instead of trying every byte
  local at = find(text, "[[", 1, true)
  while at do
    local digits, after = match(text, "^%[%[(%d+)%]%]()", at)
    if digits then
      local index = digits:gsub("^0+", "")
      if index == "" then index = "0" end
      -- at most three items: more than one digit is out of range, however long
      if #index > 1 or tonumber(index) >= count then return nil, "bad-marker" end
      cited[tonumber(index)] = true
      at = find(text, "[[", after, true)
    else
      at = find(text, "[[", at + 1, true)
    end
  end
  local parts = { text }
  for i = 0, count - 1 do
    if not cited[i] then parts[#parts + 1] = string.format(" [[%d]]", i) end
  end
  return table.concat(parts)
end

function M.parse(input)
  if type(input) ~= "table" then input = {} end
  local channel = input.channel
  if channel == nil then channel = "local" end
  if not IS_CHANNEL[channel] then return nil, "bad-channel" end
  local mode = input.mode
  if mode == nil then mode = "say" end
  if not IS_MODE[mode] then return nil, "bad-mode" end

  local text = input.text
  if type(text) ~= "string" then return nil, "empty" end
  local characters = utf8.len(text)
  if not characters or M.hasControl(text) then return nil, "control" end
  local bytes = #text
  text = trim(text)
  if text == "" then return nil, "empty" end
  -- trimming removes one-byte blanks only
  if characters - (bytes - #text) > M.MAX_TEXT_LENGTH then return nil, "too-long" end
  local to = input.to
  if to ~= nil and type(to) ~= "string" then return nil, "no-target" end

  if channel == "local" then
    local prefix, rest = text:match("^(#%a)%s+(.*)$")
    local switched = prefix and M.MODE_PREFIXES[prefix:lower()]
    if switched then
      mode, text = switched, rest
    else
      local name, message = text:match("^%*([^%*]+)%*%s*(.*)$")
      if name then
        channel, to, text = "private", trim(name), message
      end
    end
    if not text:find("%S") then return nil, "empty" end
  end

  if channel ~= "local" then mode = "say" end
  if channel == "private" then
    to = to and trim(to) or ""
    if to == "" or #to > M.MAX_NAME_LENGTH or not clean(to) then return nil, "no-target" end
  else
    to = nil
  end

  local refs = util.array({})
  if input.items ~= nil then
    local reason
    refs, reason = checkItems(input.items)
    if not refs then return nil, reason end
  end
  local marked, reason = applyMarkers(text, #refs)
  if not marked then return nil, reason end
  return { channel = channel, mode = mode, to = to, text = marked, refs = refs }
end

function M.resolveItems(inventory, refs)
  local inv = require("core.inventory")
  local out = util.array({})
  for i, ref in ipairs(refs or {}) do
    if type(ref) ~= "table" or not inv.validLocation(inventory, ref) then return nil, "invalid-item" end
    local item = inv.get(inventory, ref)
    if item == nil then return nil, "invalid-item" end
    out[i] = util.copy(item)
  end
  return out
end

function M.hears(mode, from, to)
  local dx, dy, dz = math.abs(from.x - to.x), math.abs(from.y - to.y), math.abs(from.z - to.z)
  if mode == "yell" then
    if dz <= M.YELL_FLOOR_RANGE and dx <= M.YELL_RANGE_X and dy <= M.YELL_RANGE_Y then return "full" end
    return nil
  end
  if dz ~= 0 then return nil end
  local say = dx <= M.SAY_RANGE_X and dy <= M.SAY_RANGE_Y
  if mode == "whisper" then
    if math.max(dx, dy) <= M.WHISPER_RANGE then return "full" end
    if say then return "muffled" end
    return nil
  end
  if say then return "full" end
  return nil
end

function M.createLimiter()
  local stamps = {}
  local mutedUntil = 0
  local strikes = 0
  local lastMute = nil
  local limiter = {}

  function limiter.check(now)
    if now < mutedUntil then return false, mutedUntil - now end
    local kept = {}
    for _, t in ipairs(stamps) do
      if now - t < M.RATE_WINDOW_MS then kept[#kept + 1] = t end
    end
    stamps = kept
    if #stamps >= M.RATE_MAX_MESSAGES then
      if lastMute == nil or now - lastMute >= M.MUTE_FORGET_MS then strikes = 0 end
      strikes = strikes + 1
      local mute = math.min(M.MUTE_MAX_MS, M.MUTE_BASE_MS * strikes)
      mutedUntil = now + mute
      lastMute = mutedUntil
      stamps = {}
      return false, mute
    end
    stamps[#stamps + 1] = now
    return true
  end

  function limiter.mutedUntil()
    return mutedUntil
  end

  return limiter
end

return M
