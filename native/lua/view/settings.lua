-- view/settings.lua: the player's settings: keys, defaults, ranges and repairs. No input or
-- output; the native side reads and writes the file.
local util = require("core.util")

local M = {}

M.BAR_MODES = util.array({ "hud", "head", "arc" })
M.BAR_LABELS = { hud = "HUD", head = "Cabeça", arc = "Arco" }
M.BAR_HINTS = {
  hud = "Vida e mana no cartão do canto.",
  head = "Barras finas sobre o personagem.",
  arc = "Dois arcos ao redor do personagem.",
}
M.RANGES = {
  chatScale = { min = 75, max = 150, step = 25 },
  chatOpacity = { min = 20, max = 100, step = 10 },
  volume = { min = 0, max = 100, step = 10 },
}
M.SPELL_SLOTS = 5

local BOOLEANS = { "showFps", "showPing", "showNames", "showDamage", "chatTime" }
local RANGED = { "chatScale", "chatOpacity", "volume" }
local DEFAULT_SLOTS = { "exura", "exori_flam", "exori", "exori_vis", "exura_gran" }
local MAX_ID_BYTES = 40

local DEFAULTS = {
  showFps = false, showPing = true, showNames = true, showDamage = true, chatTime = false,
  barMode = "hud", chatScale = 100, chatOpacity = 80, volume = 100,
}
M.DEFAULTS = DEFAULTS

-- A fresh copy of the default slots each time, so a saved list never changes later defaults.
function M.defaultSpellSlots()
  return util.array({ table.unpack(DEFAULT_SLOTS) })
end

local function isMode(v)
  return v == "hud" or v == "head" or v == "arc"
end

-- Not a number or NaN gives the default; else clamped and snapped to the step grid from min
-- (halves go up). The result is an integer whatever number came in.
local function clamp(value, range, default)
  if type(value) ~= "number" or value ~= value then return default end
  if value < range.min then value = range.min end
  if value > range.max then value = range.max end
  return math.tointeger(range.min + math.floor((value - range.min) / range.step + 0.5) * range.step)
end
M.clamp = clamp

local function spellId(v)
  if type(v) == "string" and #v <= MAX_ID_BYTES and v:find("^[A-Za-z0-9_]*$") then return v end
  return ""
end

function M.normalize(raw)
  if type(raw) ~= "table" then raw = {} end
  local out = util.object({})
  for _, key in ipairs(BOOLEANS) do
    local v = raw[key]
    if type(v) == "boolean" then out[key] = v else out[key] = DEFAULTS[key] end
  end
  out.barMode = isMode(raw.barMode) and raw.barMode or DEFAULTS.barMode
  for _, key in ipairs(RANGED) do
    out[key] = clamp(raw[key], M.RANGES[key], DEFAULTS[key])
  end
  local source = type(raw.spellSlots) == "table" and raw.spellSlots or DEFAULT_SLOTS
  local slots = util.array({})
  for i = 1, M.SPELL_SLOTS do slots[i] = spellId(rawget(source, i)) end
  out.spellSlots = slots
  return out
end

-- Flips a key whose default is a boolean; true when it changed.
function M.toggle(settings, key)
  if type(DEFAULTS[key]) ~= "boolean" then return false end
  local current = settings[key]
  if type(current) ~= "boolean" then current = DEFAULTS[key] end
  settings[key] = not current
  return true
end

-- Moves a ranged key by whole steps (the direction truncated toward zero); a direction that is
-- not finite or truncates to 0 changes nothing.
function M.nudge(settings, key, direction)
  local range = M.RANGES[key]
  if range == nil or not util.finite(direction) then return false end
  local steps = direction < 0 and math.ceil(direction) or math.floor(direction)
  if steps == 0 then return false end
  local current = clamp(settings[key], range, DEFAULTS[key])
  local value = clamp(current + steps * range.step, range, DEFAULTS[key])
  local before = settings[key]
  settings[key] = value
  return not (math.type(before) == "integer" and before == value)
end

-- Sets barMode only to one of the three modes; true when it changed.
function M.setBarMode(settings, mode)
  if not isMode(mode) or settings.barMode == mode then return false end
  settings.barMode = mode
  return true
end

return M
