-- view/item_gallery.lua: the item documentation data set: bases with their art, sample items of
-- each rarity with their tooltip lines, affixes with tiers, skills and the rule texts.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")
local loot = require("core.loot")
local orbs = require("core.orbs")
local inventory = require("core.inventory")
local progression = require("core.progression")
local itemview = require("view.ui.itemview")

local M = {}

M.SAMPLE_LEVEL = 10
M.SAMPLE_SEED = 20261016
M.ATLAS_SRC = "../src/design/assets/atlas.png"

M.CATEGORIES = util.array({
  { id = "weapon", name = "Armas" }, { id = "shield", name = "Escudos" }, { id = "armour", name = "Armaduras" },
  { id = "jewelry", name = "Joias" }, { id = "consumable", name = "Consumíveis" }, { id = "currency", name = "Moedas" },
})

local CATEGORY_NAMES = {}
for _, c in ipairs(M.CATEGORIES) do CATEGORY_NAMES[c.id] = c.name end

-- Orbs and tools are the consumables.
local function categoryOf(class)
  if class == "orb" or class == "tool" then return "consumable" end
  return class
end

local function fail(text)
  error(text, 0)
end

local function rectOf(catalog, sprite)
  local r = catalog.sprites[sprite]
  if type(r) ~= "table" then fail("Sprite ausente: " .. tostring(sprite)) end
  local size = catalog.spriteSize
  return { x = r.x, y = r.y, w = r.w ~= nil and r.w or size, h = r.h ~= nil and r.h or size }
end

local function variantsOf(catalog, sprite)
  local entry = type(catalog.items) == "table" and catalog.items[sprite] or nil
  if type(entry) == "table" and type(entry.sprites) == "table" then return util.array(util.copy(entry.sprites)) end
  return util.array({ sprite })
end

local function baseRows(catalog)
  local out = util.array({})
  for _, id in ipairs(util.keys(items.BASES)) do
    local b = items.BASES[id]
    out[#out + 1] = {
      id = id, name = b.name, category = categoryOf(b.class), class = b.class, slot = b.slot, level = b.level,
      sprite = { id = b.sprite, rect = rectOf(catalog, b.sprite) }, variants = variantsOf(catalog, b.sprite),
    }
  end
  return out
end

local function sample(id, item)
  return { id = id, base = item.base, rarity = item.rarity, lines = itemview.lines(item, nil), item = item }
end

