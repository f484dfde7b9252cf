-- core/items.lua: item bases, rarities, equipment slots and the properties of one item.
local util = require("core.util")

local M = {}

M.SLOTS = util.array({ "head", "amulet", "body", "weapon", "shield", "gloves", "legs", "boots", "ringLeft", "ringRight" })

M.SLOT_LABELS = util.object({
  head = "Cabeça", amulet = "Amuleto", body = "Corpo", weapon = "Arma", shield = "Escudo",
  gloves = "Luvas", legs = "Pernas", boots = "Pés", ringLeft = "Anel", ringRight = "Anel",
})
util.setOrder(M.SLOT_LABELS, M.SLOTS)

M.SLOT_KIND = util.object({
  head = "head", amulet = "amulet", body = "body", weapon = "weapon", shield = "shield",
  gloves = "gloves", legs = "legs", boots = "boots", ringLeft = "ring", ringRight = "ring",
})
util.setOrder(M.SLOT_KIND, M.SLOTS)

M.RARITY_ORDER = util.array({ "normal", "magic", "rare", "unique" })
M.RARITIES = util.object({
  normal = { rank = 1, label = "Normal", color = util.array({ 200, 200, 200, 255 }) },
  magic = { rank = 2, label = "Mágico", color = util.array({ 136, 136, 255, 255 }) },
  rare = { rank = 3, label = "Raro", color = util.array({ 255, 255, 119, 255 }) },
  unique = { rank = 4, label = "Único", color = util.array({ 226, 128, 52, 255 }) },
})
util.setOrder(M.RARITIES, M.RARITY_ORDER)

M.STACK_MAX = 100
M.LOCAL_STATS = util.array({ "attack", "defense", "armor" })

M.ORBS = util.array({
  { id = "despertar", name = "Orb do Despertar", sprite = "td_items_gem_sapphire" },
  { id = "ascensao", name = "Orb da Ascensão", sprite = "td_items_crystal_full" },
  { id = "renovacao", name = "Orb da Renovação", sprite = "td_items_gem_amethyst" },
  { id = "precisao", name = "Orb da Precisão", sprite = "td_items_gem_jade" },
  { id = "lapidacao", name = "Orb da Lapidação", sprite = "td_items_gem_garnet" },
  { id = "caos", name = "Orb do Caos", sprite = "td_items_gem_ruby" },
  { id = "preservacao", name = "Orb da Preservação", sprite = "td_items_gem_sapphire" },
  { id = "vigor", name = "Orb do Vigor", sprite = "td_items_gem_jade" },
  { id = "eco", name = "Orb do Eco", sprite = "td_items_gem_amethyst" },
  { id = "calamidade", name = "Orb da Calamidade", sprite = "td_items_gem_ruby" },
})

-- id, name, sprite, class, slot, skill, attack, defense, armor, level
local BASE_ROWS = {
  { "dagger", "Adaga", "td_items_weapon_dagger", "weapon", "weapon", "sword", 8, 6, nil, 1 },
  { "short_sword", "Espada curta", "td_items_weapon_shortsword", "weapon", "weapon", "sword", 11, 11, nil, 3 },
  { "sword", "Espada", "td_items_weapon_sword", "weapon", "weapon", "sword", 14, 12, nil, 7 },
  { "hand_axe", "Machadinha", "td_items_weapon_axe", "weapon", "weapon", "axe", 10, 5, nil, 1 },
  { "war_hammer", "Martelo de guerra", "td_items_weapon_hammer", "weapon", "weapon", "club", 14, 9, nil, 7 },
  { "club", "Clava", "td_items_weapon_club", "weapon", "weapon", "club", 7, 7, nil, 1 },
  { "mace", "Maça", "td_items_weapon_mace", "weapon", "weapon", "club", 12, 10, nil, 5 },
  { "quarterstaff", "Bastão", "td_items_weapon_quarterstaff", "weapon", "weapon", "club", 10, 10, nil, 3 },
  { "wooden_shield", "Escudo de madeira", "td_items_shield_wood", "shield", "shield", nil, nil, 14, nil, 1 },
  { "steel_shield", "Escudo de aço", "td_items_shield_steel", "shield", "shield", nil, nil, 18, nil, 7 },
  { "leather_helmet", "Capacete de couro", "td_items_leather_helm", "armour", "head", nil, nil, nil, 1, 1 },
  { "steel_helmet", "Elmo de aço", "td_items_steel_helm", "armour", "head", nil, nil, nil, 4, 6 },
  { "leather_armor", "Armadura de couro", "td_items_leather_chest", "armour", "body", nil, nil, nil, 4, 1 },
  { "steel_armor", "Cota de aço", "td_items_steel_chest", "armour", "body", nil, nil, nil, 7, 7 },
  { "leather_legs", "Calça de couro", "td_items_leather_pant", "armour", "legs", nil, nil, nil, 1, 1 },
  { "steel_legs", "Calça de aço", "td_items_steel_pant", "armour", "legs", nil, nil, nil, 3, 5 },
  { "leather_boots", "Botas de couro", "td_items_leather_boot", "armour", "boots", nil, nil, nil, 1, 1 },
  { "steel_boots", "Botas de aço", "td_items_steel_boot", "armour", "boots", nil, nil, nil, 2, 5 },
  { "leather_gloves", "Luvas de couro", "td_items_leather_glove", "armour", "gloves", nil, nil, nil, 1, 1 },
  { "steel_gloves", "Manoplas de aço", "td_items_steel_glove", "armour", "gloves", nil, nil, nil, 2, 5 },
  { "silver_amulet", "Amuleto de prata", "td_items_amulet_silver", "jewelry", "amulet", nil, nil, nil, nil, 1 },
  { "gold_amulet", "Amuleto de ouro", "td_items_amulet_gold", "jewelry", "amulet", nil, nil, nil, nil, 6 },
  { "silver_ring", "Anel de prata", "td_items_ring_silver", "jewelry", "ring", nil, nil, nil, nil, 1 },
  { "gold_ring", "Anel de ouro", "td_items_ring_gold", "jewelry", "ring", nil, nil, nil, nil, 6 },
  { "rope", "Corda", "td_items_rope_coil", "tool", nil, nil, nil, nil, nil, 1 },
}

