-- core/affixes.lua: the modifiers that roll on equipment, their tiers and line texts.
local util = require("core.util")

local M = {}

M.MAGIC_MAX = util.object({ prefix = 1, suffix = 1 })
M.RARE_MAX = util.object({ prefix = 2, suffix = 2 })
M.DEFAULT_WEIGHT = 100

M.SKILL_NAMES = util.object({
  fist = "Punho", club = "Clava", sword = "Espada", axe = "Machado", distance = "Distância", shielding = "Escudo",
})

local SLOT_CLASS = {
  weapon = "weapon", shield = "shield", head = "armour", body = "armour", legs = "armour",
  boots = "armour", gloves = "armour", amulet = "jewelry", ring = "jewelry",
}

local DEFAULT_LEVELS = { 1, 6, 12, 25, 45, 70 }
local VITAL_LEVELS = { 1, 5, 10, 25, 45, 70 }
local ATTACK_LEVELS = { 1, 4, 8, 25, 45, 70 }

local ALL_ARMOUR = "head body legs boots gloves shield amulet ring"
local ELEMENT_DAMAGE = "weapon gloves ring"
local RESIST = { 5, 8, 9, 14, 15, 22, 23, 32, 33, 45, 46, 60 }
local ELEMENT = { 3, 5, 6, 9, 10, 15, 16, 24, 25, 36, 37, 52 }
local SKILL_RANGE = { 1, 2, 2, 3, 3, 5, 5, 8, 8, 12, 12, 18 }
local PCT_SMALL = { 1, 2, 3, 4, 5, 7, 8, 11, 12, 16, 17, 24 }
local STEAL = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 16 }
local TRAIN = { 1, 2, 3, 4, 5, 7, 8, 11, 12, 16, 17, 22 }
local ON_KILL = PCT_SMALL

