-- core/map/autoborder.lua: bordas de cada tile e forma de cada parede não manual.
local util = require("core.util")
local bits = require("core.map.borders.bits")
local brush = require("core.map.borders.brush")
local elements = require("core.map.elements")
local common = require("core.map.elements.common")

local M = {}

local GROUNDS = elements.GROUNDS
local OPTIONAL_Z = 2147483647
local EMPTY_Z = 5000

M.getBrushTo = brush.getBrushTo
M.wallItem = brush.wallItem
M.wallVariantCount = brush.wallVariantCount

local function terrainOf(tile)
  if not tile or tile.ground == nil or tile.ground == false then return nil end
  local base = elements.groundBase(tile)
  return GROUNDS[base or tile.ground]
end

-- Brush identity: equal vesk, two absent ones counting as equal.
local function sameBrush(a, b)
  return a.vesk == b.vesk
end

function M.groundBorders(world, x, y, z)
  local tile = world.get(x, y, z)
  if not tile or common.truthy(tile.groundManual) then return util.array({}) end
  local mine = terrainOf(tile)
  local nb = {}
  for i, d in ipairs(bits.DIRS8) do nb[i] = terrainOf(world.get(x + d.dx, y + d.dy, z)) end

  local visited = {}
  local clusters, byEdges = {}, {}
  -- key: the block (or optional set) itself, so one block seen twice merges
  local function add(key, edges, mask, clusterZ)
    if key == nil then return end
    local existing = byEdges[key]
    if existing then
      existing.mask = existing.mask | mask
      if clusterZ > existing.z then existing.z = clusterZ end
      return
    end
    local cluster = { edges = edges, mask = mask, z = clusterZ }
    byEdges[key] = cluster
    clusters[#clusters + 1] = cluster
  end
  local function collect(from, accept)
    local mask = 0
    for j = from, 8 do
      if not visited[j] and accept(nb[j]) then
        mask = mask | bits.DIRS8[j].bit
        visited[j] = true
      end
    end
    return mask
  end

  local tileOptional = mine ~= nil and brush.hasOptional(mine)
  for i = 1, 8 do
    if not visited[i] then
      local other = nb[i]
      local markVisited = true
      if mine and other then
        if sameBrush(mine, other) then
          markVisited = false
        elseif brush.hasOuter(other) or brush.hasInner(mine) then
          local skipped, onlyOptional = false, false
          if brush.friendOf(mine, other) or brush.friendOf(other, mine) then
            if brush.hasOptional(other) then onlyOptional = true else skipped = true end
          end
          if not skipped then
            local mask = collect(i, function(t) return t ~= nil and sameBrush(t, other) end)
            if mask ~= 0 then
              if brush.hasOptional(other) and tileOptional then
                add(other.optional, other.optional, mask, OPTIONAL_Z)
                if common.truthy(other.soloOptional) then onlyOptional = true end
              end
              if not onlyOptional then
                local block = brush.getBrushTo(mine, other)
                if block then add(block, block.edges, mask, other.z or 0) end
              end
            end
          end
        end
      elseif mine then
        if brush.hasInnerZilch(mine) then
          local mask = collect(i, function(t) return t == nil end)
          if mask ~= 0 then
            local block = brush.getBrushTo(mine, nil)
            if block then add(block, block.edges, mask, EMPTY_Z) end
          end
        end
      elseif other and brush.hasOuterZilch(other) then
        local mask = collect(i, function(t) return t ~= nil and sameBrush(t, other) end)
        if mask ~= 0 then
          local block = brush.getBrushTo(nil, other)
          if block then add(block, block.edges, mask, other.z or 0) end
          if brush.hasOptional(other) and tileOptional then add(other.optional, other.optional, mask, OPTIONAL_Z) end
        end
      end
      if markVisited then visited[i] = true end
    end
  end

  common.stableSort(clusters, function(a, b) return a.z < b.z end)
  local out = util.array({})
  for _, cluster in ipairs(clusters) do
    for _, sprite in ipairs(brush.borderItemsFor(cluster.edges, cluster.mask)) do
      out[#out + 1] = sprite
    end
  end
  return out
end

local function styleTile(world, tile)
  tile.borders = M.groundBorders(world, tile.x, tile.y, tile.z)
  local items = tile.items
  if type(items) ~= "table" then return end
  for i = 1, #items do
    local it = items[i]
    if elements.isWall(it) and it.manual ~= true then
      local style = brush.wallStyle(world, tile.x, tile.y, tile.z, it.wall)
      it.shape, it.flipX, it.flipY = style.shape, style.flipX, style.flipY
    end
  end
end

function M.applyAutoBorders(world)
  local list = world.values()
  local before = #list
  for i = 1, before do
    local tile = list[i]
    local def = GROUNDS[tile.ground]
    if def and brush.hasOuterZilch(def) then
      for _, d in ipairs(bits.DIRS8) do
        local x, y = tile.x + d.dx, tile.y + d.dy
        if not world.get(x, y, tile.z) then world.put(x, y, tile.z, { borderOnly = true }) end
      end
    end
  end
  list = world.values()
  for i = 1, #list do styleTile(world, list[i]) end
end

function M.refreshAutoBorders(world, cells)
  local done = {}
  for _, cell in ipairs(cells or {}) do
    for dy = -1, 1 do
      for dx = -1, 1 do
        local tile = world.get(cell.x + dx, cell.y + dy, cell.z)
        if tile and not done[tile] then
          done[tile] = true
          styleTile(world, tile)
        end
      end
    end
  end
end

return M
