-- core/loot.lua: the item factory, monster loot rolls and loot summaries.
-- Every draw comes from the Random handed in, so a seed replays the same loot.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")
local orbs = require("core.orbs")

local M = {}

M.DROP_RATE = 1
M.RARITY_WEIGHTS = util.object({ normal = 640, magic = 270, rare = 75, unique = 15 })
util.setOrder(M.RARITY_WEIGHTS, items.RARITY_ORDER)

local function gold(min, max, chance) return { min = min, max = max, chance = chance } end

M.TABLES = util.object({
  rat = { gold = gold(1, 4, 0.85), item = 0.30, orb = 0.14 },
  spider = { gold = gold(1, 5, 0.75), item = 0.35, orb = 0.16 },
  bat = { gold = gold(0, 0, 0), item = 0.35, orb = 0.16 },
  wolf = { gold = gold(0, 0, 0), item = 0.40, orb = 0.20 },
  goblin = { gold = gold(2, 12, 0.95), item = 0.55, orb = 0.28 },
  skeleton = { gold = gold(3, 15, 0.95), item = 0.60, orb = 0.30 },
  giant_spider = { gold = gold(60, 180, 1), item = 1, items = 2, orb = 0.9, orbs = 2, rarity = 2,
    rareOrbs = { count = 1, chance = 0.25 } },
  rat_king = { gold = gold(150, 400, 1), item = 1, items = 3, orb = 1, orbs = 2, rarity = 4,
    uniques = util.array({ { id = "rat_king_fang", chance = 0.55 } }), rareOrbs = { count = 3, chance = 0.35 } },
})
util.setOrder(M.TABLES, { "rat", "spider", "bat", "wolf", "goblin", "skeleton", "giant_spider", "rat_king" })
M.DEFAULT_TABLE = { gold = gold(0, 2, 0.6), item = 0.25, orb = 0.12 }

M.RARE_ORB_IDS = util.array({ "orb_ascensao", "orb_caos", "orb_preservacao", "orb_calamidade" })
M.HIGHLIGHT_RARITY = "rare"
M.RARE_ORBS = util.array({ "ascensao", "caos", "calamidade", "preservacao" })

local RARE_FIRST = { "Agouro", "Fúria", "Sombra", "Presa", "Lamento", "Brasa", "Ruína", "Eco", "Garra", "Vigília" }
local RARE_SECOND = { "do Corvo", "da Tormenta", "do Abismo", "da Brasa", "do Lobo", "da Ruína", "do Eclipse",
  "da Sombra", "do Ossário", "da Maré" }
-- lower-case labels written out: an ASCII lower() would leave "Ú" as it is
local LOWER_LABEL = { magic = "mágico", rare = "raro", unique = "único" }

local MAX_LEVEL = 100
local MAX_GOLD = 10000

-- a non-finite number reads 0; unlike math.max(NaN, 0), which is NaN
local function finiteOr0(v)
  if util.finite(v) then return v end
  return 0
end

local function positive(v)
  v = finiteOr0(v)
  if v > 0 then return v end
  return 0
end

local function itemLevel(level)
  if not util.finite(level) then return 1 end
  local lv = math.max(1, math.min(MAX_LEVEL, math.floor(level)))
  return math.tointeger(lv) or lv
end

function M.magicFindMultiplier(magicFind)
  return 1 + positive(magicFind) / 100
end

local function rollMod(random, affix, base, level)
  local tierIndex = random.uniform(1, affixes.bestTier(affix, level))
  local tier = affix.tiers[tierIndex]
  local stat, skill = affixes.statFor(affix, base)
  return { id = affix.id, stat = stat, skill = skill, value = random.uniform(tier.min, tier.max),
    kind = affix.kind, tier = tierIndex }
end