-- id, kind, stat, family ("=" for the id), weight, slots, ranges (min, max pairs), levels, text, title
local ROWS = {
  { "life", "prefix", "maxHealth", "=", 100, "head body legs boots gloves amulet ring shield",
    { 5, 10, 11, 20, 21, 35, 36, 55, 56, 85, 86, 130 }, VITAL_LEVELS, "+%d de vida máxima", "da Vitalidade" },
  { "mana", "prefix", "maxMana", "=", 100, "head body legs boots gloves amulet ring",
    { 3, 8, 9, 16, 17, 28, 29, 45, 46, 72, 73, 115 }, VITAL_LEVELS, "+%d de mana máxima", "da Mente" },
  { "attack", "prefix", "attack", "=", 100, "weapon",
    { 1, 2, 3, 4, 5, 7, 8, 11, 12, 18, 19, 30 }, ATTACK_LEVELS, "+%d de ataque", "Afiada" },
  { "damage", "prefix", "damagePct", "=", 80, "weapon amulet ring gloves shield",
    { 5, 10, 11, 20, 21, 30, 31, 42, 43, 58, 59, 80 }, nil, "+%d%% de dano", "da Fúria" },
  { "armor", "prefix", "armor", "=", 100, "head body legs boots gloves",
    { 1, 1, 2, 3, 4, 5, 6, 8, 9, 13, 14, 20 }, VITAL_LEVELS, "+%d de armadura", "Reforçada" },
  { "defense", "prefix", "defense", "=", 100, "shield weapon",
    { 1, 3, 4, 6, 7, 10, 11, 16, 17, 26, 27, 40 }, VITAL_LEVELS, "+%d de defesa", "da Muralha" },
  { "regen", "suffix", "healthRegen", "=", 100, "head body legs boots gloves amulet ring shield",
    { 1, 1, 2, 2, 3, 3, 4, 5, 6, 8, 9, 12 }, nil, "+%d de vida por regeneração", "da Cura" },
  { "speed", "suffix", "speed", "=", 80, "boots legs",
    { 5, 10, 11, 20, 21, 30, 31, 42, 43, 58, 59, 80 }, nil, "+%d de velocidade", "do Vento" },
  { "attackSpeed", "suffix", "attackSpeed", "=", 70, "weapon gloves ring head legs",
    { 4, 7, 8, 12, 13, 18, 19, 26, 27, 36, 37, 50 }, nil, "+%d%% de velocidade de ataque", "da Rapidez" },
  { "lifeOnHit", "suffix", "lifeOnHit", "lifeSteal", 60, "weapon gloves ring amulet",
    { 1, 2, 3, 4, 5, 6, 7, 9, 10, 14, 15, 22 }, nil, "+%d de vida por acerto", "do Vampiro" },
  { "goldFind", "suffix", "goldFind", "=", 70, "amulet ring gloves head",
    { 5, 10, 11, 20, 21, 30, 31, 45, 46, 65, 66, 95 }, nil, "+%d%% de ouro encontrado", "da Cobiça" },
  { "skillWeapon", "suffix", "skill:weapon", "weaponSkill", 70, "weapon",
    { 1, 1, 1, 2, 2, 3, 4, 5, 6, 8, 9, 12 }, nil, "+%d em %s", "do Mestre" },
  { "skillShielding", "suffix", "skill:shielding", "shieldingSkill", 60, "shield gloves",
    { 1, 1, 1, 2, 2, 3, 4, 5, 6, 8, 9, 12 }, nil, "+%d em Escudo", "do Guardião" },
  { "skillSword", "suffix", "skill:sword", "weaponSkill", 40, "weapon", SKILL_RANGE, nil, "+%d em %s", "do Espadachim", "sword" },
  { "skillAxe", "suffix", "skill:axe", "weaponSkill", 40, "weapon", SKILL_RANGE, nil, "+%d em %s", "do Lenhador", "axe" },
  { "skillClub", "suffix", "skill:club", "weaponSkill", 40, "weapon", SKILL_RANGE, nil, "+%d em %s", "do Açougueiro", "club" },
  { "skillFist", "suffix", "skill:fist", "weaponSkill", 40, "weapon", SKILL_RANGE, nil, "+%d em %s", "do Lutador", "fist" },
  { "skillDistance", "suffix", "skill:distance", "weaponSkill", 40, "weapon", SKILL_RANGE, nil, "+%d em %s", "do Atirador", "distance" },
  { "lifePct", "prefix", "maxHealthPct", "life", 50, ALL_ARMOUR, PCT_SMALL, nil, "+%d%% de vida máxima", "do Titã" },
  { "manaPct", "prefix", "maxManaPct", "mana", 50, ALL_ARMOUR, PCT_SMALL, nil, "+%d%% de mana máxima", "do Arcano" },
  { "guard", "suffix", "armor", "armor", 80, "gloves boots head",
    { 1, 1, 2, 2, 3, 4, 5, 7, 8, 11, 12, 16 }, nil, "+%d de armadura", "da Guarda" },
  { "ignoreDefense", "suffix", "ignoreDefensePct", "=", 35, "weapon gloves",
    { 2, 4, 5, 7, 8, 11, 12, 16, 17, 22, 23, 30 }, nil, "+%d%% de defesa do alvo ignorada", "da Perfuração" },
  { "lifeSteal", "suffix", "lifeStealPct", "=", 40, "weapon gloves amulet ring", STEAL, nil, "+%d%% do dano causado vira vida", "da Sede" },
  { "manaSteal", "suffix", "manaStealPct", "=", 40, "weapon gloves amulet ring", STEAL, nil, "+%d%% do dano causado vira mana", "do Sifão" },
  { "critChance", "suffix", "critChance", "=", 40, "weapon gloves amulet ring",
    { 2, 3, 4, 5, 6, 8, 9, 12, 13, 17, 18, 24 }, nil, "+%d%% de chance de crítico", "da Precisão" },
  { "critDamage", "prefix", "critDamagePct", "=", 40, "weapon gloves amulet ring",
    { 10, 15, 16, 25, 26, 40, 41, 60, 61, 85, 86, 120 }, nil, "+%d%% de dano crítico", "do Carrasco" },
  { "blockCharges", "prefix", "blockCharges", "=", 25, "shield gloves",
    { 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3 }, nil, "+%d bloqueios de defesa", "do Bastião" },
  { "blockRegen", "suffix", "blockRegenPct", "=", 50, "shield gloves",
    { 5, 8, 9, 14, 15, 22, 23, 32, 33, 45, 46, 60 }, nil, "+%d%% de recarga dos bloqueios", "da Guarda Viva" },
  { "manaRegen", "suffix", "manaRegen", "=", 60, "head amulet ring",
    { 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 10 }, nil, "+%d de mana por regeneração", "da Fonte" },
  { "capacity", "suffix", "capacity", "=", 80, "boots legs",
    { 5, 10, 11, 20, 21, 35, 36, 60, 61, 100, 101, 160 }, nil, "+%d de capacidade de carga", "do Carregador" },
  { "lifeOnKill", "suffix", "lifeOnKill", "=", 50, "weapon ring", ON_KILL, nil, "+%d de vida ao abater", "do Abate" },
  { "manaOnKill", "suffix", "manaOnKill", "=", 50, "weapon ring", ON_KILL, nil, "+%d de mana ao abater", "da Colheita" },
  { "damageTaken", "prefix", "damageTakenPct", "=", 30, "body shield",
    { -3, -2, -5, -4, -8, -6, -11, -9, -15, -12, -20, -16 }, nil, "+%d%% de dano recebido", "da Pele Dura" },
  { "thorns", "prefix", "thornsPct", "=", 50, "body shield head",
    { 2, 4, 5, 8, 9, 14, 15, 22, 23, 34, 35, 50 }, nil, "+%d%% do dano recebido refletido", "dos Espinhos" },
  { "magicFind", "suffix", "magicFind", "=", 40, "amulet ring head",
    { 3, 6, 7, 12, 13, 20, 21, 32, 33, 48, 49, 70 }, nil, "+%d%% de itens mágicos encontrados", "da Sorte" },
  { "expPct", "suffix", "expPct", "=", 30, "amulet ring head", TRAIN, nil, "+%d%% de experiência", "do Sábio" },
  { "trainingPct", "suffix", "trainingPct", "=", 30, "amulet ring head", TRAIN, nil, "+%d%% de treino de proficiência", "do Aprendiz" },
  { "fireResist", "suffix", "fireResistPct", "=", 60, ALL_ARMOUR, RESIST, nil, "+%d%% de resistência a Fogo", "da Chama" },
  { "fireDamage", "prefix", "fireDamagePct", "=", 50, ELEMENT_DAMAGE, ELEMENT, nil, "+%d%% de dano de Fogo", "do Incêndio" },
  { "coldResist", "suffix", "coldResistPct", "=", 60, ALL_ARMOUR, RESIST, nil, "+%d%% de resistência a Gelo", "da Geada" },
  { "coldDamage", "prefix", "coldDamagePct", "=", 50, ELEMENT_DAMAGE, ELEMENT, nil, "+%d%% de dano de Gelo", "do Gelo" },
  { "lightningResist", "suffix", "lightningResistPct", "=", 60, ALL_ARMOUR, RESIST, nil, "+%d%% de resistência a Raio", "da Tempestade" },
  { "lightningDamage", "prefix", "lightningDamagePct", "=", 50, ELEMENT_DAMAGE, ELEMENT, nil, "+%d%% de dano de Raio", "do Relâmpago" },
  { "poisonResist", "suffix", "poisonResistPct", "=", 60, ALL_ARMOUR, RESIST, nil, "+%d%% de resistência a Veneno", "da Peçonha" },
  { "poisonDamage", "prefix", "poisonDamagePct", "=", 50, ELEMENT_DAMAGE, ELEMENT, nil, "+%d%% de dano de Veneno", "do Veneno" },
  { "arcaneResist", "suffix", "arcaneResistPct", "=", 60, ALL_ARMOUR, RESIST, nil, "+%d%% de resistência a Arcano", "do Véu" },
  { "arcaneDamage", "prefix", "arcaneDamagePct", "=", 50, ELEMENT_DAMAGE, ELEMENT, nil, "+%d%% de dano de Arcano", "do Arcano" },
}

