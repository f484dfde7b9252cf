-- core/corpses.lua: corpses and item piles with loot; expiry, the bag's removal and the corpse's blood.
local util = require("core.util")
local wholeAsInteger = util.wholeAsInteger
local blood = require("core.blood")
local items = require("core.items")

local M = {}

M.MONSTER_DECAY_MS = 180000
M.PLAYER_DECAY_MS = 900000
M.PILE_DECAY_MS = 600000
M.BLOOD_STAGES = blood.STAGES
M.BLOOD_STAGE_MS = blood.STAGE_MS
M.SACK = "td_items_sack_tint"
M.MAX_ITEMS = 24
M.REACH = 1
M.OWNER_LOCK_MS = 60000

local LAST_STAGE = #blood.STAGES
local FADE_MS = LAST_STAGE * blood.STAGE_MS


local function lootTime(kind)
  if kind == "player" then return M.PLAYER_DECAY_MS end
  if kind == "pile" then return M.PILE_DECAY_MS end
  return M.MONSTER_DECAY_MS
end

local function itemsOf(corpse)
  local list = corpse.items
  if type(list) ~= "table" then return {} end
  return list
end

function M.inReach(player, corpse)
  if type(player) ~= "table" or type(corpse) ~= "table" then return false end
  if player.z ~= corpse.z then return false end
  local dx, dy = math.abs(player.x - corpse.x), math.abs(player.y - corpse.y)
  return math.max(dx, dy) <= M.REACH
end

function M.canLoot(corpse, ownerId, now)
  if corpse.owner == nil or corpse.owner == ownerId then return true end
  local lockUntil = corpse.lockUntil
  return type(lockUntil) == "number" and type(now) == "number" and now >= lockUntil
end

function M.bestRarity(corpse)
  local list = itemsOf(corpse)
  local best, bestRank = nil, nil
  for i = 1, #list do
    local item = list[i]
    local key = type(item) == "table" and item.rarity or nil
    local rarity = type(key) == "string" and items.RARITIES[key] or nil
    if rarity and (bestRank == nil or rarity.rank > bestRank) then
      best, bestRank = key, rarity.rank
    end
  end
  return best
end

function M.bloodStage(corpse, now)
  if blood.profile(corpse.kind) == "none" then return nil end
  local fadeFrom = corpse.fadeFrom
  if fadeFrom == nil then return 1 end
  local elapsed = now - fadeFrom
  if not (elapsed > 0) then return 1 end
  if elapsed == math.huge then return LAST_STAGE end
  local stage = 1 + math.floor(elapsed / blood.STAGE_MS)
  return math.tointeger(math.min(LAST_STAGE, stage))
end

local mathType = math.type

-- Each corpse's last summary, handed out again while everything it shows reads the same (equal
-- and, for numbers, of the same subtype: 1 and 1.0 read differently once sent). A summary is
-- never changed once made, so one kept by a caller still shows what it did.
local lastSummary = setmetatable({}, { __mode = "k" })

function M.summary(corpse, now)
  if now == nil then now = corpse.createdAt end
  local list = itemsOf(corpse)
  local stage = M.bloodStage(corpse, now)
  local count = #list
  local best = count > 0 and M.bestRarity(corpse) or nil
  local stain = stage and blood.STAGES[stage]
  local last = lastSummary[corpse]
  if last and last.count == count and last.best == best and last.blood == stain and last.id == corpse.id
    and last.kind == corpse.kind then
    local x, y, z, dir, name, owner = corpse.x, corpse.y, corpse.z, corpse.dir, corpse.name, corpse.owner
    if last.x == x and last.y == y and last.z == z and last.dir == dir and last.name == name and last.owner == owner
      and mathType(x) == mathType(last.x) and mathType(y) == mathType(last.y) and mathType(z) == mathType(last.z)
      and mathType(dir) == mathType(last.dir) and mathType(name) == mathType(last.name)
      and mathType(owner) == mathType(last.owner) then
      return last
    end
  end
  local color = stage and blood.profile(corpse.kind)
  local out = {
    id = corpse.id, x = corpse.x, y = corpse.y, z = corpse.z, kind = corpse.kind, name = corpse.name,
    count = count, best = best, owner = corpse.owner, dir = corpse.dir,
  }
  if stage then
    out.blood = stain
    out.bloodColor = color
  end
  if count > 0 then out.sack = M.SACK end
  lastSummary[corpse] = out
  return out
end

function M.create()
  local list = util.array({})
  local store = { list = list, nextId = 1 }

  -- A body made at a clock that is not a number is dated at the last update instead,
  -- so its loot still expires.
  function store.add(corpse, now)
    if not util.finite(now) then now = store.now or 0 end
    local number = store.nextId
    store.nextId = number + 1
    local record = {
      id = "corpse-" .. number,
      x = wholeAsInteger(corpse.x), y = wholeAsInteger(corpse.y), z = wholeAsInteger(corpse.z),
      kind = corpse.kind, name = corpse.name,
      items = type(corpse.items) == "table" and corpse.items or util.array({}),
      createdAt = now,
      lootUntil = now + lootTime(corpse.kind),
      owner = corpse.owner,
      dir = corpse.dir,
    }
    if record.owner ~= nil then
      local lockMs = corpse.lockMs
      if not (util.finite(lockMs) and lockMs >= 0) then lockMs = M.OWNER_LOCK_MS end
      record.lockUntil = now + lockMs
    end
    list[#list + 1] = record
    return record
  end

  function store.byId(id)
    for i = 1, #list do
      if list[i].id == id then return list[i] end
    end
    return nil
  end

  function store.at(x, y, z, withLoot)
    for i = #list, 1, -1 do
      local corpse = list[i]
      if corpse.x == x and corpse.y == y and corpse.z == z and (not withLoot or #itemsOf(corpse) > 0) then
        return corpse
      end
    end
    return nil
  end

  function store.pileAt(x, y, z)
    for i = #list, 1, -1 do
      local corpse = list[i]
      if corpse.kind == "pile" and corpse.x == x and corpse.y == y and corpse.z == z
        and #itemsOf(corpse) < M.MAX_ITEMS then
        return corpse
      end
    end
    return nil
  end

  -- Each corpse is judged on its own, so one forward pass that compacts the list in
  -- place gives the same result as walking it backwards, and keeps the order.
  -- A clock that is not a finite number changes nothing (it would date a fade forever).
  function store.update(now)
    if not util.finite(now) then return end
    store.now = now
    local n, kept = #list, 0
    for i = 1, n do
      local corpse = list[i]
      local contents = itemsOf(corpse)
      if corpse.fadeFrom == nil then
        if now >= corpse.lootUntil then
          for j = #contents, 1, -1 do contents[j] = nil end
        end
        if #contents == 0 then corpse.fadeFrom = now end
      end
      local gone = false
      if corpse.fadeFrom ~= nil then
        gone = corpse.kind == "pile" or now - corpse.fadeFrom >= FADE_MS
      end
      if not gone then
        kept = kept + 1
        list[kept] = corpse
      end
    end
    for i = n, kept + 1, -1 do list[i] = nil end
  end

  function store.remove(id)
    for i = 1, #list do
      if list[i].id == id then return table.remove(list, i) end
    end
    return nil
  end

  return store
end

return M
