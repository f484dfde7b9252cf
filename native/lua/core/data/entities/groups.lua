-- core/data/entities/groups.lua: entity categories and each key's default category by its name.
local util = require("core.util")
local patterns = require("core.data.entities.patterns")
local labels = require("core.data.entities.labels")
local elements = require("core.map.elements")

local M = {}

local has, any, token = patterns.has, patterns.any, patterns.token

local function group(id, label) return { id = id, label = label } end

M.GROUPS = {
  ground = util.array({
    group("grass", "Grama"), group("path", "Caminho de grama"), group("dirt", "Terra e areia"),
    group("cobble", "Calçamento"), group("tile", "Ladrilho e pedra"), group("wood", "Madeira"),
    group("carpet", "Tapete"), group("cave", "Caverna e musgo"), group("mud", "Lama"),
    group("snow", "Neve e gelo"), group("water", "Água"), group("lava", "Lava"),
    group("roof", "Telhado"), group("vertical", "Escadas, buracos e cordas"),
    group("other", "Outras peças"),
  }),
  item = util.array({
    group("nature", "Natureza"), group("furniture", "Móveis"), group("door", "Portas e portões"),
    group("structure", "Construção"), group("deco", "Decoração"), group("effects", "Efeitos"),
    group("stairs", "Escadas"), group("holes", "Buracos"), group("edges", "Bordas"),
    group("teleport", "Teleportes"), group("city", "Cidade"), group("item", "Itens"),
  }),
  creature = util.array({ group("monster", "Monstros") }),
}

local function ids(list)
  local out = util.array({})
  for i, g in ipairs(list) do out[i] = g.id end
  return out
end

M.GROUND_GROUPS = ids(M.GROUPS.ground)
M.ITEM_GROUPS = ids(M.GROUPS.item)

M.WALL_GROUP_LABEL = {
  brush = "Brushes (auto)", vertical = "Escadas, buracos e cordas", roof = "Telhado",
  door = "Portas e portões", stone = "Pedra", cave = "Caverna", crypt = "Cripta",
  sewer = "Esgoto", other = "Outras peças",
}
M.WALL_SHAPES = util.array({ "horizontal", "vertical" })

local WORDS = {
  vertical = { "stair", "hole", "pit", "trapdoor", "ladder", "ramp", "rope", "cord", "shaft", "well",
    "climb", "descend", "ascend", "drain", "grate", "grating", "gutter" },
  roof = { "roof", "ceil", "awning", "shingle", "eave", "gable", "parapet" },
  door = { "door", "gate", "portcullis" },
  stair = { "stair", "step" },
  effects = { "effect", "spark", "magic", "smoke", "explosion", "flash", "glow", "portal",
    "teleport", "spell", "shadow", "blood", "dust", "splash" },
  interface = { "interface", "cursor", "button", "panel", "dialog", "window", "font", "glyph",
    "textbox", "text-box", "text_box", "menu" },
  portrait = { "portrait", "avatar", "bust" },
  nature = { "bush", "tree", "shrub", "grass", "flower", "mushroom", "moss", "plant", "cactus",
    "reed", "lily", "vine", "fern", "log", "stump", "branch", "leaf", "leaves", "palm", "seaweed",
    "kelp", "coral", "bamboo", "berry", "wheat", "hay", "root", "roots", "cattail" },
  rocks = { "rock", "stone", "boulder", "stalag", "rubble", "debris", "pit", "gravel", "sand",
    "dirt", "cliff", "mountain", "crystal", "geode" },
  furniture = { "table", "chair", "bed", "shelf", "bookcase", "chest", "crate", "barrel", "urn",
    "cabinet", "throne", "bench", "dresser", "wardrobe", "drawer", "desk", "stool", "sofa",
    "couch", "box", "sack", "bucket", "basket", "mill", "oven", "loom", "cauldron", "anvil",
    "furnace", "trough", "counter", "fireplace", "cradle", "banner", "painting", "carpet", "rug" },
  structure = { "wall", "fence", "pillar", "column", "slab", "sign", "statue", "tomb", "grave",
    "arch", "roof", "house", "window", "bar", "bridge", "stair", "stairs", "steps", "platform",
    "podium", "gate", "tower", "railing", "balcony", "battlement", "doorway" },
  deco = { "web", "bones", "skull", "torch", "candle", "campfire", "fire", "flag", "book",
    "scroll", "shield", "sword", "armor", "gold", "coin", "gem", "heart", "potion", "key", "ring",
    "amulet", "food", "meat", "bread", "apple", "banana" },
}
M.WORDS = WORDS

-- ASCII lower case: the keys are ASCII names.
local function lower(v)
  if type(v) ~= "string" then return "" end
  return (v:gsub("[A-Z]", function(c) return string.char(c:byte() + 32) end))
end

local function isEdge(s) return token(s, "edge") or has(s, "pitedge") end
local function isTeleport(s) return has(s, "teleport") or patterns.endsJoined(s, "magic", "b") end
local function isEffect(s) return token(s, "fx") or any(s, WORDS.effects) end
local function isInterface(s) return any(s, WORDS.interface) or token(s, "hud") or token(s, "ui") end
local function isPortrait(s) return any(s, WORDS.portrait) or token(s, "face") end

