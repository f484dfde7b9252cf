-- core/look.lua: the look command: one Portuguese line about the top of a tile, going down through openings.
local util = require("core.util")
local blood = require("core.blood")
local elements = require("core.map.elements")
local tileRules = require("core.map.tile")

local M = {}

local MAP_MAX_Z = require("core.constants").MAP_MAX_Z

local function lookup()
  return require("core.data.entities.lookup")
end

local function present(key)
  return key ~= nil and key ~= false and key ~= ""
end

local function result(text, line)
  return { text = text, lines = util.array(line and { line } or {}) }
end

-- "Você vê <label>." and the description after a space when there is one.
local function seen(kind, key)
  local names = lookup()
  local label = names.labelOf(kind, key)
  local text = "Você vê " .. label .. "."
  local description = names.descriptionOf(kind, key)
  if type(description) == "string" and description ~= "" then text = text .. " " .. description end
  return result(text, label)
end

local function levelText(level)
  if not util.finite(level) then return "1" end
  return tostring(math.tointeger(level) or level)
end

local function contents(corpse)
  local list = type(corpse.items) == "table" and corpse.items or {}
  local n = #list
  if n == 0 then return " Vazio." end
  if n == 1 then return " Contem 1 item." end
  return " Contem " .. n .. " itens."
end

local function nameOr(name, fallback)
  if type(name) == "string" and name ~= "" then return name end
  return fallback
end

local function describeCorpse(corpse)
  if corpse.fadeFrom ~= nil then
    local profile = blood.profile(corpse.kind)
    if profile == "red" then return result("Você vê uma poça de sangue.", "sangue") end
    if profile == "green" then return result("Você vê uma poça de fluido verde.", "fluido verde") end
  end
  if corpse.kind == "pile" then
    return result("Você vê um monte de itens." .. contents(corpse), "um monte de itens")
  end
  local name = nameOr(corpse.name, corpse.kind == "player" and "alguem" or "uma criatura")
  return result("Você vê o corpo de " .. name .. "." .. contents(corpse), "o corpo de " .. name)
end

local function describeTile(world, creatureAt, corpseAt, x, y, z)
  local creature = creatureAt(x, y, z)
  if creature ~= nil then
    local health = creature.health
    if health == nil or (type(health) == "number" and health > 0) then
      return seen("creature", creature.kind)
    end
  end
  local corpse = corpseAt and corpseAt(x, y, z)
  if corpse then return describeCorpse(corpse) end
  local tile = world.get(x, y, z)
  if type(tile) ~= "table" then return nil end
  local stack = type(tile.items) == "table" and tile.items or {}
  for i = #stack, 1, -1 do
    local item = elements.asItem(stack[i])
    if elements.isWall(item) then
      local kind = item.wall
      if not (type(kind) == "string" and kind ~= "") then kind = "stone" end
      return seen("wall", kind)
    end
    if type(item) == "table" and present(item.id) then return seen("item", item.id) end
  end
  if tileRules.hasGround(tile) and present(tile.ground) then return seen("ground", tile.ground) end
  return nil
end

function M.describe(world, creatureAt, player, position, corpseAt, limit)
  local x, y, z = position.x, position.y, position.z
  if type(player) == "table" and player.x == x and player.y == y and player.z == z then
    return result("Você se vê. Nível " .. levelText(player.level) .. ".")
  end
  if not util.finite(limit) then limit = nil end
  local deepest = math.min(math.max(limit or z, z), MAP_MAX_Z)
  for fz = math.max(z, 0), deepest do
    local found = describeTile(world, creatureAt, corpseAt, x, y, math.tointeger(fz) or fz)
    if found then return found end
  end
  return result("Nada aqui.")
end

return M