function M.createFactory(random, firstUid)
  local uid = 1
  if util.safeInteger(firstUid) and firstUid >= 1 then uid = math.tointeger(firstUid) end
  local factory = {}

  function factory.nextUid()
    local value = uid
    uid = uid + 1
    return value
  end

  function factory.create(baseId, level, rarity, count)
    local base = type(baseId) == "string" and rawget(items.BASES, baseId) or nil
    if not base then error("Base de item desconhecida: " .. tostring(baseId), 2) end
    local lv = itemLevel(level)
    local item = { uid = factory.nextUid(), base = baseId, name = base.name, rarity = "normal", itemLevel = lv,
      mods = util.array({}) }
    if items.isStackable(item) then
      local n = util.finite(count) and math.floor(count) or 1
      n = math.max(1, math.min(base.stack, n))
      item.count = math.tointeger(n) or n
    end
    if base.slot and (rarity == "magic" or rarity == "rare") then
      local lines = rarity == "magic" and random.uniform(1, 2) or random.uniform(3, 4)
      local limits = rarity == "magic" and affixes.MAGIC_MAX or affixes.RARE_MAX
      local taken, perKind = {}, { prefix = 0, suffix = 0 }
      for _ = 1, lines do
        local order = random.uniform(0, 1) == 0 and { "prefix", "suffix" } or { "suffix", "prefix" }
        for _, kind in ipairs(order) do
          if perKind[kind] < limits[kind] then
            local pool = affixes.eligible(base, lv, kind, taken)
            if #pool > 0 then
              local affix = affixes.pick(pool, random)
              if affix then
                affixes.markTaken(taken, affix)
                perKind[kind] = perKind[kind] + 1
                item.mods[#item.mods + 1] = rollMod(random, affix, base, lv)
              end
              break
            end
          end
        end
      end
      if #item.mods > 0 then
        item.rarity = rarity
        if rarity == "magic" then
          item.name = base.name .. " " .. affixes.BY_ID[item.mods[1].id].title
        else
          item.name = RARE_FIRST[random.uniform(1, #RARE_FIRST)] .. " " .. RARE_SECOND[random.uniform(1, #RARE_SECOND)]
        end
      end
    end
    return item
  end

  function factory.unique(uniqueId, level)
    local def = type(uniqueId) == "string" and rawget(uniques.BY_ID, uniqueId) or nil
    if not def then error("Único desconhecido: " .. tostring(uniqueId), 2) end
    local base = items.BASES[def.base]
    local lv = math.max(util.finite(level) and itemLevel(level) or def.level, def.level)
    local item = { uid = factory.nextUid(), base = def.base, name = def.name, rarity = "unique", unique = def.id,
      itemLevel = lv, flavor = def.flavor, mods = util.array({}) }
    for _, m in ipairs(def.mods) do
      local affix = affixes.BY_ID[m.affix]
      local stat, skill = affixes.statFor(affix, base)
      item.mods[#item.mods + 1] = { id = affix.id, stat = stat, skill = skill, value = random.uniform(m.min, m.max),
        kind = affix.kind }
    end
    return item
  end

  function factory.rollRarity(bonus)
    if bonus == nil or not util.finite(bonus) then bonus = 1 end
    if bonus < 0 then bonus = 0 end
    local w = M.RARITY_WEIGHTS
    local weights = { w.normal, w.magic * bonus, w.rare * bonus, w.unique * bonus }
    local total = weights[1] + weights[2] + weights[3] + weights[4]
    local roll = random.float() * total
    for i, rarity in ipairs(items.RARITY_ORDER) do
      roll = roll - weights[i]
      if roll < 0 then return rarity end
    end
    return "normal"
  end

  function factory.randomEquipment(level, rarityBonus)
    local lv = itemLevel(level)
    local rarity = factory.rollRarity(rarityBonus)
    if rarity == "unique" then
      local pool = uniques.eligible(lv)
      if #pool > 0 then return factory.unique(pool[random.uniform(1, #pool)].id, lv) end
      rarity = "rare"
    end
    local bases = {}
    for _, id in ipairs(items.EQUIPMENT_BASES) do
      if items.BASES[id].level <= lv then bases[#bases + 1] = id end
    end
    return factory.create(bases[random.uniform(1, #bases)], lv, rarity)
  end

  function factory.monster(kind, level, options)
    local tbl = type(kind) == "string" and rawget(M.TABLES, kind) or M.DEFAULT_TABLE
    local opts = type(options) == "table" and options or {}
    local lv = itemLevel(level)
    local boost = 1 + positive(opts.dropPct) / 100
    local rate = positive(M.DROP_RATE)
    local function chance(p)
      local c = positive(p) * rate * boost
      if c > 1 then return 1 end
      return c
    end
    local function rolls(n)
      if util.finite(n) and n >= 0 then return math.floor(n) end
      return 1
    end
    local drops = util.array({})
    local g = tbl.gold
    if g and positive(g.chance) > 0 and random.float() < chance(g.chance) then
      local amount = random.uniform(g.min, g.max)
      amount = math.floor(amount * math.max(0, 1 + finiteOr0(opts.goldFind) / 100))
      amount = math.min(MAX_GOLD, amount)
      while amount > 0 do
        local n = math.min(items.STACK_MAX, amount)
        drops[#drops + 1] = factory.create("gold", 1, "normal", n)
        amount = amount - n
      end
    end
    local bonus = (tbl.rarity or 1) * M.magicFindMultiplier(opts.magicFind)
    for _ = 1, rolls(tbl.items) do
      if random.float() < chance(tbl.item) then drops[#drops + 1] = factory.randomEquipment(lv, bonus) end
    end
    for _ = 1, rolls(tbl.orbs) do
      if random.float() < chance(tbl.orb) then drops[#drops + 1] = factory.create(orbs.roll(random), 1, "normal", 1) end
    end
    for _, u in ipairs(tbl.uniques or {}) do
      if random.float() < chance(u.chance) then drops[#drops + 1] = factory.unique(u.id, lv) end
    end
    local rare = tbl.rareOrbs
    if rare then
      for _ = 1, rolls(rare.count) do
        if random.float() < chance(rare.chance) then
          drops[#drops + 1] = factory.create(M.RARE_ORB_IDS[random.uniform(1, #M.RARE_ORB_IDS)], 1, "normal", 1)
        end
      end
    end
    return drops
  end

  return factory
end

-- Loot texts ---------------------------------------------------------------------

local function rarityOf(item)
  local r = type(item) == "table" and item.rarity or nil
  if type(r) == "string" and rawget(items.RARITIES, r) then return r end
  return "normal"
end

function M.effectiveRarity(item)
  local rarity = rarityOf(item)
  local base = items.base(item)
  if rarity == "normal" and base and base.orb and util.includes(M.RARE_ORBS, base.orb) then return "rare" end
  return rarity
end

local function rank(rarity)
  local r = type(rarity) == "string" and rawget(items.RARITIES, rarity) or nil
  return r and r.rank or 1
end

function M.isHighlight(rarity)
  return rank(rarity) >= rank(M.HIGHLIGHT_RARITY)
end

local function nameOf(item)
  if type(item) ~= "table" then return "?" end
  if type(item.name) == "string" then return item.name end
  if type(item.base) == "string" then return item.base end
  return "?"
end

local function countOf(item)
  local c = type(item) == "table" and item.count or nil
  if not util.finite(c) or c < 1 then return 1 end
  return math.floor(c)
end

local function countText(n)
  local i = math.tointeger(n)
  if i then return tostring(i) end
  if n < 2 ^ 53 then return string.format("%.0f", n) end
  return string.format("%g", n)
end

function M.label(item, rarity)
  if rarity == nil or not rawget(items.RARITIES, type(rarity) == "string" and rarity or "") then
    rarity = M.effectiveRarity(item)
  end
  local text = nameOf(item)
  local n = countOf(item)
  if n > 1 then text = countText(n) .. " " .. text end
  if rarity ~= "normal" then text = text .. " [" .. LOWER_LABEL[rarity] .. "]" end
  return text
end

-- A copy that the data boundary always takes: numbers it refuses are left out.
local function cleanCopy(value, seen)
  if type(value) == "number" then return util.finite(value) and value or nil end
  if type(value) ~= "table" then return value end
  seen = seen or {}
  if seen[value] then return nil end
  seen[value] = true
  local mt = getmetatable(value)
  local out = {}
  if util.isArray(value) then out = util.array(out) elseif type(mt) == "table" and mt.__json_object then out = util.object(out) end
  for k, v in pairs(value) do
    if type(k) == "string" or math.type(k) == "integer" then out[k] = cleanCopy(v, seen) end
  end
  seen[value] = nil
  return out
end

function M.summarize(list)
  local out = { items = util.array({}), text = "nada", rarity = "normal", highlight = false }
  if type(list) ~= "table" then return out end
  local labels = {}
  local i = 1
  while rawget(list, i) ~= nil do
    local item = list[i]
    if type(item) == "table" then
      local rarity = M.effectiveRarity(item)
      local highlight = M.isHighlight(rarity)
      out.items[#out.items + 1] = { name = nameOf(item), count = countOf(item), rarity = rarity,
        base = type(item.base) == "string" and item.base or nil, highlight = highlight, item = cleanCopy(item) }
      labels[#labels + 1] = M.label(item, rarity)
      if rank(rarity) > rank(out.rarity) then out.rarity = rarity end
      out.highlight = out.highlight or highlight
    end
    i = i + 1
  end
  if #labels > 0 then out.text = table.concat(labels, ", ") end
  return out
end

return M
