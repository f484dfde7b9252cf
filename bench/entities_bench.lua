-- bench/entities_bench.lua: entities documents of 50 and 500 entries made from the live keys,
-- every field type present; each call applies one of them.
local util = require("core.util")
local elements = require("core.map.elements")
local creatures = require("core.creatures")
local entities = require("core.data.entities")

local M = {}

local docs = {}

local function entry(kind, i)
  local e = { label = "Rótulo " .. i, description = "  Uma descrição qualquer, número " .. i .. ".  " }
  if kind == "ground" then
    e.group, e.blocking, e.appearance = "grass", i % 2 == 0, "sprite_" .. i
  elseif kind == "wall" then
    e.appearance = { horizontal = "h_" .. i, vertical = "v_" .. i }
  elseif kind == "piece" then
    e.appearance, e.blocking, e.light, e.layer = "piece_" .. i, true, { intensity = 3, color = 255 }, "top"
  elseif kind == "item" then
    e.group, e.layer, e.blocking = "deco", "bottom", i % 3 == 0
    e.light, e.appearance, e.door, e.appearanceOpen = { intensity = 2.4, color = 65280 }, "it_" .. i, i % 5 == 0, "open_" .. i
  else
    e.outfit, e.maxHealth, e.behavior = "outfit_" .. i, 20 + i + 0.5, "chase"
  end
  return e
end

local function document(count)
  local keys = {}
  for _, k in ipairs(util.keys(elements.GROUNDS)) do keys[#keys + 1] = { "ground", k, "ground" } end
  for _, k in ipairs(util.keys(elements.WALLS)) do keys[#keys + 1] = { "wall", k, "wall" } end
  for _, k in ipairs(util.keys(elements.ITEMS)) do
    local piece = entities.isWallPieceKey(k)
    keys[#keys + 1] = { piece and "wall" or "item", k, piece and "piece" or "item" }
  end
  for _, k in ipairs(util.keys(creatures.KINDS)) do keys[#keys + 1] = { "creature", k, "creature" } end
  local out = {}
  for i = 1, count do
    local k = keys[(i - 1) % #keys + 1]
    -- A third segment repeats a live key under a key of its own.
    local name = k[1] .. ":" .. k[2] .. (i > #keys and (":" .. i) or "")
    out[name] = entry(k[3], i)
  end
  return { format = "tarnwick.entities", version = 1, entities = out }
end

function M.setup()
  docs[50], docs[500] = document(50), document(500)
  return #util.keys(docs[500].entities)
end

function M.apply50() return entities.applyEntities(docs[50]) and 50 end
function M.apply500() return entities.applyEntities(docs[500]) and 500 end

return M