-- "pot" as a word of its own, not the start of "potion".
local function hasPot(s)
  local start = 1
  while true do
    local i = s:find("pot", start, true)
    if not i then return false end
    if s:sub(i + 3, i + 5) ~= "ion" then return true end
    start = i + 1
  end
end

local function isFurniture(s) return any(s, WORDS.furniture) or hasPot(s) end

local function words(name) return function(s) return any(s, WORDS[name]) end end

M.ITEM_RULES = {
  { test = isTeleport, group = "teleport" },
  { test = isEdge, group = "edges" },
  { test = words("stair"), group = "stairs" },
  { test = words("vertical"), group = "holes" },
  { test = isEffect, group = "effects" },
  { test = isInterface, group = "interface" },
  { test = isPortrait, group = "portrait" },
  { test = function(s) return any(s, { "door", "gate", "trapdoor" }) end, group = "door" },
  { test = words("nature"), group = "nature" },
  { test = words("rocks"), group = "nature" },
  { test = isFurniture, group = "furniture" },
  { test = words("structure"), group = "structure" },
  { test = words("deco"), group = "deco" },
}

function M.wallPieceMaterial(key)
  if type(key) ~= "string" or key:sub(1, 10) ~= "pack-wall-" then return "other" end
  local run = key:match("^[a-z]+", 11)
  if run == nil or run == "" then return "other" end
  return run
end

function M.isWallPieceKey(key)
  if type(key) ~= "string" or key:sub(1, 10) ~= "pack-wall-" then return false end
  return not any(lower(key), { "stair", "hole", "trapdoor", "edge" })
end

local GROUND_FAMILIES = {
  { words = WORDS.vertical, family = "vertical" },
  { words = { "grasspath", "grass-path", "grass_path", "grass path" }, family = "path" },
  { words = { "grass" }, family = "grass" },
  { words = { "cobble" }, family = "cobble" },
  { words = { "roof", "ceil", "awning", "shingle", "eave", "gable", "parapet", "wall" }, family = "roof" },
  { words = { "carpet", "rug" }, family = "carpet" },
  { words = { "wood", "plank", "parquet" }, family = "wood" },
  { words = { "mud", "swamp", "bog", "marsh" }, family = "mud" },
  { words = { "snow", "ice", "frost" }, family = "snow" },
  { words = { "lava", "magma", "ember" }, family = "lava" },
  { words = { "water", "sea", "flood", "river", "ocean" }, family = "water" },
  { words = { "mossy", "cave", "rock", "granite" }, family = "cave" },
  { words = { "dirt", "sand", "gravel", "soil", "clay" }, family = "dirt" },
  { words = { "tile", "slab", "stone", "marble", "brick", "floor" }, family = "tile" },
}

function M.groundFamily(key)
  local s = lower(key)
  for _, rule in ipairs(GROUND_FAMILIES) do
    if any(s, rule.words) then return rule.family end
  end
  return "other"
end

function M.defaultGroup(kind, key)
  if kind == "ground" then
    return M.groundFamily(elements.splitGroundKey(key).key)
  elseif kind == "wall" then
    if not M.isWallPieceKey(key) then return "brush" end
    local s = lower(key)
    if any(s, WORDS.vertical) then return "vertical" end
    if any(s, WORDS.roof) then return "roof" end
    if any(s, WORDS.door) then return "door" end
    if any(s, { "pool", "water" }) then return "vertical" end
    return M.wallPieceMaterial(key)
  elseif kind == "creature" then
    return "monster"
  elseif kind == "item" then
    if key == "city-temple" or key == "city-portal" then return "city" end
    local s = lower(key)
    for _, rule in ipairs(M.ITEM_RULES) do
      if rule.test(s) then return rule.group end
    end
    return "item"
  end
  return nil
end

local SPECIAL = { "vertical", "roof", "door" }

local function wallGroupLabel(id)
  return M.WALL_GROUP_LABEL[id] or labels.humanize(id)
end

function M.wallGroups()
  local present, materials, seen = {}, {}, {}
  for _, key in ipairs(util.keys(elements.ITEMS)) do
    if M.isWallPieceKey(key) then
      local g = M.defaultGroup("wall", key)
      present[g] = true
      local special = g == "vertical" or g == "roof" or g == "door"
      if not special and not seen[g] then
        seen[g] = true
        materials[#materials + 1] = g
      end
    end
  end
  local out = util.array({ group("brush", wallGroupLabel("brush")) })
  for _, id in ipairs(SPECIAL) do
    if present[id] then out[#out + 1] = group(id, wallGroupLabel(id)) end
  end
  for _, id in ipairs(materials) do out[#out + 1] = group(id, wallGroupLabel(id)) end
  return out
end

function M.groupsOfType(kind)
  if kind == "wall" then return M.wallGroups() end
  local list = M.GROUPS[kind]
  if list then return util.copy(list) end
  return util.array({ group(kind, kind) })
end

return M