local function sampleItems()
  local factory = loot.createFactory(progression.createRandom(M.SAMPLE_SEED))
  local out = util.array({})
  for _, id in ipairs(util.keys(items.BASES)) do
    local b = items.BASES[id]
    out[#out + 1] = sample(id .. ":normal", factory.create(id, M.SAMPLE_LEVEL, "normal", b.stack))
    if b.slot then
      out[#out + 1] = sample(id .. ":magic", factory.create(id, M.SAMPLE_LEVEL, "magic"))
      out[#out + 1] = sample(id .. ":rare", factory.create(id, M.SAMPLE_LEVEL, "rare"))
    end
  end
  for _, u in ipairs(uniques.LIST) do out[#out + 1] = sample("unique:" .. u.id, factory.unique(u.id, u.level)) end
  return out
end

-- An affix text for documentation: the value and the weapon skill as words, "%%" as "%".
local function docText(text)
  if type(text) ~= "string" then return "" end
  return (text:gsub("%%%%", "\1"):gsub("%%d", "{valor}"):gsub("%%s", "proficiência da arma"):gsub("\1", "%%"))
end

local function valueText(affix, value)
  return affixes.describe({ id = affix.id, stat = affix.stat, value = value })
end

local function slotLabel(slot)
  if slot == "ring" then return "Anel" end
  return rawget(items.SLOT_LABELS, slot) or slot
end

local function affixRows()
  local out = util.array({})
  for _, affix in ipairs(affixes.LIST) do
    local tiers = util.array({})
    for _, t in ipairs(affix.tiers) do
      local text = valueText(affix, t.min)
      if t.max ~= t.min then text = text .. " a " .. valueText(affix, t.max) end
      tiers[#tiers + 1] = { level = t.level, min = t.min, max = t.max, text = text }
    end
    local classes, slots, bases = util.array({}), util.array({}), util.array({})
    for _, class in ipairs(affix.classes or {}) do classes[#classes + 1] = CATEGORY_NAMES[class] or class end
    for _, slot in ipairs(affix.slots or {}) do slots[#slots + 1] = slotLabel(slot) end
    local firstLevel = affix.tiers[1].level
    for _, id in ipairs(items.EQUIPMENT_BASES) do
      local b = items.BASES[id]
      if util.includes(affixes.eligible(b, firstLevel, affix.kind, {}), affix) then bases[#bases + 1] = id end
    end
    out[#out + 1] = {
      id = affix.id, kind = affix.kind, stat = affix.stat, text = docText(affix.text), title = affix.title,
      ["local"] = util.includes(items.LOCAL_STATS, affix.stat), uniqueOnly = affix.uniqueOnly == true,
      classes = classes, slots = slots, tiers = tiers, bases = bases,
    }
  end
  return out
end

local SKILL_TEXTS = {
  fist = { "Luta sem arma.", "Sobe com cada golpe desarmado." },
  club = { "Clavas e maças.", "Sobe com cada golpe de clava." },
  sword = { "Espadas e adagas.", "Sobe com cada golpe de espada." },
  axe = { "Machados.", "Sobe com cada golpe de machado." },
  distance = { "Arcos e armas de arremesso.", "Ainda sem armas de distância no jogo." },
  shielding = { "Defesa com escudo.", "Sobe com cada bloqueio." },
}

local function skillRows()
  local out = util.array({})
  for _, name in ipairs(progression.SKILL_ORDER) do
    local s = progression.SKILLS[name]
    local texts = SKILL_TEXTS[name]
    out[#out + 1] = { id = name, name = affixes.SKILL_NAMES[name] or name, start = progression.START_SKILL,
      triesToNext = progression.triesForSkill(name, progression.START_SKILL + 1), multiplier = s.multiplier,
      status = name == "distance" and "planned" or "active", description = texts[1], detail = texts[2] }
  end
  out[#out + 1] = { id = "magic", name = "Nível mágico", start = progression.START_MAGIC_LEVEL, triesToNext = 0,
    multiplier = 0, status = "planned", description = "Magias e runas.", detail = "Ainda não evolui no jogo." }
  return out
end

local function ruleTexts()
  local w = loot.RARITY_WEIGHTS
  local total = w.normal + w.magic + w.rare + w.unique
  return util.array({
    { id = "identity", text = "Cada item tem um número único (uid), uma base e um nível de item." },
    { id = "rarity", text = string.format("Raridades: normal sem linhas, mágico com %d a %d, raro com %d a %d, único com linhas fixas.",
      1, 2, 3, 4) },
    { id = "weights", text = string.format("Pesos de raridade no saque: normal %d, mágico %d, raro %d, único %d (de %d).",
      w.normal, w.magic, w.rare, w.unique, total) },
    { id = "tiers", text = "Cada afixo tem seis tiers, liberados pelo nível do item; o valor é sorteado dentro do tier." },
    { id = "local", text = "Ataque, defesa e armadura são locais: somam na própria peça, não no personagem." },
    { id = "uniques", text = string.format("Há %d itens únicos, cada um com base, linhas e faixas fixas.", #uniques.LIST) },
    { id = "requirements", text = "Equipar exige o nível da base (ou o nível pedido pelo item)." },
    { id = "skills", text = string.format("Proficiências começam em %d e sobem com tentativas.", progression.START_SKILL) },
    { id = "combat", text = string.format("Um golpe a cada %d ms sem bônus de velocidade; %d cargas de bloqueio.",
      progression.ATTACK_SPEED_MS, progression.MAX_BLOCK_COUNT) },
    { id = "effects", text = string.format("Proteção dura %d tentativas; no máximo %d linhas protegidas.", orbs.PROTECT_USES,
      orbs.PROTECT_MAX) },
    { id = "stacks", text = string.format("Moedas e orbs empilham até %d; a bolsa tem %d abas de %d células.",
      items.STACK_MAX, inventory.MAX_TABS, inventory.TAB_SIZE) },
    { id = "planned", text = "Distância e nível mágico estão planejados e ainda não evoluem." },
  })
end

function M.build(catalog)
  if type(catalog) ~= "table" or type(catalog.sprites) ~= "table" or type(catalog.atlas) ~= "table" then
    fail("Atlas obrigatório para a galeria")
  end
  local rarities = util.array({})
  for _, id in ipairs(items.RARITY_ORDER) do
    local r = items.RARITIES[id]
    rarities[#rarities + 1] = { id = id, name = r.label, color = util.copy(r.color) }
  end
  return {
    version = 1, sampleLevel = M.SAMPLE_LEVEL, sampleSeed = M.SAMPLE_SEED,
    atlas = { src = M.ATLAS_SRC, width = catalog.atlas.width, height = catalog.atlas.height },
    rarities = rarities, categories = util.copy(M.CATEGORIES), bases = baseRows(catalog), items = sampleItems(),
    affixes = affixRows(), skills = skillRows(), rules = ruleTexts(),
  }
end

return M
