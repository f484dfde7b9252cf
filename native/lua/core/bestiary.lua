-- core/bestiary.lua: kills per character and species, five knowledge tiers with their
-- permanent bonuses and one-time rewards, and the bestiary sheets.
local util = require("core.util")
local monsters = require("core.monsters")

local M = {}

M.BESTIARY_RATE = 1
M.TIER_NAMES = util.array({ "Avistado", "Conhecido", "Estudado", "Dominado", "Lenda" })
M.TIER_SEEN, M.TIER_KNOWN, M.TIER_STUDIED, M.TIER_MASTERED, M.TIER_LEGEND = 1, 2, 3, 4, 5
M.MAX_TIER = 5
M.BASE_KILLS = util.array({ 1, 10, 30, 100 })
M.LEGEND_STEP = 500
M.REFERENCE_XP, M.DIFFICULTY_EXPONENT, M.MIN_SCALE = 5, 0.75, 0.04
M.DOMINATED_DAMAGE_PCT = 10
M.DOMINATED_XP_PCT, M.XP_PCT_MAX = 0.5, 25
M.LEGEND_DROP_PCT, M.LEGEND_DROP_PCT_MAX = 2, 20
M.REWARD_GOLD_SCALE_MAX = 10
M.MAX_SEEN_DROPS, M.MAX_SPECIES, M.MAX_KILLS = 64, 256, 1000000000000

M.TIER_TEXT = util.array({
  "Avistado! Nome e vida registrados.",
  "Conhecido! Resistências, ataques e vozes registrados.",
  "Estudado! Tabela de loot revelada.",
  "Dominado! Bônus permanentes liberados.",
})

M.ORB_POOLS = {
  common = util.array({ "orb_despertar", "orb_precisao", "orb_lapidacao", "orb_renovacao" }),
  rare = util.array({ "orb_ascensao", "orb_caos", "orb_preservacao", "orb_calamidade" }),
}

M.REWARDS = util.array({
  { gold = 10 },
  { gold = 40 },
  { gold = 120, orbPool = "common" },
  { gold = 300, orbPool = "common", orbCount = 2, titleSlot = 1 },
  { gold = 1000, orbPool = "rare", titleSlot = 2 },
})

M.TITLES = {
  rat = { "Caça-Ratos", "Terror dos Ratos" },
  spider = { "Caça-Aranhas", "Senhor das Teias" },
  bat = { "Caça-Morcegos", "Rei da Noite" },
  wolf = { "Caçador de Lobos", "Lobo Alfa" },
  goblin = { "Caça-Goblins", "Flagelo dos Goblins" },
  skeleton = { "Quebra-Ossos", "Mestre dos Mortos" },
  giant_spider = { "Caça-Aranhas Gigantes", "Pesadelo das Teias" },
  rat_king = { "Regicida", "Lenda do Trono" },
}

local function clamp(v, lo, hi) return math.max(lo, math.min(hi, v)) end

local function wholeIn(v, lo, hi)
  if not util.finite(v) then return 0 end
  return clamp(math.floor(v), lo, hi)
end

local function rate()
  local r = M.BESTIARY_RATE
  if util.finite(r) and r > 0 then return r end
  return 1
end

local function statsOf(species)
  if type(species) == "string" then
    local s = rawget(monsters.STATS, species)
    if s then return s end
  end
  return monsters.stats(species)
end

function M.label(species)
  local lookup = require("core.data.entities.lookup")
  local text = lookup.labelOf("creature", species)
  if type(text) == "string" and text ~= "" then return text end
  local key = tostring(species)
  return key:sub(1, 1):upper() .. key:sub(2)
end

function M.known(species)
  return type(species) == "string" and rawget(monsters.STATS, species) ~= nil
end

function M.scale(species)
  local xp = statsOf(species).experience
  return clamp((M.REFERENCE_XP / math.max(1, xp)) ^ M.DIFFICULTY_EXPONENT, M.MIN_SCALE, 1)
end

-- Kills for tiers 1..4, and the kills per legend mark beyond tier 4.
function M.thresholds(species)
  local s, r = M.scale(species), rate()
  local t = util.array({ 1 })
  for i = 2, 4 do
    t[i] = math.max(t[i - 1] + 1, math.ceil(M.BASE_KILLS[i] * s / r - 1e-9))
  end
  return t, math.max(1, math.ceil(M.LEGEND_STEP * s / r - 1e-9))
end

