-- core/map/elements/common.lua: name and value helpers of the map vocabulary.
local util = require("core.util")

local M = {}

function M.roundSafe(v)
  if type(v) == "string" then v = tonumber(v) end
  if not util.finite(v) then return 0 end
  return util.round(v)
end

function M.truthy(v)
  return not (v == nil or v == false or v == 0 or v ~= v or v == "")
end

function M.pick(...)
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if v ~= nil then return v end
  end
  return nil
end

function M.isFloorAction(action)
  return action == "up" or action == "down"
end

local function lower(s)
  return (s:gsub("[A-Z]", function(c) return string.char(c:byte() + 32) end))
end

local function text(v)
  return type(v) == "string" and v or ""
end

function M.defaultSenses(action, key)
  if lower(text(key)):find("stair", 1, true) then
    return { up = { dx = 1, dy = 0 }, down = { dx = 1, dy = 0 } }
  end
  if action == "up" then
    return { up = { dx = 0, dy = -1 }, down = { dx = 0, dy = 1 } }
  end
  return { up = { dx = 0, dy = 1 }, down = { dx = 0, dy = 0 } }
end

local labelFromId
function M.labelOf(entry, key)
  if type(entry) == "table" and entry.label ~= nil and entry.label ~= "" then return entry.label end
  labelFromId = labelFromId or require("core.data.labels.words").labelFromId
  return labelFromId(key)
end

function M.pieceToken(key)
  if type(key) ~= "string" then return nil end
  local brush, letter, digits = key:match("^(.+)%-([a-z])%-([0-9]+)$")
  if brush then
    local num = tonumber(digits)
    return { brush = brush, letter = letter, num = math.tointeger(num) or num }
  end
  brush, letter = key:match("^(.+)%-([a-z])$")
  if brush then return { brush = brush, letter = letter, num = 0 } end
  return nil
end

function M.groundBrush(key)
  local token = M.pieceToken(key)
  if token then return token.brush end
  return key
end

local ART_SUFFIXES = { "_[a-z][0-9]+%-[0-9]+$", "_[a-z]%-[0-9]+$", "_[a-z][0-9]+$", "_[a-z]$" }

function M.stripArtSuffix(name)
  local s = text(name)
  if s:sub(1, 7) == "native/" then s = s:sub(8) end
  for _, pattern in ipairs(ART_SUFFIXES) do
    local i = s:find(pattern)
    if i then return s:sub(1, i - 1) end
  end
  return s
end

local ROTATABLE_WORDS = { "stair", "hole", "trapdoor", "well", "pool", "drain" }

function M.rotatableGround(key)
  local s = lower(text(key))
  for _, word in ipairs(ROTATABLE_WORDS) do
    if s:find(word, 1, true) then return true end
  end
  local start = 1
  while true do
    local i = s:find("pit", start, true)
    if not i then return false end
    local after = s:sub(i + 3, i + 7)
    if after ~= "-edge" and after ~= "_edge" then return true end
    start = i + 1
  end
end

function M.rotatableItem(key)
  return text(key):find("chair", 1, true) ~= nil
end

function M.isWallPieceKey(key)
  return text(key):sub(1, 10) == "pack-wall-"
end

local TRANSITION_WORDS = { "stair-up", "stair-down", "hole", "pit", "trapdoor", "drain", "pool" }

function M.transitionNameBase(key)
  local s = text(key)
  local start = 1
  while true do
    local i = s:find("-", start, true)
    if not i then return nil end
    local rest = s:sub(i + 1)
    for _, word in ipairs(TRANSITION_WORDS) do
      if rest == word or rest:sub(1, #word + 1) == word .. "-" then
        return s:sub(1, i - 1)
      end
    end
    start = i + 1
  end
end

local DIRECTION_TOKENS = { "up", "down", "right", "left", "h", "v", "n", "e", "s", "w" }

function M.directionSuffix(key)
  local s = text(key)
  for _, token in ipairs(DIRECTION_TOKENS) do
    local suffix = "-" .. token
    if #s > #suffix and s:sub(-#suffix) == suffix then
      return token, s:sub(1, #s - #suffix)
    end
  end
  return nil
end

-- Insertion sort: equal elements keep their order.
function M.stableSort(list, less)
  for i = 2, #list do
    local v = list[i]
    local j = i - 1
    while j >= 1 and less(v, list[j]) do
      list[j + 1] = list[j]
      j = j - 1
    end
    list[j + 1] = v
  end
  return list
end

return M
