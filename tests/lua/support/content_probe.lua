-- Checks the built-in map and entities documents with whatever rule modules the client
-- embeds; a check whose module has not been built yet is skipped and left out of `ran`.
local util = require("core.util")

local M = {}

local function optional(name)
  local ok, mod = pcall(require, name)
  if ok then return mod end
  return nil
end

local function key(x, y, z) return x .. "," .. y .. "," .. z end
local function cheb(a, b) return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y)) end

local function itemId(it)
  if type(it) == "string" then return it end
  return it.id
end

-- The tile as it is with every door opened: a walker can always open a door.
local function doorsOpened(elements, tile)
  local copy = {}
  for k, v in pairs(tile) do copy[k] = v end
  local items = {}
  for i, it in ipairs(tile.items or {}) do
    if elements.isDoor(it) then
      local open = {}
      for k, v in pairs(elements.asItem(it)) do open[k] = v end
      open.open = true
      items[i] = open
    else
      items[i] = it
    end
  end
  copy.items = items
  return copy
end

-- Where the tile's floor change leads (and whether only using it does), from the movement
-- rules when they exist, else from the element definitions (every built-in piece is unrotated).
local function floorChange(world, elements, movement, tile)
  if movement and movement.floorChange then
    local fc = movement.floorChange(tile)
    if not fc then return nil end
    local el = elements.GROUNDS[fc.id]
    local useOnly = tile.ground == fc.id and el and el.useOnly == true
    if not useOnly then
      for _, it in ipairs(tile.items or {}) do
        if itemId(it) == fc.id then
          local def = elements.itemDef(it)
          useOnly = def and def.useOnly == true
          break
        end
      end
    end
    local dz = fc.action == "up" and -1 or 1
    return { x = tile.x + fc.dx, y = tile.y + fc.dy, z = tile.z + dz }, useOnly
  end
  local g = tile.ground and elements.GROUNDS[tile.ground]
  if g and (g.action == "up" or g.action == "down") then
    local exit = world.stairsExit(tile, tile.ground)
    if not (tile.exitOverride and tile.exitOverride[tile.ground]) then exit = g.exit or { dx = 0, dy = 0 } end
    return { x = tile.x + exit.dx, y = tile.y + exit.dy, z = tile.z + (g.action == "up" and -1 or 1) }, g.useOnly == true
  end
  for _, it in ipairs(tile.items or {}) do
    local def = elements.itemDef(it)
    if def and (def.action == "up" or def.action == "down") then
      local exit = def.exit or { dx = 0, dy = 0 }
      return { x = tile.x + exit.dx, y = tile.y + exit.dy, z = tile.z + (def.action == "up" and -1 or 1) }, def.useOnly == true
    end
  end
  return nil
end

