-- core/data/labels/slice.lua: a label from the name of an art-pack slice.
local lang = require("core.data.labels.lang")
local words = require("core.data.labels.words")

local M = {}

local FOLDERS = { "world", "items", "monsters", "portraits", "portrait", "interface", "font" }
local GROUPS = { "fx", "interface", "font", "web" }

local function dropPrefix(s, prefix)
  if s:sub(1, #prefix) == prefix then return s:sub(#prefix + 1), true end
  return s, false
end

function M.labelFromSlice(slice)
  local s = lang.text(slice)
  if lang.lower(s:sub(-4)) == ".png" then s = s:sub(1, -5) end
  s = dropPrefix(s, "native/")
  s = dropPrefix(s, "pack-")
  for _, group in ipairs(FOLDERS) do
    local rest, dropped = dropPrefix(s, "td_" .. group .. "_")
    if dropped then s = rest break end
  end
  for _, group in ipairs(GROUPS) do
    local rest, dropped = dropPrefix(s, "tiny_dungeon_" .. group .. "_")
    if dropped then s = group .. "-" .. rest break end
  end
  s = s:gsub("_", "-")
  s = s:gsub("%-opening$", "")
  s = s:gsub("%-diagonal$", "")
  s = s:gsub("%-[a-z]%-[0-9]+$", "")
  s = s:gsub("%-[a-z]$", "")
  s = s:gsub("%-[0-9]+$", "")
  return words.labelFromId(s)
end

return M
