-- view/scene.lua: one snapshot of the world as the world draw list: every visible floor back to
-- front, tile by tile in painter's order, then labels, effects and the light buffer.
local util = require("core.util")
local elements = require("core.map.elements")
local autoborder = require("core.map.autoborder")
local geometry = require("view.geometry")
local animation = require("view.animation")
local appearance = require("view.appearance")
local floor_depth = require("view.floor_depth")
local floor_transition = require("view.floor_transition")
local information = require("view.information")
local light = require("view.light")

local M = {}

M.SACK_TINTS = util.object({
  normal = { 235, 235, 235 }, magic = { 120, 140, 255 }, rare = { 255, 232, 70 }, unique = { 255, 140, 40 },
})
M.GLOWING = util.object({
  lava = { intensity = 3, color = 0xff6a1f }, acid = { intensity = 3, color = 0x7cff3a },
})
M.VISIBLE_ALPHA = 0.03
M.MIN_MARGIN = 4
M.ROPE = "pack-full-item-rope"
M.GREEN_BLOOD = { 90, 200, 55 }
M.HALF_VIEW_X, M.HALF_VIEW_Y = 8, 6

local finite = util.finite
local floor, abs = math.floor, math.abs
local move = table.move
local place = geometry.place
local GROUNDS = elements.GROUNDS

local round = util.round

-- A position of three finite numbers, as this runs for every creature, corpse and stain of a
-- build: a number less itself is 0 only when it is finite (infinities and NaN give NaN).
local function valid(p)
  if type(p) ~= "table" then return false end
  local x, y, z = p.x, p.y, p.z
  return type(x) == "number" and x - x == 0 and type(y) == "number" and y - y == 0
    and type(z) == "number" and z - z == 0
end

local function whole(v)
  return math.type(v) == "integer" or (finite(v) and v % 1 == 0)
end

-- Read only: what a missing list reads as.
local EMPTY = {}

local function list(v)
  if type(v) == "table" then return v end
  return EMPTY
end

-- Tables keyed by floor, row and column, for lookups by whole position.
local function put(map, x, y, z, v)
  local rows = map[z]
  if not rows then rows = {}; map[z] = rows end
  local row = rows[y]
  if not row then row = {}; rows[y] = row end
  row[x] = v
end

local function diagonal(a, b)
  local sa, sb = a.x + a.y, b.x + b.y
  if sa ~= sb then return sa < sb end
  return a.y > b.y
end
M.diagonal = diagonal