function M.check(map, entities)
  local problems, ran = util.array(), util.array()
  local function fail(text) problems[#problems + 1] = text end

  local validation = require("core.map.validation")
  local ok, err = pcall(validation.validateMap, map)
  ran[#ran + 1] = "validateMap"
  if not ok then
    fail("validateMap: " .. tostring(err))
    return { problems = problems, ran = ran }
  end

  local format = require("core.map.format")
  local elements = require("core.map.elements")
  local tileRules = require("core.map.tile")
  local movement = optional("core.movement")
  local world = format.worldFromMap(map)
  ran[#ran + 1] = "worldFromMap"

  local function walkable(p, doors)
    local t = world.get(p.x, p.y, p.z)
    if not t then return false end
    if doors then return tileRules.isTileWalkable(doorsOpened(elements, t)) end
    return world.isWalkable(p.x, p.y, p.z)
  end

  -- every floor change and teleport lands on free floor
  ran[#ran + 1] = movement and "destinations (movement rules)" or "destinations (element definitions)"
  for _, tile in ipairs(world.values()) do
    local to = floorChange(world, elements, movement, tile)
    if to and not walkable(to, false) then
      fail(string.format("floor change at %d,%d,%d lands on %d,%d,%d, not free floor", tile.x, tile.y, tile.z, to.x, to.y, to.z))
    end
    local tp = tileRules.tileTeleport(tile)
    if tp and not walkable(tp, false) then
      fail(string.format("teleport at %d,%d,%d lands on %d,%d,%d, not free floor", tile.x, tile.y, tile.z, tp.x, tp.y, tp.z))
    end
  end

  -- a search from the start over walkable tiles, floor changes, teleports and use-only pieces
  local start = map.start
  local seen = { [key(start.x, start.y, start.z)] = true }
  local queue, head = { { x = start.x, y = start.y, z = start.z } }, 1
  local function push(p)
    local k = key(p.x, p.y, p.z)
    if not seen[k] and walkable(p, true) then
      seen[k] = true
      queue[#queue + 1] = { x = p.x, y = p.y, z = p.z }
    end
  end
  while queue[head] do
    local c = queue[head]
    head = head + 1
    local here = world.get(c.x, c.y, c.z)
    local hereTo, hereUse = floorChange(world, elements, movement, here)
    if hereTo and hereUse then push(hereTo) end
    for dy = -1, 1 do
      for dx = -1, 1 do
        if dx ~= 0 or dy ~= 0 then
          local n = { x = c.x + dx, y = c.y + dy, z = c.z }
          local t = world.get(n.x, n.y, n.z)
          if t then
            local to, useOnly = floorChange(world, elements, movement, t)
            if to and useOnly then push(to) end
            if walkable(n, true) then
              local tp = tileRules.tileTeleport(t)
              if tp then push(tp)
              elseif to and not useOnly then push(to)
              else push(n) end
            end
          end
        end
      end
    end
  end
  ran[#ran + 1] = "reach"
  for i, s in ipairs(map.spawns or {}) do
    if not seen[key(s.x, s.y, s.z)] then fail(string.format("spawn[%d] %s at %d,%d,%d cannot be reached", i - 1, s.kind, s.x, s.y, s.z)) end
  end

  -- the rat king's plates, when the boss rules exist
  local boss = optional("core.boss")
  if boss and boss.DEFS then
    ran[#ran + 1] = "boss plates"
    for i, s in ipairs(map.spawns or {}) do
      local def = boss.DEFS[s.kind]
      if def then
        for _, p in ipairs(def.plates) do
          local at = { x = s.x + p.dx, y = s.y + p.dy, z = s.z }
          if not walkable(at, false) then fail(string.format("spawn[%d] plate %d,%d,%d is not walkable", i - 1, at.x, at.y, at.z)) end
          if not seen[key(at.x, at.y, at.z)] then fail(string.format("spawn[%d] plate %d,%d,%d cannot be reached", i - 1, at.x, at.y, at.z)) end
        end
      end
    end
  end

  -- the temple's rest: no creature within 11 of the start or a city temple, whatever it roams
  local temples = { { x = start.x, y = start.y, z = start.z } }
  local cities = optional("core.map.cities")
  if cities then
    ran[#ran + 1] = "cities"
    local list = cities.citiesOf(map)
    local valid = 0
    for _, c in ipairs(list) do
      if c.valid then
        valid = valid + 1
        temples[#temples + 1] = c.temple
      end
    end
    if valid ~= 1 then fail("expected one valid city, found " .. valid) end
    local here = cities.cityAt(list, start)
    if not here then fail("no valid city covers the start") end
  end
  ran[#ran + 1] = "temple rest"
  for i, s in ipairs(map.spawns or {}) do
    for _, t in ipairs(temples) do
      if cheb(s, t) < 12 + (s.radius or 0) then fail(string.format("spawn[%d] %s is too close to a temple", i - 1, s.kind)) end
    end
  end

  -- the spawn kinds are the monsters with combat stats
  local monsters = optional("core.monsters")
  if monsters and monsters.STATS then
    ran[#ran + 1] = "spawn kinds"
    for i, s in ipairs(map.spawns or {}) do
      if not monsters.STATS[s.kind] then fail(string.format("spawn[%d] kind %s has no combat stats", i - 1, s.kind)) end
    end
  end

  -- a realm built from the map and the entities document
  local realm = optional("core.realm")
  if realm and realm.create then
    ran[#ran + 1] = "realm"
    local okRealm, errRealm = pcall(realm.create, { map = map, entities = entities, seed = 1 })
    if not okRealm then fail("realm: " .. tostring(errRealm)) end
  end
  return { problems = problems, ran = ran }
end

-- The entities document survives normalisation unchanged, and lookups give its labels.
function M.entities(doc)
  local problems, ran = util.array(), util.array()
  local coerce = optional("core.data.entities.coerce")
  if not coerce then return { problems = problems, ran = ran } end
  ran[#ran + 1] = "normalizeEntities"
  local normal = coerce.normalizeEntities(doc)
  for _, k in ipairs(util.keys(doc.entities)) do
    local want, got = doc.entities[k], normal.entities[k]
    if got == nil then fail(k .. " dropped by normalisation")
    else
      for _, f in ipairs(util.keys(want)) do
        local a, b = want[f], got[f]
        if type(a) == "table" then
          for _, g in ipairs(util.keys(a)) do if a[g] ~= (b or {})[g] then fail(k .. "." .. f .. "." .. g .. " changed") end end
        elseif a ~= b then fail(k .. "." .. f .. " changed") end
      end
    end
  end
  local apply, lookup = optional("core.data.entities.apply"), optional("core.data.entities.lookup")
  if apply and lookup then
    ran[#ran + 1] = "lookups"
    apply.applyEntities(doc)
    for _, k in ipairs(util.keys(doc.entities)) do
      local type_, name = k:match("^([^:]+):(.+)$")
      local want = doc.entities[k]
      -- creature labels become the kind's name, which lookups do not read
      if type_ ~= "creature" and lookup.labelOf(type_, name) ~= want.label then
        fail(k .. " looks up as " .. tostring(lookup.labelOf(type_, name)))
      end
      if lookup.descriptionOf(type_, name) ~= want.description then fail(k .. " description lost") end
      if type_ == "creature" then
        local kind = require("core.creatures").KINDS[name]
        if not kind or kind.name ~= want.label then fail(k .. " does not name its kind") end
      end
    end
  end
  return { problems = problems, ran = ran }
end

-- Every atlas name the rule and view modules use is an item of the atlas index.
function M.sprites(index)
  local problems, ran = util.array(), util.array()
  local items = index.items
  local function need(name, where)
    if type(name) ~= "string" or items[name] == nil then problems[#problems + 1] = where .. " names " .. tostring(name) .. ", not in the atlas" end
  end
  local itemRules = optional("core.items")
  if itemRules and itemRules.BASES then
    ran[#ran + 1] = "item bases"
    for _, id in ipairs(util.keys(itemRules.BASES)) do need(itemRules.BASES[id].sprite, "base " .. id) end
  end
  local blood = optional("core.blood")
  if blood and blood.STAGES then
    ran[#ran + 1] = "blood stages"
    for i, name in ipairs(blood.STAGES) do need(name, "blood stage " .. i) end
  end
  local corpses = optional("core.corpses")
  if corpses and corpses.SACK then
    ran[#ran + 1] = "loot sack"
    need(corpses.SACK, "corpse sack")
  end
  local effects = optional("view.effects")
  if effects and effects.FX then
    ran[#ran + 1] = "effects"
    for _, name in ipairs(util.keys(effects.FX)) do
      local e = effects.FX[name]
      if e.anim then need(e.anim, "effect " .. name) end
      if e.ball then
        need(e.ball, "effect " .. name)
        for _, d in ipairs({ "n", "ne", "e", "se", "s", "sw", "w", "nw" }) do need(e.ball .. "_" .. d, "effect " .. name) end
      end
    end
    for _, name in ipairs({ effects.PLAYER_SLASH, effects.MONSTER_SLASH }) do need(name, "slash") end
    local spells = optional("core.monster_spells")
    for _, id in ipairs(spells and util.keys(spells.SPELLS) or {}) do
      local sp = spells.SPELLS[id]
      for _, field in ipairs({ "projectile", "impact", "warning", "burst" }) do
        if sp[field] ~= nil and effects.FX[sp[field]] == nil then
          problems[#problems + 1] = "spell " .. id .. " " .. field .. " " .. sp[field] .. " is no effect"
        end
      end
    end
  end
  -- what the scene's effects draw: every spell's fx, the boss's, the impacts and the glow
  if effects and effects.FX then
    ran[#ran + 1] = "scene effects"
    local function effect(name, where)
      if effects.FX[name] == nil then problems[#problems + 1] = where .. " " .. tostring(name) .. " is no effect" end
    end
    local playerSpells = optional("core.player_spells")
    for _, sp in ipairs(playerSpells and playerSpells.DEFS or {}) do
      if sp.fx ~= nil then effect(sp.fx, "player spell " .. sp.id) end
    end
    for _, name in ipairs({ "sparkle", "lightning" }) do effect(name, "boss") end
    for _, name in ipairs(util.keys(effects.FX)) do
      local impact = effects.FX[name].impact
      if impact ~= nil then
        effect(impact, "impact of " .. name)
        if effects.FX[impact] then need(effects.FX[impact].anim, "impact of " .. name) end
      end
    end
    need(effects.SPARKLE, "level-up glow")
    need(effects.FIRESPARK, "level-up glow")
    local count = 0
    for _, name in ipairs(util.keys(items)) do
      if name:sub(1, #effects.PREFIX) == effects.PREFIX then count = count + 1 end
    end
    if count ~= 140 then problems[#problems + 1] = "expected 140 effect items, found " .. count end
  end
  local screens = optional("view.ui.screens")
  if screens and screens.portraitOf then
    ran[#ran + 1] = "portraits"
    for id = 0, 99 do need(screens.portraitOf({ id = id, name = "x" }), "portrait of " .. id) end
  end
  local hotbar, hud = optional("view.ui.hotbar"), optional("view.ui.hud")
  if hotbar and hud and index.sprites then
    ran[#ran + 1] = "hud sprites"
    local names = { hotbar.FALLBACK_ICON, hud.OPTION_SPRITE, hud.OPTION_PRESS_SPRITE }
    for _, id in ipairs(util.keys(hotbar.SPELL_ICONS)) do names[#names + 1] = hotbar.SPELL_ICONS[id] end
    for _, f in ipairs(hotbar.FLASKS) do names[#names + 1] = f.sprite end
    for _, name in ipairs(names) do
      if index.sprites[name] == nil then problems[#problems + 1] = "hud sprite " .. name .. " is not in the atlas" end
    end
  end
  local monsters, creatures = optional("core.monsters"), optional("core.creatures")
  if optional("view.ui.bestiary_panel") and monsters and monsters.STATS and creatures and index.outfits then
    ran[#ran + 1] = "bestiary outfits"
    for _, species in ipairs(util.keys(monsters.STATS)) do
      local outfit = creatures.kindOf(species).outfit
      if index.outfits[outfit] == nil then
        problems[#problems + 1] = "species " .. species .. " outfit " .. tostring(outfit) .. " is not in the atlas"
      end
    end
  end
  return { problems = problems, ran = ran }
end

return M
