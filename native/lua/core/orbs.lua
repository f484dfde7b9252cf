-- core/orbs.lua: crafting orbs as world items: the weighted drop, tooltips and use.
local util = require("core.util")
local items = require("core.items")
local crafting = require("core.crafting")
local catalogs = require("core.crafting_catalog")

local M = {}

M.WEIGHTS = util.object({
  despertar = 100, precisao = 60, lapidacao = 60, renovacao = 50, ascensao = 40,
  caos = 40, vigor = 40, eco = 30, preservacao = 20, calamidade = 10,
})
util.setOrder(M.WEIGHTS, { "despertar", "precisao", "lapidacao", "renovacao", "ascensao", "caos", "vigor", "eco",
  "preservacao", "calamidade" })

M.PROTECT_USES = 5
M.PROTECT_MAX = 2
M.REINFORCE_SLOTS = 3
M.CALAMITY = util.object({ destroy = 5, weaken = 20, strengthen = 30, slot = 45 })
util.setOrder(M.CALAMITY, { "destroy", "weaken", "strengthen", "slot" })

M.COMMON_RESTRICTIONS = util.array({
  "Só em equipamento (arma, escudo, armadura, joia), na bolsa ou equipado.",
  "Não funciona em itens Únicos.",
  "Se não puder agir, a orb não é gasta.",
})

local LINE_ORBS = { precisao = true, preservacao = true, eco = true }

local function q(text) return "\"" .. text .. "\"" end

local function info(accepts, summary, result, restrictions, example)
  return { accepts = util.array(accepts), summary = summary, result = util.array(result),
    restrictions = util.array(restrictions), example = example }
end

M.INFO = util.object({
  despertar = info({ "normal", "magic" },
    "Abre ou completa os modificadores de um item Normal ou Mágico.",
    { "Normal: vira Mágico com 1 modificador sorteado.",
      "Mágico com menos de {magicTotal} modificadores: ganha 1 novo.",
      "Mágico completo ({magicTotal}): refaz todos os modificadores." },
    { "Linhas protegidas pela Orb da Preservação não são refeitas." },
    "Espada Normal vira Espada Mágica com " .. q("+8% de dano") .. "."),
  ascensao = info({ "magic", "rare" },
    "Eleva um item Mágico a Raro e acrescenta modificadores.",
    { "Mágico: vira Raro e ganha 1 modificador.",
      "Raro com menos de {rareTotal} modificadores: ganha 1 novo.",
      "Raro completo ({rareTotal}): refaz todos os modificadores." },
    { "Raro: no máximo {rarePrefix} prefixos e {rareSuffix} sufixos.", "Linhas protegidas não são refeitas." },
    "Adaga Mágica (2 linhas) vira Adaga Rara com 3 linhas."),
  renovacao = info({ "magic", "rare" },
    "Sorteia de novo todos os modificadores do item.",
    { "Cada linha é trocada por outra do mesmo tipo (prefixo ou sufixo).",
      "A raridade e o número de linhas não mudam." },
    { "Linhas protegidas ficam intactas.", "O item precisa ter ao menos 1 modificador." },
    "Elmo Raro com 4 linhas continua Raro com 4 linhas, todas novas."),
  precisao = info({ "magic", "rare" },
    "Refaz um único modificador, sem tocar nos outros.",
    { "Uma linha existente é sorteada e trocada por outra do mesmo tipo.",
      "As demais linhas e a raridade ficam como estão." },
    { "Você não escolhe a linha: ela é sorteada entre as existentes.",
      "Se a linha sorteada estiver protegida, a orb é gasta e a linha segue igual." },
    q("+12 de vida máxima") .. " pode virar " .. q("+6% de dano") .. "."),
  lapidacao = info({ "magic", "rare" },
    "Sorteia outro valor para um modificador, mantendo qual ele é.",
    { "Uma linha é sorteada e ganha novo valor dentro da faixa do mesmo nível (tier).",
      "O modificador e o nível dele não mudam; o valor pode piorar." },
    { "Itens antigos sem nível de modificador gravado não aceitam.", "Linha protegida absorve a tentativa." },
    q("+12 de vida máxima") .. " (faixa 11-20) vira " .. q("+17 de vida máxima") .. "."),
  preservacao = info({ "magic", "rare" },
    "Protege um modificador contra as próximas orbs que o refariam.",
    { "Uma linha é sorteada e fica protegida por {protectUses} usos que a alcançariam.",
      "Cada vez que uma orb tentaria alterá-la, a linha resiste e perde 1 carga." },
    { "No máximo {protectMax} linhas protegidas ao mesmo tempo.", "A proteção não impede Vigor nem Eco." },
    "Proteja " .. q("+20% de dano") .. " e use Renovação nas outras linhas."),
  caos = info({ "magic", "rare" },
    "Altera uma linha ao acaso: troca o modificador ou só o valor.",
    { "Uma linha é sorteada. Metade das vezes ela é trocada por outra do mesmo tipo.",
      "Na outra metade, só o valor é sorteado de novo (o modificador fica)." },
    { "Linha protegida absorve o impacto e não muda." },
    q("+7 de ataque") .. " pode virar " .. q("+5 de ataque") .. " ou " .. q("+9 de mana máxima") .. "."),
  vigor = info({ "normal", "magic", "rare" },
    "Reforça +1 uma propriedade base do item, gastando um slot.",
    { "Soma +1 a Ataque, Defesa ou Armadura da base (sorteada entre as que o item tem).",
      "Gasta 1 slot de reforço. Todo item começa com {slots}." },
    { "Joias não têm propriedade base e não aceitam.", "Sem slots de reforço, não funciona." },
    "Adaga com Ataque 8 passa a Ataque 9 e perde 1 slot de reforço."),
  eco = info({ "magic", "rare" },
    "Reforça +1 o valor de um modificador, gastando um slot.",
    { "Uma linha é sorteada e ganha +1 no valor.",
      "O reforço fica na posição da linha, mesmo se ela for refeita depois." },
    { "Gasta 1 slot de reforço (cada item tem {slots}).", "Sem slots, não funciona." },
    q("+12 de vida máxima") .. " vira " .. q("+13 de vida máxima") .. " e o item perde 1 slot."),
  calamidade = info({ "magic", "rare" },
    "Aposta arriscada no primeiro modificador do item. Pode destruí-lo.",
    { "{destroy}%: o item é destruído.", "{weaken}%: a primeira linha enfraquece em 1.",
      "{strengthen}%: a primeira linha é reforçada em +1.",
      "{slot}%: o item gasta 1 slot e recebe 2 (saldo de +1)." },
    { "Pede confirmação: o item pode ser perdido.", "Precisa de ao menos 1 modificador e 1 slot de reforço." },
    "Num Anel Raro, 5 em cada 100 usos o destroem."),
})
util.setOrder(M.INFO, { "despertar", "ascensao", "renovacao", "precisao", "lapidacao", "preservacao", "caos",
  "vigor", "eco", "calamidade" })