function M.index(tiles)
  local floors, cells = {}, {}
  for _, tile in ipairs(list(tiles)) do
    if type(tile) == "table" and whole(tile.x) and whole(tile.y) and whole(tile.z) then
      local z = tile.z
      local same = floors[z]
      if not same then same = {}; floors[z] = same end
      same[#same + 1] = tile
      put(cells, tile.x, tile.y, z, tile)
    end
  end
  for _, same in pairs(floors) do table.sort(same, diagonal) end
  floors.cells = cells
  return floors
end

-- Per-floor scratch of a build, reused by every floor of every build: the floor's window of
-- tiles and, by position in it, each tile's centre, ground definition and deferred items; the
-- positions holding deferred items, and the positions the actors' pass visits. None of it
-- leaves a build.
local window, centreX, centreY, groundDefs, deferredItems, shownTiles = {}, {}, {}, {}, {}, {}
local deferredAt, actorsPass = {}, {}

-- The grounds and borders pass of each floor from the last build, kept to be appended again
-- while everything it was drawn from is the same: the tile list, index and catalog, the
-- camera, window, opacity and brightness, every window tile's ground fields and borders, and
-- the phase of every appearance drawn. Its commands and lights are only read once made, so
-- frames may share them.
local layers, layersTiles = {}, nil

-- The commands of each tile's corpses (their blood and bodies, and their bags) and of its
-- blood stains from the last build, by tile, kept with everything they were drawn from: the
-- corpses' or stains' drawn fields in order, the tile centre and the floor's shading token
-- (floor, opacity, brightness and catalog). A tile whose corpses or stains read the same is
-- appended from them; tiles not drawn in a build are dropped with it.
local corpsesKept, stainsKept = {}, {}
-- Per floor, what the last build shaded it with (opacity, brightness, catalog); a corpse or
-- stain kept under the same token was drawn on that floor with that shading.
local shadeTokens = {}

local same = util.sameNumber

-- What the grounds pass reads of a window tile on the canvas besides its position and ground
-- key (ground, groundDef, elements.groundState and elements.groundBase read nothing else of
-- it), kept and compared in this order: the last also by its number subtype, which the
-- command's rotation takes on, the others by value. The fingerprint below takes them as six
-- names, one per slot, as a loop over the list costs a fifth more a frame.
local GROUND_FIELDS = { "groundVariant", "baseGround", "passage", "open", "borders", "rotation" }
M.GROUND_FIELDS = GROUND_FIELDS
assert(#GROUND_FIELDS == 6, "the grounds fingerprint keeps six fields")

-- Cuts a reused list back to its first n entries.
local function cut(t, n)
  for i = #t, n + 1, -1 do t[i] = nil end
end

-- The tiles of floor z within the window around (cx, cy), in painter's order, in `out`.
local function windowTiles(out, tiles, index, z, cx, cy, rx, ry)
  cut(out, 0)
  if index then
    local rows = index.cells and index.cells[z]
    if not rows then return out end
    local x0, x1, y0, y1 = cx - rx, cx + rx, cy - ry, cy + ry
    for s = x0 + y0, x1 + y1 do
      local top = s - x0
      if top > y1 then top = y1 end
      local bottom = s - x1
      if bottom < y0 then bottom = y0 end
      for y = top, bottom, -1 do
        local row = rows[y]
        local tile = row and row[s - y]
        if tile then out[#out + 1] = tile end
      end
    end
    return out
  end
  for _, tile in ipairs(tiles) do
    if type(tile) == "table" and tile.z == z and finite(tile.x) and finite(tile.y)
      and abs(tile.x - cx) <= rx and abs(tile.y - cy) <= ry then
      out[#out + 1] = tile
    end
  end
  table.sort(out, diagonal)
  return out
end

local function opacityAt(alpha, z)
  if type(alpha) ~= "table" then return 0 end
  local v = alpha[z]
  if v == nil then v = alpha[tostring(z)] end
  if type(v) ~= "number" or not (v > 0) then return 0 end
  if v > 1 then return 1 end
  return v
end

function M.deadAppearance(catalog, corpse)
  local outfit = appearance.outfit(catalog, corpse.kind)
  local dead = type(outfit) == "table" and outfit.dead
  if type(dead) ~= "table" or #dead == 0 then return nil end
  local index = corpse.dir == nil and 0 or animation.pattern(corpse.dir)
  return { sprites = { dead[index % #dead + 1] }, anchor = outfit.anchor, offsetY = outfit.offsetY }
end

-- What a camera that is no position shows: nothing.
local function emptyFrame()
  return { width = geometry.WIDTH, height = geometry.HEIGHT, commands = util.array() }
end

function M.build(tiles, state, catalog, presentation, index)
  presentation = type(presentation) == "table" and presentation or {}
  state = type(state) == "table" and state or {}
  if not valid(presentation.camera) then return emptyFrame() end
  local camera = geometry.pixelCamera(presentation.camera)
  if not valid(camera) then return emptyFrame() end

  local items = type(catalog.items) == "table" and catalog.items or {}
  local commands = util.array()
  local draw = appearance.create(catalog, commands)
  local lights = {}
  local labels = {}
  local corpsesNext, stainsNext = {}, {}
  local clock = finite(state.clockMs) and state.clockMs or 0
  local margin = math.max(M.MIN_MARGIN, appearance.maxOutfitTiles(catalog))
  local cx, cy = round(camera.x), round(camera.y)
  local rx, ry = M.HALF_VIEW_X + margin, M.HALF_VIEW_Y + margin
  local scrying = type(presentation.scryName) == "string"
  local floorChanging = presentation.floorChanging == true

  local player = state.player
  if not valid(player) then player = nil end
  local playerPose = valid(presentation.playerPose) and presentation.playerPose or nil
  local scryLabel

  -- living creatures, corpses and stains by tile
  local actors, corpses, stains = {}, {}, {}
  for _, c in ipairs(list(state.creatures)) do
    if valid(c) and not (finite(c.health) and c.health <= 0) then put(actors, c.x, c.y, c.z, c) end
  end
  local function gather(map, entries)
    for _, e in ipairs(list(entries)) do
      if valid(e) then
        local x, y, z = e.x, e.y, e.z
        local rows = map[z]
        if not rows then rows = {}; map[z] = rows end
        local row = rows[y]
        if not row then row = {}; rows[y] = row end
        local here = row[x]
        if here then here[#here + 1] = e else row[x] = { e } end
      end
    end
  end
  gather(corpses, state.corpses)
  gather(stains, state.blood)

  -- one options table for every sprite; each helper sets what it uses
  local o = {}
  local opacity, brightness, z = 1, 1, 0
  local function options(role, frame, rotation, count, flipX, flipY, offsetY)
    o.role, o.floor, o.frame, o.rotation, o.orientationCount = role, z, frame or 0, rotation, count
    o.flipX, o.flipY, o.offsetY, o.opacity, o.brightness = flipX, flipY, offsetY, opacity, brightness
    o.tint, o.dir = nil, nil
    return o
  end

  -- an appearance's frame depends only on the clock, which holds for the whole build
  local frames = {}
  -- while a grounds pass is drawn: the phase the drawer shows of each appearance
  local drawnPhases
  local function phaseOf(app, frame)
    if not finite(frame) then frame = 0 end
    return floor(frame) % animation.count(app.phases)
  end
  local function frameOf(app)
    if not app then return 0 end
    if type(app) ~= "table" then return animation.appearanceFrame(app, clock) end
    local frame = frames[app]
    if frame == nil then frame = animation.appearanceFrame(app, clock); frames[app] = frame end
    if drawnPhases then drawnPhases[app] = phaseOf(app, frame) end
    return frame
  end

  -- item definitions, looked up once per item per build
  local itemDefs = {}
  local function defOf(raw)
    local kind = type(raw)
    if kind ~= "table" and kind ~= "string" then return elements.itemDef(raw) end
    local def = itemDefs[raw]
    if def == nil then def = elements.itemDef(raw) or false; itemDefs[raw] = def end
    return def or nil
  end

  local function groundDef(tile)
    local key = tile.ground
    if key == nil or key == "" or key == false then return nil end
    return elements.groundState(tile) or GROUNDS.grass
  end

  local function ground(tile, def, x, y, part)
    if part ~= "piece" then
      local base = elements.groundBase(tile)
      local baseDef = base and GROUNDS[base]
      if baseDef then
        local app = appearance.resolve(catalog, baseDef, 0)
        draw(app, x, y, options("ground-base", frameOf(app)))
      end
    end
    if part ~= "base" then
      local app, rotation = appearance.resolve(catalog, def, tile)
      local variant = tile.groundVariant
      if finite(variant) and variant ~= 0 and type(def.items) == "table" then
        local named = def.items[floor(variant) + 1]
        if named ~= nil and items[named] ~= nil then app = items[named] end
      end
      local turns = elements.isRotatableGround(def.key) and rotation or 0
      draw(app, x, y, options("ground", frameOf(app), turns, def.rotate or 4))
    end
  end

  local function item(raw, x, y)
    local it = elements.asItem(raw)
    if type(it) ~= "table" then return end
    local def = defOf(raw)
    if def == nil then return end
    local wall = elements.isWall(raw)
    local app, rotation
    if wall then
      local name = autoborder.wallItem(it.wall, it.shape or "vertical", it.variant or 0)
      app, rotation = name ~= nil and items[name] or nil, 0
    else
      app, rotation = appearance.resolve(catalog, def, it)
      if not elements.isRotatableItem(raw) then rotation = 0 end
    end
    draw(app, x, y, options(wall and "wall" or "item", frameOf(app), rotation, def.rotate or 4, it.flipX == true,
      not wall and it.flipY == true, it.id == M.ROPE and -2 or nil))
  end

  -- a stain's appearance by sprite name, red and green, looked up once per build
  local stainApps, greenApps = {}, {}
  local function stainSprite(name, green)
    if type(name) ~= "string" then return nil end
    local known = green and greenApps or stainApps
    local app = known[name]
    if app == nil then
      local id = green and name .. "_tint" or name
      app = items[id] or (type(catalog.sprites) == "table" and catalog.sprites[id] and { sprites = { id } }) or false
      known[name] = app
    end
    return app or nil
  end

  local function blood(stain, x, y, role)
    local green = stain.bloodColor == "green"
    local app = stainSprite(stain.blood, green)
    if not app then return end
    local opts = options(role, 0)
    if green then opts.tint = M.GREEN_BLOOD end
    draw(app, x, y, opts)
  end

  -- dead bodies by kind and facing, made once per build
  local deadApps = {}
  local function deadOf(c)
    local kind, dir = c.kind, c.dir
    if type(kind) ~= "string" or not (dir == nil or math.type(dir) == "integer") then
      return M.deadAppearance(catalog, c)
    end
    local byDir = deadApps[kind]
    if not byDir then byDir = {}; deadApps[kind] = byDir end
    local key = dir == nil and "none" or dir
    local dead = byDir[key]
    if dead == nil then dead = M.deadAppearance(catalog, c) or false; byDir[key] = dead end
    return dead or nil
  end

  local function corpseBlood(c, x, y)
    blood(c, x, y, "corpse")
    local dead = deadOf(c)
    if dead then
      draw(dead, x, y, options("corpse-body", 0))
    end
  end

  local function corpseSack(c, x, y)
    local app = type(c.sack) == "string" and items[c.sack] or nil
    if not app then return end
    local opts = options("loot", 0)
    opts.tint = M.SACK_TINTS[type(c.best) == "string" and rawget(M.SACK_TINTS, c.best) and c.best or "normal"]
    draw(app, x, y, opts)
  end

  -- the floor being drawn's shading token
  local shade
  local function shadeOf()
    local t = shadeTokens[z]
    if not (t and same(t.opacity, opacity) and same(t.brightness, brightness) and t.catalog == catalog
        and t.items == items) then
      t = { opacity = opacity, brightness = brightness, catalog = catalog, items = items }
      shadeTokens[z] = t
    end
    return t
  end

  -- Appends `made`, a list of commands kept from an earlier build.
  local function append(made)
    local m = #made
    if m == 1 then commands[#commands + 1] = made[1] else move(made, 1, m, #commands + 1, commands) end
  end

  -- The blood and bodies of a tile's corpses, from the last build's commands while the corpses,
  -- the tile's centre and its floor's shading read the same; answers the tile's record, whose
  -- bags are kept beside. The direction only picks a body sprite, so it compares by value.
  local function corpsesAt(tile, here, x, y)
    local n = #here
    local k = corpsesKept[tile]
    local holds = k and k.shade == shade and k.x == x and k.y == y and k.n == n
    if holds then
      for j = 1, n do
        local c, f = here[j], 6 * (j - 1)
        if k[f + 1] ~= c.blood or k[f + 2] ~= c.bloodColor or k[f + 3] ~= c.kind or k[f + 4] ~= c.dir
            or k[f + 5] ~= c.sack or k[f + 6] ~= c.best then
          holds = false
          break
        end
      end
    end
    if holds then
      append(k.bodies)
    else
      local start = #commands + 1
      for j = 1, n do corpseBlood(here[j], x, y) end
      k = { shade = shade, x = x, y = y, n = n }
      for j = 1, n do
        local c, f = here[j], 6 * (j - 1)
        k[f + 1], k[f + 2], k[f + 3], k[f + 4], k[f + 5], k[f + 6] = c.blood, c.bloodColor, c.kind, c.dir, c.sack, c.best
      end
      k.bodies = move(commands, start, #commands, 1, {})
    end
    corpsesNext[tile] = k
    return k
  end

  -- The bags of a tile's corpses, kept in the record corpsesAt answered for the tile.
  local function bagsAt(k, here, x, y)
    if k.bags then return append(k.bags) end
    local start = #commands + 1
    for j = 1, #here do corpseSack(here[j], x, y) end
    k.bags = move(commands, start, #commands, 1, {})
  end

  -- The stains of a tile, from the last build's commands while they, the tile's centre and its
  -- floor's shading read the same.
  local function stainsAt(tile, spots, x, y)
    local n = #spots
    local k = stainsKept[tile]
    local holds = k and k.shade == shade and k.x == x and k.y == y and k.n == n
    if holds then
      for j = 1, n do
        local spot = spots[j]
        if k[2 * j - 1] ~= spot.blood or k[2 * j] ~= spot.bloodColor then
          holds = false
          break
        end
      end
    end
    if holds then
      append(k.commands)
    else
      local start = #commands + 1
      for j = 1, n do blood(spots[j], x, y, "blood") end
      k = { shade = shade, x = x, y = y, n = n }
      for j = 1, n do k[2 * j - 1], k[2 * j] = spots[j].blood, spots[j].bloodColor end
      k.commands = move(commands, start, #commands, 1, {})
    end
    stainsNext[tile] = k
  end

  local function walkFrame(app, t)
    local phases = animation.count(app and app.phases)
    if phases > 2 then return animation.phaseFrame(t, phases) end
    return animation.stepFrame(t, clock)
  end

  -- The drawn centre and frame of an actor.
  local function actorPose(c, pose, isPlayer)
    local x, y = place(pose, camera)
    local app = appearance.outfit(catalog, isPlayer and "hero" or c.kind)
    local frame = 0
    if isPlayer then
      if presentation.walking == true then frame = walkFrame(app, finite(presentation.stepT) and presentation.stepT or nil) end
    elseif valid(c.movingFrom) and finite(c.movingStartedAt) and finite(c.movingUntil) and clock < c.movingUntil then
      local t = (clock - c.movingStartedAt) / math.max(1, c.movingUntil - c.movingStartedAt)
      if not (t > 0) then t = 0 elseif t > 1 then t = 1 end
      local fx, fy = place(c.movingFrom, camera)
      x, y = fx + (x - fx) * t, fy + (y - fy) * t
      frame = walkFrame(app, t)
    end
    return x, y, app, frame
  end

  local function actor(c, pose, isPlayer)
    local x, y, app, frame = actorPose(c, pose, isPlayer)
    local opts = options(isPlayer and "player" or "creature", frame)
    opts.dir, opts.floor = c.dir, c.z
    draw(app, x, y, opts)
    local top
    if appearance.anchored(app) then top = appearance.anchoredBox(catalog, app, x, y).y end
    if scrying then
      if isPlayer then
        scryLabel = { x = x, top = top or y - (animation.count(app and app.height) - 0.5) * 16,
          name = information.shownText(presentation.scryName) }
      end
    elseif not isPlayer then
      if player and c.z == player.z then
        labels[#labels + 1] = { creature = c, app = app, x = x, y = y, opacity = opacity, top = top }
      end
    elseif c.skull then
      labels[#labels + 1] = { creature = c, app = app, x = x, y = y, opacity = opacity, top = top, skullOnly = true }
    end
    local own = c.light
    if type(own) == "table" and finite(own.intensity) then
      lights[#lights + 1] = { x = c.x, y = c.y, z = c.z, intensity = own.intensity, color = own.color }
    end
  end

  local function occluder(def)
    return def ~= nil and def.layer == "bottom" and def.onBottom == true and def.action == nil
  end

  -- Grounds and borders of one floor's window.
  local function groundPass(visible, n, px, py, defs)
    for i = 1, n do
      local tile = visible[i]
      local x, y = place(tile, camera)
      px[i], py[i] = x, y
      -- grounds and borders are catalog items: off the canvas, every sprite of them would be
      -- culled, so only a glowing liquid's light is taken there
      local shown = not appearance.itemsOffCanvas(catalog, x, y)
      shownTiles[i] = shown
      local def = groundDef(tile)
      defs[i] = shown and def or false
      if def then
        if shown then ground(tile, def, x, y, def.layer == "top" and "base" or "all") end
        local glow = M.GLOWING[tile.ground]
        if glow and tile.x % 2 == 0 and tile.y % 2 == 0 then
          lights[#lights + 1] = { x = tile.x + 0.5, y = tile.y + 0.5, z = z, intensity = glow.intensity, color = glow.color }
        end
      end
      if shown then
        for _, id in ipairs(list(tile.borders)) do
          local app = items[id]
          draw(app, x, y, options("border", frameOf(app)))
        end
      end
    end
  end

  -- What a floor's grounds pass reads of each window tile, in order: every tile, its position
  -- and ground key by position in the window (of a tile off the canvas that is all it reads,
  -- for a glowing liquid's light), and in one flat list, for each tile on the canvas, its
  -- GROUND_FIELDS, its ground's definition and its border ids. Whether a tile is on the canvas
  -- follows from its position, the camera and the catalog.
  local function fingerprint(layer, visible, n, shown)
    local kt, kx, ky, kg = layer.keptTiles or {}, layer.keptX or {}, layer.keptY or {}, layer.keptGrounds or {}
    local out = layer.fingerprint or {}
    local f1, f2, f3, f4, f5, f6 = table.unpack(GROUND_FIELDS)
    local k = 0
    for i = 1, n do
      local tile = visible[i]
      kt[i], kx[i], ky[i], kg[i] = tile, tile.x, tile.y, tile.ground
      if shown[i] then
        out[k + 1], out[k + 2], out[k + 3], out[k + 4] = tile[f1], tile[f2], tile[f3], tile[f4]
        out[k + 5], out[k + 6], out[k + 7] = tile[f5], tile[f6], GROUNDS[tile.ground] or false
        k = k + 7
        local borders = tile.borders
        if type(borders) == "table" then
          local m = #borders
          out[k + 1] = m
          for j = 1, m do out[k + 1 + j] = borders[j] end
          k = k + 1 + m
        end
      end
    end
    cut(kt, n); cut(kx, n); cut(ky, n); cut(kg, n); cut(out, k)
    layer.keptTiles, layer.keptX, layer.keptY, layer.keptGrounds, layer.fingerprint = kt, kx, ky, kg, out
  end

  -- Placement and the glow test read only the values of x and y (the camera is always a float),
  -- so those compare by value.
  local function fingerprintHolds(layer, visible, n, shown)
    local kt, kx, ky, kg, kept = layer.keptTiles, layer.keptX, layer.keptY, layer.keptGrounds, layer.fingerprint
    local f1, f2, f3, f4, f5, f6 = table.unpack(GROUND_FIELDS)
    local k = 0
    for i = 1, n do
      local tile = visible[i]
      if kt[i] ~= tile or kx[i] ~= tile.x or ky[i] ~= tile.y or kg[i] ~= tile.ground then return false end
      if shown[i] then
        local last = tile[f6]
        if kept[k + 1] ~= tile[f1] or kept[k + 2] ~= tile[f2] or kept[k + 3] ~= tile[f3] or kept[k + 4] ~= tile[f4]
            or kept[k + 5] ~= tile[f5] or kept[k + 7] ~= (GROUNDS[tile.ground] or false)
            or (last ~= nil and not same(kept[k + 6], last)) or (last == nil and kept[k + 6] ~= nil) then
          return false
        end
        k = k + 7
        local borders = tile.borders
        if type(borders) == "table" then
          local m = #borders
          if kept[k + 1] ~= m then return false end
          for j = 1, m do
            if kept[k + 1 + j] ~= borders[j] then return false end
          end
          k = k + 1 + m
        end
      end
    end
    return kept[k + 1] == nil
  end

  local function layerHolds(layer, visible, n)
    if not (layer.tiles == tiles and layer.index == index and layer.catalog == catalog and layer.items == items
        and layer.count == n
        and same(layer.cameraX, camera.x) and same(layer.cameraY, camera.y) and layer.cx == cx and layer.cy == cy
        and layer.rx == rx and layer.ry == ry and same(layer.opacity, opacity) and same(layer.brightness, brightness)) then
      return false
    end
    local phases = layer.phases
    for i = 1, #phases, 2 do
      if phaseOf(phases[i], frameOf(phases[i])) ~= phases[i + 1] then return false end
    end
    return fingerprintHolds(layer, visible, n, layer.shown)
  end

  local function keepLayer(layer, visible, n, defs, firstCommand, firstLight)
    layer.tiles, layer.index, layer.catalog, layer.items, layer.count = tiles, index, catalog, items, n
    layer.cameraX, layer.cameraY, layer.cx, layer.cy, layer.rx, layer.ry = camera.x, camera.y, cx, cy, rx, ry
    layer.opacity, layer.brightness = opacity, brightness
    layer.defs = table.move(defs, 1, n, 1, {})
    layer.px, layer.py = table.move(centreX, 1, n, 1, {}), table.move(centreY, 1, n, 1, {})
    layer.commands = table.move(commands, firstCommand, #commands, 1, {})
    layer.lights = table.move(lights, firstLight, #lights, 1, {})
    local phases = {}
    for app, phase in pairs(drawnPhases) do
      phases[#phases + 1] = app
      phases[#phases + 1] = phase
    end
    layer.phases = phases
    layer.shown = table.move(shownTiles, 1, n, 1, {})
    fingerprint(layer, visible, n, layer.shown)
    -- with an index the window follows from the index and the window's bounds alone
    if index then
      layer.window = visible == window and table.move(visible, 1, n, 1, {}) or visible
    else
      layer.window = nil
    end
    return layer
  end

  local minZ = floor_transition.floorRange(state.level)
  local last = presentation.last
  if not finite(last) then last = player and player.z or camera.z end
  last = math.max(minZ, math.min(15, round(last)))

  -- layers of another tile list only hold that list alive
  if layersTiles ~= tiles then layers, layersTiles = {}, tiles end

  local marked = false
  for floorZ = last, minZ, -1 do
    z = floorZ
    opacity = opacityAt(presentation.alpha, z)
    local ownFloor = player ~= nil and player.z == z
    if opacity >= M.VISIBLE_ALPHA or ownFloor then
      brightness = floor_depth.floorBrightness(z, camera.z)
      local layer = layers[z]
      local visible
      if index and layer and layer.window and layer.index == index and layer.cx == cx and layer.cy == cy
          and layer.rx == rx and layer.ry == ry then
        visible = layer.window
      else
        visible = windowTiles(window, list(tiles), index, z, cx, cy, rx, ry)
      end
      local n = #visible
      local px, py, defs, deferred = centreX, centreY, groundDefs, deferredItems
      cut(px, n); cut(py, n); cut(defs, n); cut(shownTiles, n)
      if layer and layerHolds(layer, visible, n) then
        -- the same camera and tile positions place every tile where it was
        px, py, defs = layer.px, layer.py, layer.defs
        table.move(layer.commands, 1, #layer.commands, #commands + 1, commands)
        table.move(layer.lights, 1, #layer.lights, #lights + 1, lights)
      else
        local firstCommand, firstLight = #commands + 1, #lights + 1
        drawnPhases = {}
        groundPass(visible, n, px, py, defs)
        layers[z] = keepLayer(layer or {}, visible, n, defs, firstCommand, firstLight)
        drawnPhases = nil
      end

      -- most window tiles hold nothing but their ground: each pass looks at a tile's stains,
      -- corpses, actor and items first and goes on when there are none
      local stainRows, corpseRows, actorRows = stains[z], corpses[z], actors[z]
      shade = (corpseRows or stainRows) and shadeOf() or nil
      local playerRow = player ~= nil and player.z == z and player.y or nil
      local playerTile = player ~= nil and playerPose ~= nil and not floorChanging and playerRow ~= nil
      for j = #deferredAt, 1, -1 do
        deferred[deferredAt[j]] = nil
        deferredAt[j] = nil
      end
      -- the actors' pass visits only the tiles with items, an actor or the player, in order
      local visits = 0
      for i = 1, n do
        local tile = visible[i]
        local def = defs[i]
        local tx, ty = tile.x, tile.y
        local row = stainRows and stainRows[ty]
        local spots = row and row[tx]
        row = corpseRows and corpseRows[ty]
        local here = row and row[tx]
        local tileItems = tile.items
        if type(tileItems) ~= "table" then tileItems = EMPTY end
        local raw = tileItems[1]
        row = actorRows and actorRows[ty]
        local occupied = (row and row[tx]) ~= nil
        local mine = playerRow == ty and player.x == tx
        if raw ~= nil or occupied or (mine and playerTile) then
          visits = visits + 1
          actorsPass[visits] = i
        end
        local top = def and def.layer == "top"
        if spots or here or raw ~= nil or top then
          local x, y = px[i], py[i]
          if top then ground(tile, def, x, y, "piece") end
          if spots then stainsAt(tile, spots, x, y) end
          local bodies = here and corpsesAt(tile, here, x, y)
          if raw ~= nil then
            occupied = occupied or mine
            local j = 1
            repeat
              local itemDef = defOf(raw)
              if itemDef and itemDef.layer ~= "top" then
                if not occupied and occluder(itemDef) then
                  local later = deferred[i]
                  if not later then
                    later = {}
                    deferred[i] = later
                    deferredAt[#deferredAt + 1] = i
                  end
                  later[#later + 1] = raw
                else
                  item(raw, x, y)
                end
              end
              local glow = itemDef and itemDef.light
              if type(glow) == "table" and finite(glow.intensity) then
                lights[#lights + 1] = { x = tx, y = ty, z = z, intensity = glow.intensity, color = glow.color }
              end
              j = j + 1
              raw = tileItems[j]
            until raw == nil
          end
          if bodies then bagsAt(bodies, here, x, y) end
        end
      end

      if ownFloor and opacity >= M.VISIBLE_ALPHA and not scrying and state.targetId ~= nil and not marked then
        local target = state.targetId
        for v = 1, visits do
          local tile = visible[actorsPass[v]]
          local row = actorRows and actorRows[tile.y]
          local c = row and row[tile.x]
          if c and (c.id == target or c.nativeId == target) then
            local x, y = actorPose(c, c, false)
            if x >= 8 and x <= 232 and y >= 8 and y <= 168 then
              information.targetMarker(commands, { x = x, y = y, opacity = opacity, brightness = brightness, floor = z })
            end
            marked = true
            break
          end
        end
      end

      for v = 1, visits do
        local i = actorsPass[v]
        local tile = visible[i]
        local tx, ty = tile.x, tile.y
        local later = deferred[i]
        local tileItems = tile.items
        if type(tileItems) ~= "table" then tileItems = EMPTY end
        local row = actorRows and actorRows[ty]
        local c = row and row[tx]
        local mine = playerTile and playerRow == ty and player.x == tx
        local x, y = px[i], py[i]
        if later then
          for j = 1, #later do item(later[j], x, y) end
        end
        local walls
        for _, raw in ipairs(tileItems) do
          local itemDef = defOf(raw)
          if itemDef and itemDef.layer == "top" then
            if elements.isWall(raw) then
              walls = walls or {}
              walls[#walls + 1] = raw
            else
              item(raw, x, y)
            end
          end
        end
        if c then actor(c, c, false) end
        if mine then
          local saved, savedBright = opacity, brightness
          opacity, brightness = 1, 1
          actor(player, playerPose, true)
          opacity, brightness = saved, savedBright
        end
        if walls then
          for j = 1, #walls do item(walls[j], x, y) end
        end
      end
    end
  end

  if floorChanging and player and playerPose then
    z = player.z
    opacity, brightness = 1, 1
    actor(player, playerPose, true)
  end

  if scrying then
    local label = scryLabel
    if label and label.name and finite(label.x) and finite(label.top) then
      local nx = round(label.x - (utf8.len(label.name) * 4 - 1) / 4)
      local ny = round(label.top - 6)
      if geometry.visible(nx, ny, utf8.len(label.name) * 2, 2) then
        geometry.text(commands, label.name, nx, ny, { 232, 224, 200, 255 }, 0.5)
        commands[#commands].role = "scry-name"
      end
    end
  else
    information.world(commands, labels, state, camera)
  end

  for _, c in ipairs(list(presentation.effects)) do commands[#commands + 1] = c end
  corpsesKept, stainsKept = corpsesNext, stainsNext

  return {
    width = geometry.WIDTH, height = geometry.HEIGHT, commands = commands,
    lightmap = light.build(player, presentation, camera, lights), camera = camera,
  }
end

return M
