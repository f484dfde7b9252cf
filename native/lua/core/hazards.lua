-- core/hazards.lua: harmful fields on the ground (fire, poison, energy): from the map or cast with an expiry.
local util = require("core.util")
local tileKey = require("core.map.world").tileKey

local M = {}

M.KINDS = util.object({
  fire = { element = "fire", initial = 20, periodic = 10, tickMs = 2000 },
  poison = { element = "poison", initial = 5, periodic = 3, tickMs = 2000 },
  energy = { element = "energy", initial = 30, periodic = 0, tickMs = 2000 },
})
util.setOrder(M.KINDS, { "fire", "poison", "energy" })

M.BY_ITEM = util.object({
  campfire = "fire",
  ["fire-field"] = "fire",
  ["poison-field"] = "poison",
  ["energy-field"] = "energy",
})

local NAME_FIELDS = { "name", "item", "id", "kind" }

local function itemName(item)
  if type(item) == "string" then return item end
  if type(item) ~= "table" then return nil end
  for i = 1, #NAME_FIELDS do
    local v = item[NAME_FIELDS[i]]
    if v ~= nil then return v end
  end
  return nil
end

function M.create(world)
  local fields = {}
  local memory = {}
  local set = {}

  function set.add(x, y, z, kind, expiresAt)
    if M.KINDS[kind] == nil then error("Campo desconhecido: " .. tostring(kind), 2) end
    if expiresAt ~= nil and not util.finite(expiresAt) then error("Expiração inválida", 2) end
    fields[tileKey(x, y, z)] = { kind = kind, expiresAt = expiresAt }
  end

  local function kindAtKey(key, x, y, z, now)
    local field = fields[key]
    if field then
      if field.expiresAt ~= nil and now >= field.expiresAt then
        fields[key] = nil
      else
        return field.kind
      end
    end
    local tile = world.get(x, y, z)
    local stack = type(tile) == "table" and tile.items
    if type(stack) == "table" then
      for i = 1, #stack do
        local name = itemName(stack[i])
        local kind = name ~= nil and M.BY_ITEM[name] or nil
        if kind then return kind end
      end
    end
    return nil
  end

  function set.kindAt(x, y, z, now)
    return kindAtKey(tileKey(x, y, z), x, y, z, now)
  end

  -- At most one hit per touch: a walker away for several periods gets one periodic hit
  -- and a fresh period, never the missed ones.
  function set.touch(id, x, y, z, now)
    local key = tileKey(x, y, z)
    local kind = kindAtKey(key, x, y, z, now)
    local seen = memory[id]
    if kind == nil then
      -- A walker staying off the fields keeps its record.
      if seen == nil or seen.key ~= key or seen.nextTick ~= nil then memory[id] = { key = key } end
      return nil
    end
    local def = M.KINDS[kind]
    if seen == nil or seen.key ~= key then
      memory[id] = { key = key, nextTick = now + def.tickMs }
      if seen == nil then return nil end
      return { kind = kind, damage = def.initial, element = def.element }
    end
    if def.periodic > 0 and (seen.nextTick == nil or now >= seen.nextTick) then
      seen.nextTick = now + def.tickMs
      return { kind = kind, damage = def.periodic, element = def.element }
    end
    return nil
  end

  function set.forget(id)
    memory[id] = nil
  end

  return set
end

return M
