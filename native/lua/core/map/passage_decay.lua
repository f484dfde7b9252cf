-- core/map/passage_decay.lua: one timer per open passage; it closes after the global delay.
local util = require("core.util")
local elements = require("core.map.elements")
local common = require("core.map.elements.common")

local M = {}

M.PASSAGE_CLOSE_MS = 60000

local truthy = common.truthy

local function groundPassage(tile)
  local def = elements.GROUNDS[tile.ground]
  return def ~= nil and def.stepOpen == true and tile.passage == nil
end

local function itemPassage(it)
  local def = elements.itemDef(it)
  return def ~= nil and def.stepOpen == true
end

local function holds(tile, item)
  local items = tile.items
  if type(items) ~= "table" then return false end
  for i = 1, #items do
    if items[i] == item then return true end
  end
  return false
end

function M.createPassageDecay()
  -- Timers in insertion order, keyed by the tile (ground) or the item object.
  local timers, order = {}, {}

  local function remove(key)
    if timers[key] == nil then return end
    timers[key] = nil
    for i = 1, #order do
      if order[i] == key then table.remove(order, i) break end
    end
  end

  local function start(key, tile, item)
    remove(key)
    timers[key] = { tile = tile, item = item, remaining = M.PASSAGE_CLOSE_MS }
    order[#order + 1] = key
  end

  local decay = {}

  function decay.open(tile, index)
    if type(tile) ~= "table" then return false end
    if index == nil then index = -1 end
    local i = math.type(index) and math.tointeger(index)
    if i == nil then return false end
    if i < 0 then
      if not groundPassage(tile) or truthy(tile.open) then return false end
      tile.open = true
      start(tile, tile, nil)
      return true
    end
    local items = tile.items
    if type(items) ~= "table" then return false end
    local it = items[i + 1]
    if it == nil or not itemPassage(it) then return false end
    local item = elements.asItem(it)
    if truthy(item.open) then return false end
    local copy = util.copy(item)
    copy.open = true
    items[i + 1] = copy
    start(copy, tile, copy)
    return true
  end

  function decay.track(tile)
    if type(tile) ~= "table" then return end
    local open = tile.open
    if open ~= nil and open ~= false and truthy(open) and groundPassage(tile) and timers[tile] == nil then
      start(tile, tile, nil)
    end
    local items = tile.items
    if type(items) ~= "table" then return end
    for i = 1, #items do
      local it = items[i]
      if type(it) == "table" and it.open ~= nil and truthy(it.open) and timers[it] == nil and itemPassage(it) then
        start(it, tile, it)
      end
    end
  end

  function decay.update(elapsedMs, world)
    if not util.finite(elapsedMs) or elapsedMs < 0 then error("Tempo de passagem inválido") end
    local closed = 0
    local snapshot = table.move(order, 1, #order, 1, {})
    for _, key in ipairs(snapshot) do
      local timer = timers[key]
      if timer then
        local tile, item = timer.tile, timer.item
        local current = world and world.get(tile.x, tile.y, tile.z)
        local stale
        if current ~= tile then
          stale = true
        elseif item then
          stale = not holds(tile, item) or not truthy(item.open)
        else
          stale = not truthy(tile.open) or tile.passage ~= nil
        end
        if stale then
          remove(key)
        else
          timer.remaining = timer.remaining - elapsedMs
          if timer.remaining <= 0 then
            if item then item.open = false else tile.open = false end
            remove(key)
            closed = closed + 1
          end
        end
      end
    end
    return closed
  end

  return decay
end

return M