M.BASES = util.object({})
local baseOrder = {}
local function addBase(b)
  M.BASES[b.id] = b
  baseOrder[#baseOrder + 1] = b.id
end
for _, r in ipairs(BASE_ROWS) do
  addBase({ id = r[1], name = r[2], sprite = r[3], class = r[4], slot = r[5], skill = r[6],
    attack = r[7], defense = r[8], armor = r[9], level = r[10] })
end
addBase({ id = "gold", name = "Moedas de ouro", sprite = "td_items_coins_gold", class = "currency",
  level = 1, stack = M.STACK_MAX })
for _, orb in ipairs(M.ORBS) do
  addBase({ id = "orb_" .. orb.id, name = orb.name, sprite = orb.sprite, class = "orb", level = 1,
    stack = M.STACK_MAX, orb = orb.id })
end
util.setOrder(M.BASES, baseOrder)

M.EQUIPMENT_BASES = util.array({})
for _, id in ipairs(baseOrder) do
  if M.BASES[id].slot then M.EQUIPMENT_BASES[#M.EQUIPMENT_BASES + 1] = id end
end
table.sort(M.EQUIPMENT_BASES)

-- Items come from saves and peers: a value counts only when it is a finite
-- number no larger than any tier could give, so sums never overflow or go NaN.
local VALUE_LIMIT = 1e6
local function cleanValue(v)
  if util.finite(v) and v <= VALUE_LIMIT and v >= -VALUE_LIMIT then return v end
  return nil
end

function M.base(item)
  if type(item) ~= "table" then return nil end
  local id = item.base
  if type(id) ~= "string" then return nil end
  return rawget(M.BASES, id)
end

function M.isStackable(item)
  local b = M.base(item)
  return b ~= nil and type(b.stack) == "number" and b.stack > 1
end

function M.fits(item, slot)
  local b = M.base(item)
  if not b or not b.slot or type(slot) ~= "string" then return false end
  return rawget(M.SLOT_KIND, slot) == b.slot
end

-- The workbench data wins over the item's own mirror of it.
local function upgrades(item, field)
  local c = item.crafting
  if type(c) == "table" and type(c[field]) == "table" then return c[field] end
  if type(item[field]) == "table" then return item[field] end
  return nil
end

local function upgradeValue(t, key)
  if not t then return 0 end
  return cleanValue(t[key]) or 0
end

function M.effectiveMods(item)
  local out = util.array({})
  if type(item) ~= "table" or type(item.mods) ~= "table" then return out end
  local echo = upgrades(item, "echoUpgrades")
  local mods = item.mods
  local i = 1
  while rawget(mods, i) ~= nil do
    local line = mods[i]
    if type(line) == "table" and type(line.stat) == "string" and cleanValue(line.value) then
      local copy = util.copy(line)
      -- the copy goes to views and saves: drop numbers the data boundary refuses
      for k, v in pairs(line) do
        if type(v) == "number" and not util.finite(v) then copy[k] = nil end
      end
      local boost = upgradeValue(echo, tostring(i))
      if copy.value > 0 then
        copy.value = copy.value + boost
      elseif copy.value < 0 then
        copy.value = copy.value - boost
      end
      out[#out + 1] = copy
    end
    i = i + 1
  end
  return out
end

function M.properties(item)
  local b = M.base(item)
  if not b then return util.object({}) end
  local p = util.object({ attack = b.attack, defense = b.defense, armor = b.armor or 0, skill = b.skill })
  p.level = (util.finite(item.requiredLevel) and item.requiredLevel) or b.level or 1
  local ups = upgrades(item, "baseUpgrades")
  for _, stat in ipairs(M.LOCAL_STATS) do
    if b[stat] ~= nil then p[stat] = p[stat] + upgradeValue(ups, stat) end
  end
  for _, line in ipairs(M.effectiveMods(item)) do
    local stat = line.stat
    if stat == "attack" and b.attack ~= nil then
      p.attack = p.attack + line.value
    elseif stat == "defense" and b.defense ~= nil then
      p.defense = p.defense + line.value
    elseif stat == "armor" then
      p.armor = p.armor + line.value
    end
  end
  return p
end

return M
