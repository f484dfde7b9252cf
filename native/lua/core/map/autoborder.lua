-- core/map/autoborder.lua: the borders of each tile and the shape of each wall that is not manual.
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

local isGroundPiece, groundBase = elements.isGroundPiece, elements.groundBase
local truthy = common.truthy

local function terrainOf(tile)
  if not tile then return nil end
  local ground = tile.ground
  if ground == nil or ground == false then return nil end
  -- only a ground piece has a base
  local base = isGroundPiece(ground) and groundBase(tile) or nil
  return GROUNDS[base or ground]
end

-- Brush flags of a terrain, worked out once per pass (definitions may change between passes).
local function flagCache()
  local cache = {}
  return function(d)
    local f = cache[d]
    if not f then
      f = {
        outer = brush.hasOuter(d), inner = brush.hasInner(d),
        outerZilch = brush.hasOuterZilch(d), innerZilch = brush.hasInnerZilch(d),
        optional = brush.hasOptional(d),
      }
      cache[d] = f
    end
    return f
  end
end

local DIRS8 = bits.DIRS8
local ARRAY = getmetatable(util.array({}))
local NB, VISITED = {}, {}

-- key: the block (or optional set) itself, so one block seen twice merges
local function addCluster(clusters, byKey, key, edges, mask, clusterZ)
  if key == nil then return end
  local existing = byKey[key]
  if existing then
    existing.mask = existing.mask | mask
    if clusterZ > existing.z then existing.z = clusterZ end
    return
  end
  local cluster = { edges = edges, mask = mask, z = clusterZ }
  byKey[key] = cluster
  clusters[#clusters + 1] = cluster
end

-- Bits of the unvisited neighbours from i on with other's identity (other nil: empty ones).
local function collect(from, other)
  local mask = 0
  for j = from, 8 do
    local t = NB[j]
    if not VISITED[j] and ((other == nil and not t) or (other ~= nil and t and t.vesk == other.vesk)) then
      mask = mask | DIRS8[j].bit
      VISITED[j] = true
    end
  end
  return mask
end

local function lowerZ(a, b) return a.z < b.z end

-- Border sprites of a tile whose terrain is mine, with the neighbours' terrains in NB[1..8]
-- (false for none).
local function bordersOf(mine, flagsOf)
  local out = util.array({})
  local mineFlags = mine and flagsOf(mine) or nil
  -- Quick answer: no neighbour can add a cluster.
  local relevant = false
  for i = 1, 8 do
    local other = NB[i]
    if mine then
      if other then
        if mine.vesk ~= other.vesk and (flagsOf(other).outer or mineFlags.inner) then relevant = true break end
      elseif mineFlags.innerZilch then
        relevant = true break
      end
    elseif other and flagsOf(other).outerZilch then
      relevant = true break
    end
  end
  if not relevant then return out end

  for i = 1, 8 do VISITED[i] = false end
  local clusters, byKey = {}, {}

  local tileOptional = mine and mineFlags.optional or false
  for i = 1, 8 do
    if not VISITED[i] then
      local other = NB[i] or nil
      local markVisited = true
      if mine and other then
        local otherFlags = flagsOf(other)
        if mine.vesk == other.vesk then
          markVisited = false
        elseif otherFlags.outer or mineFlags.inner then
          local skipped, onlyOptional = false, false
          if brush.friendOf(mine, other) or brush.friendOf(other, mine) then
            if otherFlags.optional then onlyOptional = true else skipped = true end
          end
          if not skipped then
            local mask = collect(i, other)
            if mask ~= 0 then
              if otherFlags.optional and tileOptional then
                addCluster(clusters, byKey, other.optional, other.optional, mask, OPTIONAL_Z)
                if common.truthy(other.soloOptional) then onlyOptional = true end
              end
              if not onlyOptional then
                local block = brush.getBrushTo(mine, other)
                if block then addCluster(clusters, byKey, block, block.edges, mask, other.z or 0) end
              end
            end
          end
        end
      elseif mine then
        if mineFlags.innerZilch then
          local mask = collect(i, nil)
          if mask ~= 0 then
            local block = brush.getBrushTo(mine, nil)
            if block then addCluster(clusters, byKey, block, block.edges, mask, EMPTY_Z) end
          end
        end
      elseif other and flagsOf(other).outerZilch then
        local mask = collect(i, other)
        if mask ~= 0 then
          local block = brush.getBrushTo(nil, other)
          if block then addCluster(clusters, byKey, block, block.edges, mask, other.z or 0) end
          if flagsOf(other).optional and tileOptional then
            addCluster(clusters, byKey, other.optional, other.optional, mask, OPTIONAL_Z)
          end
        end
      end
      if markVisited then VISITED[i] = true end
    end
  end

  common.stableSort(clusters, lowerZ)
  for _, cluster in ipairs(clusters) do
    local sprites = brush.borderItemsFor(cluster.edges, cluster.mask)
    for k = 1, #sprites do out[#out + 1] = sprites[k] end
  end
  return out
end

function M.groundBorders(world, x, y, z)
  local tile = world.get(x, y, z)
  if not tile or common.truthy(tile.groundManual) then return util.array({}) end
  for i, d in ipairs(DIRS8) do NB[i] = terrainOf(world.get(x + d.dx, y + d.dy, z)) or false end
  return bordersOf(terrainOf(tile), flagCache())
end

local NO_TERRAIN = {}

-- bordersOf depends only on the nine terrains (and the definitions, fixed for a pass), so a
-- pass works each neighbourhood out once: memo[mine][t1]...[t8] holds its sprites, and
-- every tile gets its own copy of the list.
local function bordersMemo(flagsOf)
  local memo = {}
  return function(mine, t1, t2, t3, t4, t5, t6, t7, t8)
    local node = memo
    local k, nxt
    k = mine or NO_TERRAIN; nxt = node[k]; if not nxt then nxt = {}; node[k] = nxt end; node = nxt
    nxt = node[t1]; if not nxt then nxt = {}; node[t1] = nxt end; node = nxt
    nxt = node[t2]; if not nxt then nxt = {}; node[t2] = nxt end; node = nxt
    nxt = node[t3]; if not nxt then nxt = {}; node[t3] = nxt end; node = nxt
    nxt = node[t4]; if not nxt then nxt = {}; node[t4] = nxt end; node = nxt
    nxt = node[t5]; if not nxt then nxt = {}; node[t5] = nxt end; node = nxt
    nxt = node[t6]; if not nxt then nxt = {}; node[t6] = nxt end; node = nxt
    nxt = node[t7]; if not nxt then nxt = {}; node[t7] = nxt end; node = nxt
    local sprites = node[t8]
    if not sprites then
      NB[1], NB[2], NB[3], NB[4], NB[5], NB[6], NB[7], NB[8] = t1, t2, t3, t4, t5, t6, t7, t8
      sprites = bordersOf(mine, flagsOf)
      node[t8] = sprites
    end
    return setmetatable(table.move(sprites, 1, #sprites, 1, {}), ARRAY)
  end
end

-- The world's tiles by integer coordinates (floors[z][y][x]) and their terrains in the same
-- shape (terrains[z][y][x], false for none), built once for a whole pass.
local function newIndex()
  local floors, terrains = {}, {}
  local function get(x, y, z)
    local rows = floors[z]
    local row = rows and rows[y]
    return row and row[x] or nil
  end
  return { get = get, floors = floors, terrains = terrains, pieces = {} }
end

-- Adds list[first..last] to the index. With outerZilch (a ground definition's flag), also
-- answers the tiles whose own ground draws outer borders onto empty neighbours, in order.
local function addTiles(index, list, first, last, outerZilch)
  local floors, terrains, pieces = index.floors, index.terrains, index.pieces
  local edges
  -- tiles mostly come row by row, so the last row is kept at hand
  local lastY, lastZ, row, trow
  for i = first, last do
    local tile = list[i]
    local x, y, z = tile.x, tile.y, tile.z
    if y ~= lastY or z ~= lastZ or row == nil then
      local rows, trows = floors[z], terrains[z]
      if not rows then
        rows, trows = {}, {}
        floors[z], terrains[z] = rows, trows
      end
      row, trow = rows[y], trows[y]
      if not row then
        row, trow = {}, {}
        rows[y], trows[y] = row, trow
      end
      lastY, lastZ = y, z
    end
    row[x] = tile
    -- terrainOf, with each ground key's piece check made once per pass
    local ground, terrain = tile.ground, false
    if ground ~= nil and ground ~= false then
      local piece = pieces[ground]
      if piece == nil then
        piece = isGroundPiece(ground)
        if type(ground) == "string" then pieces[ground] = piece end
      end
      local def = GROUNDS[ground]
      if piece then
        local base = groundBase(tile)
        terrain = GROUNDS[base or ground] or false
      else
        terrain = def or false
      end
      if outerZilch and def and outerZilch(def) then
        edges = edges or {}
        edges[#edges + 1] = tile
      end
    end
    trow[x] = terrain
  end
  return edges
end

local function indexOf(list)
  local index = newIndex()
  addTiles(index, list, 1, #list)
  return index, index.terrains
end

local function styleWalls(world, tile)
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

-- An empty list already in place stays, so a pass makes no garbage where no border is drawn.
local function emptyList(list)
  return type(list) == "table" and list[1] == nil and getmetatable(list) == ARRAY and next(list) == nil
end

-- Borders and wall shapes of one tile, its neighbours' terrains read from the index.
local function styleAt(tile, terrains, bordersFor, index)
  local manual = tile.groundManual
  if manual ~= nil and manual ~= false and truthy(manual) then
    if not emptyList(tile.borders) then tile.borders = util.array({}) end
  else
    local x, y, rows = tile.x, tile.y, terrains[tile.z]
    local above, row, below = rows[y - 1], rows[y], rows[y + 1]
    local mine = row[x]
    -- among its own terrain: nothing to work out
    local same = mine and above and below and row[x - 1] == mine and row[x + 1] == mine
      and above[x] == mine and below[x] == mine and above[x - 1] == mine and above[x + 1] == mine
      and below[x - 1] == mine and below[x + 1] == mine
    if not same then
      local t1, t2, t3, t6, t7, t8 = false, false, false, false, false, false
      if above then t1, t2, t3 = above[x - 1] or false, above[x] or false, above[x + 1] or false end
      local t4, t5 = row[x - 1] or false, row[x + 1] or false
      if below then t6, t7, t8 = below[x - 1] or false, below[x] or false, below[x + 1] or false end
      same = t1 == mine and t2 == mine and t3 == mine and t4 == mine and t5 == mine and t6 == mine
        and t7 == mine and t8 == mine
      if not same then tile.borders = bordersFor(mine, t1, t2, t3, t4, t5, t6, t7, t8) end
    end
    if same then
      local list = tile.borders
      if not (type(list) == "table" and list[1] == nil and getmetatable(list) == ARRAY and next(list) == nil) then
        tile.borders = setmetatable({}, ARRAY)
      end
    end
  end
  local items = tile.items
  if type(items) == "table" and items[1] ~= nil then styleWalls(index, tile) end
end

function M.applyAutoBorders(world)
  local list = world.values()
  local before = #list
  local flagsOf = flagCache()
  local zilch = {}
  local function outerZilch(def)
    local z = zilch[def]
    if z == nil then
      z = flagsOf(def).outerZilch
      zilch[def] = z
    end
    return z
  end
  -- Step 1 walks only the tiles that existed before it: the border-only tiles it adds are
  -- indexed after it.
  local index = newIndex()
  local edges = addTiles(index, list, 1, before, outerZilch)
  if edges then
    for i = 1, #edges do
      local tile = edges[i]
      for _, d in ipairs(DIRS8) do
        local x, y = tile.x + d.dx, tile.y + d.dy
        if not world.get(x, y, tile.z) then world.put(x, y, tile.z, { borderOnly = true }) end
      end
    end
  end
  list = world.values()
  addTiles(index, list, before + 1, #list)
  local terrains = index.terrains
  local bordersFor = bordersMemo(flagsOf)
  for i = 1, #list do styleAt(list[i], terrains, bordersFor, index) end
end

function M.refreshAutoBorders(world, cells)
  local done = {}
  local flagsOf = flagCache()
  local function bordersFor(mine, t1, t2, t3, t4, t5, t6, t7, t8)
    NB[1], NB[2], NB[3], NB[4], NB[5], NB[6], NB[7], NB[8] = t1, t2, t3, t4, t5, t6, t7, t8
    return bordersOf(mine, flagsOf)
  end
  for _, cell in ipairs(cells or {}) do
    -- The 5 x 5 block holds every neighbour of the 3 x 3 tiles restyled.
    local block = {}
    for dy = -2, 2 do
      for dx = -2, 2 do
        local tile = world.get(cell.x + dx, cell.y + dy, cell.z)
        if tile then block[#block + 1] = tile end
      end
    end
    local index, terrains = indexOf(block)
    for dy = -1, 1 do
      for dx = -1, 1 do
        local tile = index.get(cell.x + dx, cell.y + dy, cell.z)
        if tile and not done[tile] then
          done[tile] = true
          styleAt(tile, terrains, bordersFor, index)
        end
      end
    end
  end
end

return M