local NUMBERS = {
  magicTotal = 2, rareTotal = 4, rarePrefix = 2, rareSuffix = 2,
  protectUses = M.PROTECT_USES, protectMax = M.PROTECT_MAX, slots = M.REINFORCE_SLOTS,
  destroy = M.CALAMITY.destroy, weaken = M.CALAMITY.weaken, strengthen = M.CALAMITY.strengthen, slot = M.CALAMITY.slot,
}

local function fill(text)
  return (text:gsub("{(%w+)}", function(key)
    local v = NUMBERS[key]
    return v ~= nil and tostring(v) or "?"
  end))
end

local function fillAll(list)
  local out = util.array({})
  for i, text in ipairs(list) do out[i] = fill(text) end
  return out
end

-- An orb is named by its operation id; the base id ("orb_caos") is taken too.
local function orbId(orb)
  if type(orb) ~= "string" then return nil end
  if orb:sub(1, 4) == "orb_" then return orb:sub(5) end
  return orb
end

function M.roll(random)
  local roll = random.uniform(1, 450)
  for _, orb in ipairs(items.ORBS) do
    roll = roll - M.WEIGHTS[orb.id]
    if roll <= 0 then return "orb_" .. orb.id end
  end
  return "orb_" .. items.ORBS[#items.ORBS].id
end

function M.acceptsText(orb)
  local entry = rawget(M.INFO, orbId(orb) or "")
  if not entry then return "" end
  local labels = {}
  for i, rarity in ipairs(entry.accepts) do labels[i] = items.RARITIES[rarity].label end
  return table.concat(labels, ", ")
end

function M.description(orb)
  local id = orbId(orb) or ""
  local entry = rawget(M.INFO, id)
  if entry then return fill(entry.summary) end
  local def = rawget(catalogs.definitions, id)
  if def then return def.description end
  return ""
end

function M.detail(orb)
  local id = orbId(orb)
  local entry = id and rawget(M.INFO, id)
  if not entry then return nil end
  local restrictions = fillAll(entry.restrictions)
  for _, text in ipairs(M.COMMON_RESTRICTIONS) do restrictions[#restrictions + 1] = text end
  return {
    id = id, name = items.BASES["orb_" .. id].name, summary = fill(entry.summary),
    accepts = util.copy(entry.accepts), result = fillAll(entry.result), restrictions = restrictions,
    example = fill(entry.example),
  }
end

function M.apply(operation, item, random, line)
  local base = items.base(item)
  if not base or not base.slot then return { ok = false, reason = "not-equipment" } end
  local op = orbId(operation)
  local usable = type(random) == "table" and type(random.uniform) == "function"
  if line == nil and LINE_ORBS[op] and usable and type(item.mods) == "table" and item.mods[1] ~= nil then
    -- refuse before drawing the line; no refusal depends on which valid line it is
    local reason = crafting.check(item, op, { line = 1, confirm = true })
    if reason then return { ok = false, reason = reason } end
    line = random.uniform(1, #item.mods)
  end
  local result = crafting.apply(util.copy(item), op, { line = line, confirm = true }, random)
  if not result.ok then return { ok = false, reason = result.reason } end
  if result.destroyed then return { ok = true, destroyed = true, message = result.message } end
  local made = util.copy(result.item)
  made.uid = item.uid
  return { ok = true, item = made, message = result.message }
end

return M