-- id, kind, stat, slot, min, max, text, title (single tier, never rolled)
local UNIQUE_ROWS = {
  { "uCrit", "suffix", "critChance", "weapon", 10, 20, "+%d%% de chance de crítico (golpe do rei)", "do Rei" },
  { "uSkin", "prefix", "damageTakenPct", "body", -16, -8, "+%d%% de dano recebido (fios de seda)", "da Teia" },
  { "uReap", "suffix", "lifeOnKill", "ring", 3, 8, "+%d de vida ao abater (ganância)", "da Ganância" },
  { "uHowl", "prefix", "speed", "boots", 30, 45, "+%d de velocidade (matilha)", "da Matilha" },
  { "uWard", "prefix", "blockCharges", "shield", 2, 3, "+%d bloqueios de defesa (sentinela)", "do Sentinela" },
}

local function words(text)
  local out = util.array({})
  for w in text:gmatch("%S+") do out[#out + 1] = w end
  return out
end

M.LIST = util.array({})
M.BY_ID = util.object({})
local order = {}

local function register(affix)
  local classes, seen = util.array({}), {}
  for _, slot in ipairs(affix.slots) do
    local class = SLOT_CLASS[slot]
    if class and not seen[class] then
      seen[class] = true
      classes[#classes + 1] = class
    end
  end
  affix.classes = classes
  M.LIST[#M.LIST + 1] = affix
  M.BY_ID[affix.id] = affix
  order[#order + 1] = affix.id
end

for _, r in ipairs(ROWS) do
  local levels = r[8] or DEFAULT_LEVELS
  local tiers = util.array({})
  for t = 1, 6 do
    tiers[t] = { level = levels[t], min = r[7][2 * t - 1], max = r[7][2 * t] }
  end
  register({
    id = r[1], kind = r[2], stat = r[3], family = (r[4] == "=") and r[1] or r[4], weight = r[5],
    slots = words(r[6]), skills = r[11] and util.array({ r[11] }) or nil, tiers = tiers,
    text = r[9], title = r[10],
  })
end
for _, r in ipairs(UNIQUE_ROWS) do
  register({
    id = r[1], kind = r[2], stat = r[3], weight = 0, slots = util.array({ r[4] }),
    tiers = util.array({ { level = 1, min = r[5], max = r[6] } }), text = r[7], title = r[8], uniqueOnly = true,
  })
end
util.setOrder(M.BY_ID, order)

local function level(itemLevel)
  if util.finite(itemLevel) then return itemLevel end
  return 1
end

function M.statFor(affix, base)
  local stat = affix.stat
  if stat == "skill:weapon" then
    local skill = (type(base) == "table" and type(base.skill) == "string") and base.skill or "fist"
    return "skill:" .. skill, skill
  end
  if type(stat) == "string" and stat:sub(1, 6) == "skill:" then
    return stat, stat:sub(7)
  end
  return stat
end

function M.fits(affix, base)
  if type(affix) ~= "table" or type(base) ~= "table" or type(base.slot) ~= "string" then return false end
  if not util.includes(affix.classes, base.class) then return false end
  if not util.includes(affix.slots, base.slot) then return false end
  if affix.skills and not util.includes(affix.skills, base.skill) then return false end
  return true
end

function M.markTaken(taken, affix)
  taken[affix.id] = true
  if affix.family ~= nil then taken["family:" .. affix.family] = true end
end

function M.isTaken(taken, affix)
  if not taken then return false end
  if taken[affix.id] then return true end
  return affix.family ~= nil and taken["family:" .. affix.family] == true
end

-- The rollable affixes that fit a base, in list order; bases are fixed data, so the
-- answer is kept per base table (the workbench and the loot ask for it on every line).
local fitting = setmetatable({}, { __mode = "k" })
local function rollableFor(base)
  if type(base) ~= "table" then return {} end
  local list = fitting[base]
  if not list then
    list = {}
    for _, affix in ipairs(M.LIST) do
      if not affix.uniqueOnly and M.fits(affix, base) then list[#list + 1] = affix end
    end
    fitting[base] = list
  end
  return list
end

function M.eligible(base, itemLevel, kind, taken)
  local lv = level(itemLevel)
  local out = util.array({})
  for _, affix in ipairs(rollableFor(base)) do
    if affix.kind == kind and not M.isTaken(taken, affix) and affix.tiers[1].level <= lv then
      out[#out + 1] = affix
    end
  end
  return out
end

local function weightOf(affix)
  local w = affix.weight
  if type(w) ~= "number" then return M.DEFAULT_WEIGHT end
  if not util.finite(w) or w < 0 then return 0 end
  return w
end

function M.pick(list, random)
  if type(list) ~= "table" or list[1] == nil then return nil end
  local total = 0
  for _, affix in ipairs(list) do total = total + weightOf(affix) end
  -- Nothing to draw from: a roll of uniform(1, 0) would answer 1 and pick a weight-0 entry.
  if total <= 0 then return nil end
  local roll = random.uniform(1, total)
  for _, affix in ipairs(list) do
    roll = roll - weightOf(affix)
    if roll <= 0 then return affix end
  end
  return list[#list]
end

function M.bestTier(affix, itemLevel)
  local lv = level(itemLevel)
  local best = 1
  for i, tier in ipairs(affix.tiers) do
    if tier.level <= lv then best = i end
  end
  return best
end

-- A line's own text comes from outside: accept one %d, an optional later %s and
-- literal %%, nothing else (a width or a second %s could raise or blow up).
local function safeTemplate(text)
  if type(text) ~= "string" then return false end
  local digits, strings = 0, 0
  local i = 1
  while true do
    local at = text:find("%", i, true)
    if not at then break end
    local c = text:sub(at + 1, at + 1)
    if c == "%" then
      i = at + 2
    elseif c == "d" then
      if digits > 0 or strings > 0 then return false end
      digits = digits + 1
      i = at + 2
    elseif c == "s" then
      if digits == 0 or strings > 0 then return false end
      strings = strings + 1
      i = at + 2
    else
      return false
    end
  end
  return digits == 1
end

function M.describe(mod)
  if type(mod) ~= "table" then mod = {} end
  local affix = type(mod.id) == "string" and rawget(M.BY_ID, mod.id) or nil
  local template
  if affix then
    template = affix.text
  elseif safeTemplate(mod.text) then
    template = mod.text
  else
    template = "%d"
  end
  local value = mod.value
  if not (util.finite(value) and value <= 1e6 and value >= -1e6) then value = 0 end
  if value < 0 and template:sub(1, 1) == "+" then template = "-" .. template:sub(2) end
  local amount = math.tointeger(math.floor(math.abs(value) + 0.5))
  local skill = mod.skill
  if type(skill) ~= "string" then
    local stat = mod.stat
    skill = (type(stat) == "string" and stat:sub(1, 6) == "skill:") and stat:sub(7) or ""
  end
  local skillName = rawget(M.SKILL_NAMES, skill) or skill
  return (string.format(template, amount, skillName))
end

return M
