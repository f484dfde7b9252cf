-- core/data/pack/classify.lua: sorts art-pack slice names into domain, world role, family, frame and direction.
-- Every function takes any input and never raises; a non-string name reads as "".
local util = require("core.util")
local lang = require("core.data.labels.lang")

local M = {}

M.LIQUIDS = { "water", "lava", "acid", "mud", "murky", "swamp" }
M.WALL_MATERIALS = { "stone", "cave", "crypt", "sewer" }
M.GROUND_PREFIXES = { "floor", "water", "lava", "acid", "mud", "murky", "swamp" }
M.DIRECTIONS = { "ne", "nw", "se", "sw", "n", "e", "s", "w" }
M.EQUIPMENT_MATERIALS = { "magic", "steel", "leather", "iron" }
M.EQUIPMENT_ALIASES = { chest = "chestplate" }

local TRANSITION_WORDS = { "stair", "hole", "pit", "trapdoor", "well", "shaft", "ladder", "climb" }

local function str(v)
  return type(v) == "string" and v or ""
end

local function startsWith(s, prefix)
  return s:sub(1, #prefix) == prefix
end

local function endsWith(s, suffix)
  return #s >= #suffix and s:sub(#s - #suffix + 1) == suffix
end

local EDGE_WORDS = { "pitedge", "pit-edge", "pit_edge" }
for _, liquid in ipairs(M.LIQUIDS) do
  EDGE_WORDS[#EDGE_WORDS + 1] = liquid .. "-edge"
  EDGE_WORDS[#EDGE_WORDS + 1] = liquid .. "_edge"
end

local function hasAny(s, words)
  for i = 1, #words do
    if s:find(words[i], 1, true) then return true end
  end
  return false
end

-- ASCII lower case; most names have no capital at all.
local function lower(s)
  if s:find("[A-Z]") then return lang.lower(s) end
  return s
end

function M.isEdgeName(name)
  return hasAny(lower(str(name)), EDGE_WORDS)
end

function M.isTransitionName(name)
  return hasAny(lower(str(name)), TRANSITION_WORDS)
end

local DOMAINS = {
  { "td_monsters_", "creature" }, { "td_portrait_", "portrait" }, { "td_interface_", "ui" },
  { "tiny_dungeon_interface_", "ui" }, { "td_font_", "font" }, { "tiny_dungeon_font_", "font" },
  { "tiny_dungeon_fx_", "fx" }, { "td_items_", "item" }, { "td_world_", "world" },
}

function M.domainOf(name)
  local s = str(name)
  for _, d in ipairs(DOMAINS) do
    if startsWith(s, d[1]) then return d[2] end
  end
  return "unknown"
end

function M.hasFrameNumber(name)
  return str(name):find("%d$") ~= nil
end

function M.worldGroup(key)
  local s = str(key)
  if endsWith(s, "-opening") then
    s = s:sub(1, -9)
  elseif endsWith(s, "-diagonal") then
    s = s:sub(1, -10)
  end
  s = s:gsub("_%a%-?%d+$", "")
  s = s:gsub("_%a%d+$", "")
  s = s:gsub("_%d+$", "")
  return s
end

function M.worldFrameFamily(key)
  return (str(key):gsub("%d+$", ""))
end

-- Position of "_" .. dir as a whole token (followed by "_" or the end), else nil.
local function tokenAt(s, dir)
  local needle = "_" .. dir
  local start = 1
  while true do
    local i = s:find(needle, start, true)
    if not i then return nil end
    local after = s:sub(i + #needle, i + #needle)
    if after == "" or after == "_" then return i end
    start = i + 1
  end
end

function M.fxFamily(key)
  local s = str(key)
  for _, dir in ipairs(M.DIRECTIONS) do
    local i = tokenAt(s, dir)
    if i then
      s = s:sub(1, i - 1) .. s:sub(i + 1 + #dir)
      break
    end
  end
  return (s:gsub("_%d+$", ""))
end

function M.equipmentTokens(slice)
  local s = str(slice)
  if startsWith(s, "td_items_") then s = s:sub(10) end
  s = s:gsub("%d+$", "")
  local tokens = util.array({})
  for _, part in ipairs(lang.split(s, "_")) do
    tokens[#tokens + 1] = M.EQUIPMENT_ALIASES[part] or part
  end
  if #tokens >= 2 and util.includes(M.EQUIPMENT_MATERIALS, tokens[1]) then
    tokens[1], tokens[2] = tokens[2], tokens[1]
  end
  if tokens[1] == "weapon" then table.remove(tokens, 1) end
  return tokens
end

function M.equipmentId(slice)
  return table.concat(M.equipmentTokens(slice), "-")
end

M.equipmentFamily = M.equipmentId

function M.groundTrunk(key)
  local s = str(key)
  if startsWith(s, "td_world_") then s = s:sub(10) end
  return M.worldGroup(s)
end

local MATERIAL = {}
for _, material in ipairs(M.WALL_MATERIALS) do MATERIAL[material] = true end

-- "wall_" + material + "_" + marker + "_": the material and marker when the marker is one of markers.
local function wallMaterial(rest, markers)
  if rest:sub(1, 5) ~= "wall_" then return nil end
  local material, marker = rest:match("^wall_([^_]+)_([^_]+)_")
  if material and MATERIAL[material] and markers[marker] then return material, marker end
  return nil
end

local WALL_MARKERS = { h = true, v = true }
local PIECE_MARKERS = { pool = true, stair = true }

local function byNameTests(rest, fallback)
  if M.isEdgeName(rest) then return "edge" end
  if M.isTransitionName(rest) then return "transition" end
  return fallback
end

function M.worldRole(rest)
  local s = str(rest)
  if wallMaterial(s, WALL_MARKERS) then return "wall" end
  if wallMaterial(s, PIECE_MARKERS) then return "wallpiece" end
  if startsWith(s, "door_") or startsWith(s, "house_door") then return "door" end
  for _, prefix in ipairs(M.GROUND_PREFIXES) do
    if startsWith(s, prefix) then return byNameTests(s, "ground") end
  end
  return byNameTests(s, "doodad")
end

local function directionOf(s)
  for _, dir in ipairs(M.DIRECTIONS) do
    if endsWith(s, "_" .. dir) then return dir end
  end
  return nil
end

local function frameOf(s)
  local digits = s:match("(%d+)$")
  if not digits then return nil end
  local n = tonumber(digits)
  if not util.safeInteger(n) then return nil end
  return math.tointeger(n)
end

function M.classifyPackSlice(name)
  local s = str(name)
  local result = { domain = M.domainOf(s), animated = false }
  if result.domain ~= "world" then return result end
  local rest = s:sub(10)
  local role = M.worldRole(rest)
  result.role = role
  result.direction = directionOf(s)
  result.frame = frameOf(s)
  if role == "edge" or role == "transition" then
    result.family = M.groundTrunk(s)
  elseif role == "doodad" then
    result.family = M.hasFrameNumber(s) and M.worldFrameFamily(s) or M.worldGroup(s)
  elseif role == "wallpiece" then
    local material, marker = wallMaterial(rest, PIECE_MARKERS)
    result.family = material .. "-" .. marker
  end
  return result
end

return M
