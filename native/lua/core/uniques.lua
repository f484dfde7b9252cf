-- core/uniques.lua: unique items with a fixed base, fixed ranged lines, build and flavour.
local util = require("core.util")

local M = {}

M.HARMFUL_WHEN_POSITIVE = util.object({ damageTakenPct = true })

-- id, name, base, level, build, lines (affix, min, max ...), flavor
local ROWS = {
  { "rat_king_fang", "Presa do Rei Rato", "dagger", 2, "Crítico: canhão de vidro",
    { "uCrit", 12, 16, "critDamage", 20, 30, "attack", 3, 4, "lifePct", -20, -15 }, "O rei caiu. A mordida ficou." },
  { "woven_web", "Teia Tecida", "leather_armor", 3, "Tanque lento: redução de dano",
    { "uSkin", -14, -10, "armor", 2, 3, "life", 12, 20, "speed", -14, -10 }, "Leve como seda, firme como aço." },
  { "pack_howl", "Uivo da Alcateia", "leather_boots", 4, "Corredor: fuga e perseguição",
    { "uHowl", 32, 40, "attackSpeed", 5, 8, "damageTaken", 6, 9, "regen", -1, -1 }, "Quem corre com lobos nunca caça sozinho." },
  { "goblin_greed", "Ganância Goblin", "silver_ring", 5, "Saqueador: ouro e itens",
    { "goldFind", 70, 90, "magicFind", 15, 22, "uReap", 3, 5, "damage", -16, -12 }, "Brilha mais que a vida de quem usa." },
  { "bone_crown", "Coroa de Ossos", "steel_helmet", 7, "Resistência: regeneração",
    { "regen", 4, 5, "lifePct", 8, 11, "armor", 2, 3, "attackSpeed", -14, -10, "damage", -12, -8 }, "Os mortos da ilha ainda obedecem a ela." },
  { "berserker_axe", "Machado do Furioso", "hand_axe", 8, "Berserker: dano alto, leva mais dano",
    { "damage", 32, 42, "skillAxe", 2, 3, "attack", 2, 3, "damageTaken", 10, 14 }, "Cada ferida sua é combustível." },
  { "wallbreaker_mace", "Quebra-Muralhas", "mace", 10, "Perfuração: inimigos blindados",
    { "ignoreDefense", 20, 26, "attack", 4, 6, "skillClub", 2, 3, "attackSpeed", -14, -10, "speed", -8, -5 }, "Nenhuma porta resistiu a ela por muito tempo." },
  { "sentinel_bulwark", "Baluarte do Sentinela", "steel_shield", 9, "Tanque: bloqueios e redução de dano",
    { "uWard", 2, 2, "blockRegen", 20, 30, "damageTaken", -10, -7, "defense", 5, 8, "attackSpeed", -16, -10 }, "Quem vigia não ataca; quem ataca não vigia." },
  { "thorn_greaves", "Grevas de Espinhos", "steel_legs", 12, "Espinhos: refletir dano",
    { "thorns", 30, 40, "armor", 3, 4, "lifePct", 5, 8, "speed", -14, -9 }, "Quem as persegue sangra primeiro." },
  { "leech_ring", "Anel do Sanguessuga", "gold_ring", 12, "Vampiro: cura ao causar dano",
    { "lifeSteal", 10, 13, "lifeOnHit", 2, 3, "regen", -1, -1, "damageTaken", 4, 6 }, "Sede que nenhum ferimento sacia." },
  { "duelist_gloves", "Luvas do Esgrimista", "steel_gloves", 16, "Velocidade de ataque: golpes rápidos",
    { "attackSpeed", 22, 28, "damage", 8, 12, "lifeOnHit", 1, 2, "lifePct", -10, -7, "regen", -1, -1 }, "Três estocadas antes do primeiro piscar." },
  { "scholar_amulet", "Amuleto do Erudito", "gold_amulet", 20, "Progressão: evolui mais rápido, frágil",
    { "expPct", 12, 16, "trainingPct", 14, 20, "lifePct", -12, -9, "damage", -10, -6 }, "Quem estuda demais esquece de se defender." },
  { "masters_edge", "Gume do Mestre", "sword", 30, "Mestre de espada: proficiência",
    { "skillSword", 10, 14, "attack", 8, 11, "damage", 20, 28, "lifePct", -18, -14 }, "Vinte anos de prática, uma única lição." },
  { "colossus_plate", "Couraça do Colosso", "steel_armor", 45, "Muralha: vida e armadura",
    { "lifePct", 26, 32, "armor", 9, 12, "damageTaken", -12, -9, "speed", -25, -18, "attackSpeed", -20, -14 }, "Pesada demais para fugir, forte demais para cair." },
}

M.LIST = util.array({})
M.BY_ID = util.object({})
local order = {}
for _, r in ipairs(ROWS) do
  local mods = util.array({})
  for i = 1, #r[6], 3 do
    mods[#mods + 1] = { affix = r[6][i], min = r[6][i + 1], max = r[6][i + 2] }
  end
  local u = { id = r[1], name = r[2], base = r[3], level = r[4], build = r[5], mods = mods, flavor = r[7] }
  M.LIST[#M.LIST + 1] = u
  M.BY_ID[u.id] = u
  order[#order + 1] = u.id
end
util.setOrder(M.BY_ID, order)

function M.eligible(itemLevel)
  local lv = util.finite(itemLevel) and itemLevel or 1
  local out = util.array({})
  for _, u in ipairs(M.LIST) do
    if u.level <= lv then out[#out + 1] = u end
  end
  return out
end

return M