function M.progress(species, kills)
  kills = wholeIn(kills, 0, M.MAX_KILLS)
  local t, step = M.thresholds(species)
  local tier = 0
  for i = 1, 4 do
    if kills >= t[i] then tier = i end
  end
  local legend = 0
  if tier == 4 then
    legend = (kills - t[4]) // step
    if legend >= 1 then tier = 5 end
  end
  local nextAt
  if tier < 4 then nextAt = t[tier + 1] else nextAt = t[4] + (legend + 1) * step end
  return tier, legend, nextAt
end

-- Saved data: names that can reach the view must be clean text.
local function validKey(key)
  return type(key) == "string" and #key >= 1 and #key <= 32 and utf8.len(key) ~= nil
    and not key:find("[%z\1-\31\127]") and not key:find("\194[\128-\159]")
end

local function isBase(id)
  if type(id) ~= "string" then return false end
  return rawget(require("core.items").BASES, id) ~= nil
end

local function newEntry()
  return { kills = 0, claimed = 0, seen = util.array({}), seenSet = {}, remainder = 0 }
end

local function addSeen(entry, base)
  if #entry.seen >= M.MAX_SEEN_DROPS or entry.seenSet[base] or not isBase(base) then return false end
  entry.seen[#entry.seen + 1] = base
  entry.seenSet[base] = true
  return true
end

function M.new(saved)
  local state = { entries = {} }
  if type(saved) ~= "table" then return state end
  local keys = {}
  for k in pairs(saved) do
    if validKey(k) then keys[#keys + 1] = k end
  end
  table.sort(keys)
  local accepted = 0
  for _, species in ipairs(keys) do
    if accepted >= M.MAX_SPECIES then break end
    local data = saved[species]
    if type(data) == "table" then
      local entry = newEntry()
      entry.kills = wholeIn(data.kills, 0, M.MAX_KILLS)
      entry.claimed = wholeIn(data.claimed, 0, 31)
      if type(data.seenDrops) == "table" then
        for _, base in ipairs(data.seenDrops) do
          if #entry.seen >= M.MAX_SEEN_DROPS then break end
          addSeen(entry, base)
        end
      end
      if entry.kills > 0 or #entry.seen > 0 then
        state.entries[species] = entry
        accepted = accepted + 1
      end
    end
  end
  return state
end

local function entryOf(state, species)
  if type(species) ~= "string" then return nil end
  return state.entries[species]
end

function M.kills(state, species)
  local e = entryOf(state, species)
  return e and e.kills or 0
end

function M.tierOf(state, species)
  return (M.progress(species, M.kills(state, species)))
end

function M.save(state)
  local out = util.object({})
  for species, e in pairs(state.entries) do
    out[species] = { kills = e.kills, claimed = e.claimed, seenDrops = util.copy(e.seen) }
  end
  return out
end

function M.record(state, species, drops)
  if not M.known(species) then return nil end
  local e = state.entries[species]
  if not e then
    e = newEntry()
    state.entries[species] = e
  end
  local from, fromLegend = M.progress(species, e.kills)
  e.kills = math.min(M.MAX_KILLS, e.kills + 1)
  if type(drops) == "table" then
    for _, d in ipairs(drops) do
      local base = type(d) == "table" and d.base or d
      addSeen(e, base)
    end
  end
  local tier, legend = M.progress(species, e.kills)
  if tier > from or legend > fromLegend then
    return { species = species, from = from, tier = tier, fromLegend = fromLegend, legend = legend, kills = e.kills }
  end
  return nil
end

local function legendOf(species, e)
  local _, legend = M.progress(species, e.kills)
  return legend
end

function M.dominatedCount(state)
  local n = 0
  for species, e in pairs(state.entries) do
    if M.progress(species, e.kills) >= M.TIER_MASTERED then n = n + 1 end
  end
  return n
end

function M.legendMarks(state)
  local n = 0
  for species, e in pairs(state.entries) do n = n + legendOf(species, e) end
  return n
end

function M.xpPct(state)
  return math.min(M.XP_PCT_MAX, M.dominatedCount(state) * M.DOMINATED_XP_PCT)
end

function M.damagePct(state, species)
  if M.tierOf(state, species) >= M.TIER_MASTERED then return M.DOMINATED_DAMAGE_PCT end
  return 0
end

function M.dropPct(state, species)
  local e = entryOf(state, species)
  if not e then return 0 end
  return math.min(M.LEGEND_DROP_PCT_MAX, legendOf(species, e) * M.LEGEND_DROP_PCT)
end

-- The fraction a boost leaves over is carried, so +10% counts on small hits too.
function M.boostDamage(state, species, damage)
  local pct = M.damagePct(state, species)
  if pct <= 0 or not util.finite(damage) or damage <= 0 then return damage end
  local e = state.entries[species]
  local total = damage * (1 + pct / 100) + e.remainder
  local dealt = math.floor(total + 1e-9)
  e.remainder = clamp(total - dealt, 0, 1 - 1e-12)
  return dealt
end

function M.view(state)
  local out = util.object({})
  for species, e in pairs(state.entries) do
    if e.kills > 0 then
      local tier, legend, nextAt = M.progress(species, e.kills)
      out[species] = { kills = e.kills, tier = tier, legend = legend, next = nextAt }
    end
  end
  return out
end

function M.bonusView(state)
  return {
    xp = M.xpPct(state), xpMax = M.XP_PCT_MAX, dominated = M.dominatedCount(state),
    legendMarks = M.legendMarks(state), damagePctPerSpecies = M.DOMINATED_DAMAGE_PCT,
    dropPctPerMark = M.LEGEND_DROP_PCT, dropPctMax = M.LEGEND_DROP_PCT_MAX,
  }
end

function M.rewardGold(species, tier)
  local r = M.REWARDS[tier]
  if not r then return 0 end
  local factor = clamp(math.floor(statsOf(species).experience / 5), 1, M.REWARD_GOLD_SCALE_MAX)
  return r.gold * factor
end

function M.titleFor(species, tier)
  local r = M.REWARDS[tier]
  if not r or not r.titleSlot then return nil end
  local own = type(species) == "string" and M.TITLES[species]
  if own then return own[r.titleSlot] end
  if r.titleSlot == 1 then return "Caçador de " .. M.label(species) end
  return "Lenda de " .. M.label(species)
end

local function byteSum(text)
  local n = 0
  for i = 1, #text do n = n + text:byte(i) end
  return n
end

function M.reward(species, tier)
  local r = M.REWARDS[tier]
  if not r then return nil end
  local out = { tier = tier, gold = M.rewardGold(species, tier) }
  local parts = { string.format("%d moedas de ouro", out.gold) }
  if r.orbPool then
    local pool = M.ORB_POOLS[r.orbPool]
    out.orb = pool[(tier + byteSum(tostring(species))) % #pool + 1]
    out.orbCount = r.orbCount or 1
    local base = require("core.items").BASES[out.orb]
    parts[#parts + 1] = string.format("%d %s", out.orbCount, base and base.name or out.orb)
  end
  out.title = M.titleFor(species, tier)
  if out.title then parts[#parts + 1] = "título \"" .. out.title .. "\"" end
  out.text = table.concat(parts, ", ")
  return out
end

function M.claim(state, species)
  local out = util.array({})
  local e = entryOf(state, species)
  if not e then return out end
  local tier = math.min(M.MAX_TIER, (M.progress(species, e.kills)))
  for t = 1, tier do
    local bit = 1 << (t - 1)
    if e.claimed & bit == 0 then
      e.claimed = e.claimed | bit
      out[#out + 1] = M.reward(species, t)
    end
  end
  return out
end

function M.titles(state)
  local out = util.array({})
  local species = {}
  for k in pairs(state.entries) do species[#species + 1] = k end
  table.sort(species)
  for _, s in ipairs(species) do
    local claimed = state.entries[s].claimed
    for t = 1, M.MAX_TIER do
      if claimed & (1 << (t - 1)) ~= 0 then
        local title = M.titleFor(s, t)
        if title then out[#out + 1] = title end
      end
    end
  end
  return out
end

-- Loot preview ------------------------------------------------------------------------

local function percent(p)
  return math.floor(clamp(p, 0, 1) * 10000 + 0.5) / 100
end

local function atLeastOnce(p, n)
  return 1 - (1 - clamp(p, 0, 1)) ^ n
end

local function positive(v, default)
  if util.finite(v) and v > 0 then return v end
  return default
end

-- Roll counts as the loot factory reads them.
local function rolls(n)
  if util.finite(n) and n >= 0 then return math.floor(n) end
  return 1
end

-- The rows of one pass; chance(p) is the factory's boosted chance at one bonus.
local function lootRows(species, chance)
  local loot, orbs, items = require("core.loot"), require("core.orbs"), require("core.items")
  local uniques = require("core.uniques")
  local tableOf = (type(species) == "string" and rawget(loot.TABLES, species)) or loot.DEFAULT_TABLE
  local itemLevel = statsOf(species).tier.max
  local rows = {}

  local gold = tableOf.gold
  if gold and positive(gold.chance, 0) > 0 then
    rows[#rows + 1] = { base = "gold", name = items.BASES.gold.name, rarity = "normal",
      p = chance(gold.chance), countMin = gold.min, countMax = gold.max }
  end

  local totalWeight = 0
  for _, orb in ipairs(items.ORBS) do totalWeight = totalWeight + (orbs.WEIGHTS[orb.id] or 0) end
  if totalWeight > 0 and positive(tableOf.orb, 0) > 0 then
    local n = rolls(tableOf.orbs)
    for _, orb in ipairs(items.ORBS) do
      local base = "orb_" .. orb.id
      rows[#rows + 1] = { base = base, name = orb.name,
        rarity = loot.effectiveRarity({ base = base, rarity = "normal" }),
        p = atLeastOnce(chance(tableOf.orb) * (orbs.WEIGHTS[orb.id] or 0) / totalWeight, n) }
    end
  end

  local pool = {}
  for _, id in ipairs(items.EQUIPMENT_BASES) do
    local b = items.BASES[id]
    if b.level <= itemLevel then pool[#pool + 1] = b end
  end
  local eligible = uniques.eligible(itemLevel)
  if positive(tableOf.item, 0) > 0 and (#pool > 0 or #eligible > 0) then
    local w, r = loot.RARITY_WEIGHTS, tableOf.rarity or 1
    local uniqueP = 0
    local denominator = w.normal + (w.magic + w.rare + w.unique) * r
    if #eligible > 0 and denominator > 0 then uniqueP = w.unique * r / denominator end
    local n = rolls(tableOf.items)
    local p = chance(tableOf.item)
    if #pool > 0 then
      for _, b in ipairs(pool) do
        rows[#rows + 1] = { base = b.id, name = b.name, rarity = "normal",
          rarities = util.array({ "normal", "magic", "rare" }),
          p = atLeastOnce(p * (1 - uniqueP) / #pool, n) }
      end
    end
    for _, u in ipairs(eligible) do
      rows[#rows + 1] = { base = u.base, name = u.name, rarity = "unique", unique = u.id,
        p = atLeastOnce(p * uniqueP / #eligible, n) }
    end
  end
  return rows
end

function M.lootTable(species, state)
  local loot = require("core.loot")
  local dropRate = positive(loot.DROP_RATE, 0)
  local function chanceAt(pct)
    return function(p) return math.min(1, positive(p, 0) * dropRate * (1 + pct / 100)) end
  end
  local plain = lootRows(species, chanceAt(0))
  local boosted = lootRows(species, chanceAt(M.LEGEND_DROP_PCT_MAX))
  local e = state and entryOf(state, species)
  local out = util.array({})
  for i, row in ipairs(plain) do
    local chanceMin = percent(row.p)
    if chanceMin > 0 then
      local chanceMax = percent(boosted[i].p)
      out[#out + 1] = {
        base = row.base, name = row.name, rarity = row.rarity, chanceMin = chanceMin,
        chanceMax = chanceMax > chanceMin and chanceMax or nil,
        countMin = row.countMin, countMax = row.countMax, rarities = row.rarities, unique = row.unique,
        seen = e ~= nil and e.seenSet[row.base] == true,
      }
    end
  end
  return out
end

function M.sheet(state, species)
  if not M.known(species) then return nil, "unknown-species" end
  local e = entryOf(state, species)
  if not e or e.kills <= 0 then return nil, "unseen" end
  local s = monsters.STATS[species]
  local tier, legend, nextAt = M.progress(species, e.kills)
  local sheet = {
    species = species, name = M.label(species), sprite = species, tier = tier,
    tierName = M.TIER_NAMES[tier], kills = e.kills, legend = legend, nextAt = nextAt,
    hp = s.health, speed = s.speed,
  }
  if tier >= M.TIER_KNOWN then
    sheet.experience = s.experience
    sheet.resistances = { armor = s.armor, defense = s.defense }
    sheet.attacks = util.array({ { name = "melee", intervalMs = s.attackMs, max = s.maxDamage } })
    local voices = util.array({})
    local v = rawget(monsters.VOICES, species)
    for i, line in ipairs(v and v.lines or {}) do voices[i] = line.text end
    sheet.voices = voices
  end
  if tier >= M.TIER_STUDIED then
    sheet.loot = M.lootTable(species, state)
  else
    local loot, items = require("core.loot"), require("core.items")
    local seen = util.array({})
    for i, base in ipairs(e.seen) do
      seen[i] = { base = base, name = items.BASES[base].name,
        rarity = loot.effectiveRarity({ base = base, rarity = "normal" }) }
    end
    sheet.seenDrops = seen
  end
  local rewards = util.array({})
  for t = 1, M.MAX_TIER do
    local r = M.reward(species, t)
    rewards[t] = { tier = t, claimed = e.claimed & (1 << (t - 1)) ~= 0, text = r.text }
  end
  sheet.rewards = rewards
  sheet.bonuses = { damagePct = M.damagePct(state, species), dropPct = M.dropPct(state, species) }
  return sheet
end

return M
