-- core/realm.lua: the authoritative realm of N players: creatures, corpses, loot, doors,
-- combat, deaths, rewards, the 34 player commands, chat, friends and parties.
local util = require("core.util")
local wholeAsInteger = util.wholeAsInteger
local document = require("core.map.codec.document")
local validation = require("core.map.validation")
local format = require("core.map.format")
local level = require("core.level")
local worldModule = require("core.map.world")
local elements = require("core.map.elements")
local citiesModule = require("core.map.cities")
local useModule = require("core.map.use")
local doors = require("core.map.doors")
local entities = require("core.data.entities.apply")
local coerce = require("core.data.entities.coerce")
local lookup = require("core.data.entities.lookup")
local creatures = require("core.creatures")
local geometry = require("core.creatures.geometry")
local movement = require("core.movement")
local autowalk = require("core.autowalk")
local floorChange = require("core.ai.path").isFloorChangeTile
local creatureAi = require("core.creature_ai")
local progression = require("core.progression")
local combat = require("core.combat")
local hitTexts = require("core.animated_text")
local corpsesModule = require("core.corpses")
local bloodModule = require("core.blood")
local hazards = require("core.hazards")
local visibility = require("core.visibility")
local look = require("core.look")
local items = require("core.items")
local inventory = require("core.inventory")
local loot = require("core.loot")
local orbs = require("core.orbs")
local affixes = require("core.affixes")
local monsters = require("core.monsters")
local monsterSpells = require("core.monster_spells")
local speech = require("core.monster_speech")
local bossModule = require("core.boss")
local playerSpells = require("core.player_spells")
local flasks = require("core.flasks")
local chat = require("core.chat")
local partyModule = require("core.party")
local bestiary = require("core.bestiary")
local position = require("core.position")

local M = {}

M.TICK_MS = 50
M.PASSAGE_LOCK_MS = 240
M.DEFAULT_RESPAWN_SECONDS = 30
M.DEATH_ITEM_LOSS = 0.10
M.VIEW_RANGE_X, M.VIEW_RANGE_Y = 11, 9
M.STARTER_ITEMS = util.array({})
M.PLAYER_PREFIX = "p:"
M.MAX_FRIENDS = 100
M.PVP_LOCK_MS = 15000
M.SKULL_MS = M.PVP_LOCK_MS
M.SPEECH_SEED_OFFSET = 104729
M.SPELL_SEED_OFFSET = 130363
M.ANNOUNCE_MAX_CHARS = 160
M.ANNOUNCE_MS, M.ANNOUNCE_MIN_MS, M.ANNOUNCE_MAX_MS = 10000, 3000, 30000

local ITEM_SEED_OFFSET = 7919
local COMBAT_TAG_MS = 10000
local PARTY_RANGE, PARTY_FLOORS, PARTY_ACTIVE_MS = 30, 1, 60000
local VIEW_Z = 2
local NEAR_RANGE = M.VIEW_RANGE_X + 2
local DEFAULT_NAME = "Aventureiro"
local NAME_MAX = 32
local MAX_SAVED_ITEMS = 10 + 8 * 40
local MAX_SAVED_FRIENDS = 1000
local MAX_TRIES = 2 ^ 31 - 1
local MAX_Z = 15
local YELL_MS = 30000
local SCRY_OBSERVED = "Você está sendo observado por uma magia!"
local NOT_YOURS = "Este saque pertence a outro aventureiro (por enquanto)."

local SKILL_LABELS = { fist = "Punho", club = "Clava", sword = "Espada", axe = "Machado",
  distance = "Distância", shielding = "Escudo" }

local PRIVATE = { "aiCooldownMs", "aiSeed", "seed", "blockMs", "blockCount", "radius", "respawnSeconds",
  "regenMs", "realmPlayer", "bonus", "damageBy" }
local VISUAL = { "id", "kind", "name", "x", "y", "z", "dir", "health", "maxHealth", "light", "cool" }

local CAST_TEXT = {
  level = "Seu nível ainda não permite esta magia.",
  mana = "Mana insuficiente.",
  cooldown = "Aguarde a recarga da magia.",
  target = "Selecione um alvo vivo.",
  ["target-name"] = "Informe um nome de jogador válido.",
  ["target-offline"] = "Este jogador não está online.",
  self = "Escolha outro jogador.",
  floor = "O alvo está em outro andar.",
  range = "O alvo está longe demais.",
  ["line-of-sight"] = "Uma parede bloqueia a magia.",
  pvp = "O PvP precisa estar ligado nos dois jogadores.",
  full = "O recurso já está cheio.",
  active = "Este frasco já está recuperando.",
  empty = "Frasco sem cargas.",
  dead = "Você está morto.",
}
local CAST_OTHER = "Não foi possível usar esta ação."

local CHAT_TEXT = {
  empty = "Mensagem vazia.",
  ["too-long"] = "Mensagem longa demais (máximo 255 caracteres).",
  control = "A mensagem tem caracteres inválidos.",
  ["bad-channel"] = "Canal desconhecido.",
  ["bad-mode"] = "Modo de fala desconhecido.",
  ["no-target"] = "Informe o destinatário.",
  ["too-many-items"] = "No máximo 3 itens por mensagem.",
  ["invalid-item"] = "Item inválido para linkar.",
  ["bad-marker"] = "A mensagem cita um item que não foi enviado.",
  self = "Você não pode mandar mensagem privada para si mesmo.",
}

local FRIEND_TEXT = {
  ["bad-name"] = "Nome inválido.",
  self = "Você não pode adicionar a si mesmo.",
  already = "Esse jogador já está na sua lista de amigos.",
  full = "Sua lista de amigos está cheia (100).",
  ["not-found"] = "Jogador não encontrado.",
  ["not-friend"] = "Esse jogador não está na sua lista de amigos.",
}
local FRIEND_OTHER = "Não foi possível alterar a lista de amigos."

local PARTY_TEXT = {
  leader = "Só o líder pode fazer isso.",
  member = "Esse jogador já está em um grupo.",
  ["not-online"] = "Esse jogador não está online.",
  expired = "O convite expirou ou não existe.",
  limit = "Limite de convites pendentes atingido.",
  range = "O jogador está longe demais.",
}
local PARTY_OTHER = "Não foi possível alterar o grupo."

local COMMAND_ORDER = { "select", "autoAttack", "cancelTarget", "attack", "useFlask", "cast", "respawn",
  "walkTo", "stopWalk", "setChase", "setPvp", "look", "use", "openCorpse", "closeCorpse", "lootTake",
  "lootAll", "bestiary", "moveItem", "equip", "unequip", "useItem", "useOrb", "dropItem", "chat",
  "friendAdd", "friendRemove", "partyInvite", "partyAccept", "partyDecline", "partyRevoke", "partyLeave",
  "partyPassLeadership", "partyShared" }
M.COMMANDS = {}
for _, name in ipairs(COMMAND_ORDER) do M.COMMANDS[name] = true end

local finite = util.finite
local floor, max, min, abs = math.floor, math.max, math.min, math.abs


-- A whole finite number as a Lua integer, else nil (7.0 is 7; 7.5, NaN, "7" are nil).
local function int(v)
  if type(v) ~= "number" or not finite(v) or v ~= floor(v) then return nil end
  return math.tointeger(v)
end

-- An outside number rounded down into lo..hi, else the default.
local function bounded(v, lo, hi, default)
  if type(v) ~= "number" or not finite(v) then return default end
  v = floor(v)
  if v < lo then v = lo elseif v > hi then v = hi end
  return math.tointeger(v) or v
end

local function lower(s)
  return (s:gsub("%u", string.lower))
end

local function trim(s)
  return (s:gsub("^%s+", ""):gsub("%s+$", ""))
end

-- A name from outside: trimmed, valid UTF-8, no control characters, 1..32 bytes.
local function cleanName(v)
  if type(v) ~= "string" or utf8.len(v) == nil then return nil end
  v = trim(v)
  if v == "" or #v > NAME_MAX or chat.hasControl(v) then return nil end
  return v
end

local function pos(e)
  return { x = e.x, y = e.y, z = e.z }
end

local function chebyshev(a, b)
  return max(abs(a.x - b.x), abs(a.y - b.y))
end

-- finite(health) and health > 0, written out: it runs for every creature several times a tick.
local function dead(e)
  local health = e.health
  return not (type(health) == "number" and health > 0 and health - health == 0)
end

local function alive(e)
  return type(e) == "table" and not dead(e)
end

local function validPosition(p)
  if type(p) ~= "table" then return nil end
  local x, y, z = int(p.x), int(p.y), int(p.z)
  if not x or not y or not z then return nil end
  return { x = x, y = y, z = z }
end

local function inArea(a, b)
  return abs(a.x - b.x) <= M.VIEW_RANGE_X and abs(a.y - b.y) <= M.VIEW_RANGE_Y and abs(a.z - b.z) <= VIEW_Z
end

local PRIVATE_KEY = {}
for _, k in ipairs(PRIVATE) do PRIVATE_KEY[k] = true end

-- util.copy of the record without its private fields, which are never copied.
local function publicCopy(e)
  if util.isArray(e) then
    local out = util.copy(e)
    for _, k in ipairs(PRIVATE) do out[k] = nil end
    return out
  end
  local out, seen = {}, nil
  for k, v in pairs(e) do
    if not PRIVATE_KEY[k] then
      if type(v) == "table" then
        seen = seen or { [e] = out }
        v = util.copy(v, seen)
      end
      if type(k) == "table" then
        seen = seen or { [e] = out }
        k = util.copy(k, seen)
      end
      out[k] = v
    end
  end
  local mt = getmetatable(e)
  if mt and mt.__json_object then util.object(out) end
  return out
end

local function visualCopy(e)
  local out = {}
  for _, k in ipairs(VISUAL) do out[k] = e[k] end
  return out
end

local function isStr(v)
  return type(v) == "string"
end

-- A stored item rebuilt from what a save may hold: plain values only, strings of valid
-- UTF-8, finite numbers, nested tables to a small depth and size.
local function cleanValue(v, depth)
  local t = type(v)
  if t == "string" then
    if utf8.len(v) == nil or #v > 4096 then return nil end
    return v
  end
  if t == "number" then
    if not finite(v) then return nil end
    return wholeAsInteger(v)
  end
  if t == "boolean" then return v end
  if t ~= "table" or depth > 4 then return nil end
  local out, n = {}, 0
  if util.isArray(v) or (#v > 0) then
    out = util.array({})
    for i = 1, min(#v, 64) do
      local c = cleanValue(v[i], depth + 1)
      if c ~= nil then out[#out + 1] = c end
    end
    return out
  end
  out = util.object({})
  for _, k in ipairs(util.keys(v)) do
    if type(k) == "string" and utf8.len(k) and #k <= 64 then
      local c = cleanValue(v[k], depth + 1)
      if c ~= nil then
        out[k] = c
        n = n + 1
        if n >= 64 then break end
      end
    end
  end
  return out
end

local function cleanItem(raw)
  local item = cleanValue(raw, 0)
  if type(item) ~= "table" then return nil end
  item.loc = nil
  if item.uid ~= nil and not util.safeInteger(item.uid) then item.uid = nil end
  local base = items.base(item)
  if base and items.isStackable(item) then item.count = bounded(item.count, 1, base.stack or items.STACK_MAX, 1) end
  return item
end

local function cleanSave(character)
  local c = type(character) == "table" and character or {}
  local out = {}
  out.name = cleanName(c.name) or DEFAULT_NAME
  out.experience = bounded(c.experience, 0, progression.expForLevel(progression.MAX_LEVEL), 0)
  if type(c.health) == "number" and finite(c.health) then out.health = bounded(c.health, -1e15, 1e15) end
  if type(c.mana) == "number" and finite(c.mana) then out.mana = bounded(c.mana, -1e15, 1e15) end
  out.magicLevel = bounded(c.magicLevel, 0, 1000, 0)
  out.tabs = bounded(c.tabs, 1, inventory.MAX_TABS, inventory.BASE_TABS)
  local skills = {}
  local saved = type(c.skills) == "table" and c.skills or {}
  for _, name in ipairs(progression.SKILL_ORDER) do
    local s = type(saved[name]) == "table" and saved[name] or {}
    skills[name] = { level = bounded(s.level, progression.START_SKILL, 1000, progression.START_SKILL),
      tries = bounded(s.tries, 0, MAX_TRIES, 0) }
  end
  out.skills = skills
  local p = type(c.position) == "table" and c.position or nil
  if p then
    local x, y, z = int(p.x), int(p.y), int(p.z)
    if x and y and z and z >= 0 and z <= MAX_Z then
      out.position = { x = x, y = y, z = z }
      local dir = int(p.dir)
      if dir and dir >= 0 and dir <= 7 then out.position.dir = dir end
    end
  end
  local list = {}
  if type(c.items) == "table" then
    for i = 1, min(#c.items, MAX_SAVED_ITEMS) do
      local e = c.items[i]
      if type(e) == "table" and (e.item == nil or type(e.item) == "table") then list[#list + 1] = e end
    end
  else
    for i, e in ipairs(M.STARTER_ITEMS) do list[i] = e end
  end
  out.items = list
  local friends = {}
  if type(c.friends) == "table" then
    for i = 1, min(#c.friends, MAX_SAVED_FRIENDS) do friends[#friends + 1] = c.friends[i] end
  end
  out.friends = friends
  out.bestiary = c.bestiary
  out.flasks = c.flasks
  out.home = c.home
  return out
end

local function friendSort(list)
  table.sort(list, function(a, b)
    local la, lb = lower(a), lower(b)
    if la ~= lb then return la < lb end
    return a < b
  end)
end

local function tileSignature(tile)
  local parts = { tostring(tile.ground), tostring(tile.open), tostring(tile.passage) }
  local stack = type(tile.items) == "table" and tile.items or {}
  for i = 1, #stack do
    local it = elements.asItem(stack[i])
    if type(it) == "table" then parts[#parts + 1] = tostring(it.id) .. ":" .. tostring(it.open) end
  end
  return table.concat(parts, "|")
end

local function isDynamic(tile)
  local g = tile.ground ~= nil and elements.GROUNDS[tile.ground] or nil
  if type(g) == "table" and (g.stepOpen or g.useOnly) then return true end
  local stack = type(tile.items) == "table" and tile.items or {}
  for i = 1, #stack do
    local it = stack[i]
    if elements.isDoor(it) then return true end
    local def = elements.itemDef(it)
    if type(def) == "table" and (def.stepOpen or def.useOnly) then return true end
  end
  return false
end

local function labelOf(kind)
  local label = lookup.labelOf("creature", kind)
  if type(label) ~= "string" or label == "" then return tostring(kind) end
  return label
end

local installCombat, installCommands, installStep

-- Provides ops: blocked, chatSystem, clearSelection, creatureById, dropSelectionsOf, emitNear,
--   emitTo, freeNear, heroOf, inCombat, log, partyState, partyView, place, playerAt, progressEmit,
--   refresh, resolve, savedItems, scryActive, scryView, targetId, targetOk, trackTiles,
--   validTarget.
-- Uses ops: boss, fields (from installCombat).
function M.create(options)
  if type(options) ~= "table" or type(options.map) ~= "table" then error("Mapa obrigatório", 0) end
  local map = document.normalizeMapDocument(options.map)
  validation.validateMap(map)
  entities.applyEntities(elements.truthy(options.entities) and options.entities or coerce.emptyEntities())
  local built = level.buildWorld(util.copy(map))
  local world, bounds, levelMap = built.world, built.level, built.map

  local spawns = util.array({})
  if type(levelMap.spawns) == "table" then
    for i, s in ipairs(levelMap.spawns) do spawns[i] = util.copy(s) end
  end
  local index = creatures.createCreatureIndex(spawns)
  local start = validPosition(levelMap.start) or { x = 0, y = 0, z = 7 }
  if type(levelMap.start) == "table" and int(levelMap.start.dir) then start.dir = int(levelMap.start.dir) end
  local cities = citiesModule.citiesOf(levelMap)
  -- What exportMap puts back beside the live world; the copy's floors are not kept (the world
  -- holds its own tiles).
  local header = { name = levelMap.name, start = levelMap.start, spawns = levelMap.spawns,
    quests = levelMap.quests, extensions = levelMap.extensions, meta = levelMap.meta }

  local seed = finite(options.seed) and options.seed or 1
  local S = {
    hits = hitTexts.createHitTexts(),
    random = progression.createRandom(seed),
    factory = loot.createFactory(progression.createRandom(seed + ITEM_SEED_OFFSET), options.firstUid),
    corpses = corpsesModule.create(),
    blood = bloodModule.create(),
    voices = speech.create(progression.createRandom(seed + M.SPEECH_SEED_OFFSET)),
    spellRandom = progression.createRandom(seed + M.SPELL_SEED_OFFSET),
    party = partyModule.create(),
    clock = 0, seq = 0,
    players = {}, order = {}, byName = {}, occupancy = {},
    homes = {}, respawnAt = {}, dynamic = {}, dynamicOrder = {}, tileRev = 0,
    creatureCount = 0,
  }
  for i, c in ipairs(index.list) do
    c.id = "creature-" .. i
    local stats = monsters.stats(c.kind)
    c.maxHealth, c.health = stats.health, stats.health
    c.blockCount, c.blockMs = 2, 0
    c.damageBy = {}
    S.homes[c.id] = { x = c.x, y = c.y, z = c.z }
  end
  S.creatureCount = #index.list

  local tiles = world.values()
  for i = 1, #tiles do
    local tile = tiles[i]
    if isDynamic(tile) then
      local key = worldModule.tileKey(tile.x, tile.y, tile.z)
      S.dynamic[key] = { x = tile.x, y = tile.y, z = tile.z, tile = tile, signature = tileSignature(tile) }
      S.dynamicOrder[#S.dynamicOrder + 1] = key
    end
  end

  local realm = { world = world, bounds = bounds, corpses = S.corpses, factory = S.factory, index = index }
  local ops = {}
  local handlers = {}
  local players, order = S.players, S.order

  ---------------------------------------------------------------- events
  local function event(kind, data)
    S.seq = S.seq + 1
    local e = util.copy(data or {})
    e.type, e.id, e.clockMs = kind, S.seq, S.clock
    return e
  end

  local function push(P, e)
    P.events[#P.events + 1] = e
  end

  function ops.emitTo(P, kind, data)
    push(P, event(kind, data))
  end

  function ops.emitNear(at, kind, data, exclude)
    local e = event(kind, data)
    for _, id in ipairs(order) do
      local P = players[id]
      if P ~= exclude then
        local x = P.entity
        if at == nil or (abs(x.z - at.z) <= VIEW_Z and chebyshev(x, at) <= NEAR_RANGE) then
          push(P, util.copy(e))
        end
      end
    end
  end

  function ops.log(P, category, text, extra)
    local data = util.assign({}, extra or {})
    data.category, data.text = category, text
    if data.tone == nil then data.tone = "normal" end
    ops.emitTo(P, "log", data)
  end

  function ops.chatSystem(P, text, reason)
    ops.emitTo(P, "chat", { channel = "system", mode = "system", source = "system", from = "", text = text,
      tone = "warn", reason = reason })
  end

  function ops.progressEmit(P)
    return function(kind, data)
      ops.emitTo(P, kind, data)
      if kind == "experience_gained" then
        ops.log(P, "xp", string.format("Você ganhou %d pontos de experiência.", data.amount),
          { amount = data.amount })
      elseif kind == "level_up" then
        ops.log(P, "level_up", string.format("Você avançou do nível %d para o nível %d!", data.from, data.level),
          { level = data.level, tone = "good", highlight = true })
      elseif kind == "skill_up" then
        ops.log(P, "skill_up", string.format("Você avançou para o nível %d de %s.", data.level,
          SKILL_LABELS[data.skill] or tostring(data.skill)), { skill = data.skill, level = data.level, tone = "good" })
      end
    end
  end

  ---------------------------------------------------------------- occupancy and targets
  function ops.playerAt(x, y, z)
    local P = S.occupancy[worldModule.tileKey(x, y, z)]
    if P and alive(P.entity) then return P end
    return nil
  end

  function ops.blocked(x, y, z)
    return index.atPos(x, y, z) ~= nil or ops.playerAt(x, y, z) ~= nil
  end

  function ops.place(P)
    local e = P.entity
    if P.key and S.occupancy[P.key] == P then S.occupancy[P.key] = nil end
    P.scry = nil
    P.key = worldModule.tileKey(e.x, e.y, e.z)
    if alive(e) then S.occupancy[P.key] = P end
    local city = citiesModule.cityAt(cities, e)
    local name = city and city.name or nil
    if name ~= P.city then
      if P.city ~= nil then ops.emitTo(P, "city_leave", { name = P.city }) end
      if name ~= nil then ops.emitTo(P, "city_enter", { name = name }) end
      P.city = name
    end
    for _, c in ipairs(cities) do
      local portal = c.portal
      if c.valid and portal and portal.x == e.x and portal.y == e.y and portal.z == e.z then
        if P.home ~= c.name then
          P.home = c.name
          ops.emitTo(P, "city_citizen", { name = c.name })
        end
        break
      end
    end
  end

  function ops.freeNear(p)
    for r = 0, 3 do
      for dy = -r, r do
        for dx = -r, r do
          if max(abs(dx), abs(dy)) == r then
            local x, y = p.x + dx, p.y + dy
            if world.isWalkable(x, y, p.z) and not ops.blocked(x, y, p.z) then
              return { x = x, y = y, z = p.z }
            end
          end
        end
      end
    end
    return { x = p.x, y = p.y, z = p.z }
  end

  function ops.creatureById(id)
    local list = index.list
    for i = 1, #list do
      if list[i].id == id then return list[i] end
    end
    return nil
  end

  -- The entity an id names and, for a player, its record.
  function ops.resolve(id)
    if type(id) ~= "string" then return nil end
    if id:sub(1, 2) == M.PLAYER_PREFIX then
      local T = players[id:sub(3)]
      if T then return T.entity, T end
      return nil
    end
    return ops.creatureById(id), nil
  end

  function ops.targetOk(P, e, T)
    if not alive(e) or e.z ~= P.entity.z then return false end
    if T then return T ~= P and P.entity.pvp == true and e.pvp == true end
    return true
  end

  function ops.validTarget(P, id)
    local e, T = ops.resolve(id)
    if e and ops.targetOk(P, e, T) then return e, T end
    return nil
  end

  function ops.targetId(e, T)
    if T then return M.PLAYER_PREFIX .. T.id end
    return e.id
  end

  function ops.refresh(P)
    local e = P.entity
    local health, mana = e.health, e.mana
    progression.applyEquipment(e, inventory.bonus(P.inventory))
    if finite(health) then e.health = wholeAsInteger(min(health, e.maxHealth)) end
    if finite(mana) then e.mana = wholeAsInteger(min(mana, e.maxMana)) end
  end

  function ops.clearSelection(P)
    P.selected, P.automatic = nil, false
  end

  function ops.dropSelectionsOf(id)
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O.selected == id then ops.clearSelection(O) end
    end
  end

  function ops.scryActive(P)
    local s = P.scry
    if not s then return false end
    local T = players[s.targetId]
    if S.clock < s.expiresAt and alive(P.entity) and T and alive(T.entity) then return true end
    P.scry = nil
    return false
  end

  function ops.inCombat(P)
    return S.clock < (P.combatUntil or 0)
  end

  function ops.trackTiles()
    for _, key in ipairs(S.dynamicOrder) do
      local d = S.dynamic[key]
      local tile = world.get(d.x, d.y, d.z) or d.tile
      local signature = tileSignature(tile)
      if signature ~= d.signature then
        d.signature, d.tile = signature, tile
        S.tileRev = S.tileRev + 1
        d.rev = S.tileRev
      end
    end
  end

  ---------------------------------------------------------------- join, leave, save
  function realm.join(id, character)
    if type(id) ~= "string" or id == "" then error("Id de jogador inválido", 0) end
    -- A rejoin under an id inherits neither another player's old target nor a field hit.
    ops.dropSelectionsOf(M.PLAYER_PREFIX .. id)
    ops.fields.forget(M.PLAYER_PREFIX .. id)
    local displaced
    if players[id] then displaced = realm.leave(id) end
    local c = cleanSave(character)
    local e = movement.createPlayer(start)
    progression.initPlayer(e, c)
    creatures.initializeCreatureVitals(e)
    if not (e.maxHealth >= 1) then e.maxHealth = 1 end
    e.id, e.name, e.realmPlayer, e.chase, e.pvp = "player", c.name, id, false, false
    local P = {
      id = id, name = c.name, entity = e, inventory = inventory.create({ tabs = c.tabs }),
      automatic = false, cooldown = 0, passageUntil = 0, intent = { dx = 0, dy = 0 },
      events = util.array({}), tileRev = 0, pvpLockUntil = 0, skullUntil = 0, chasePaused = false,
      limiter = chat.createLimiter(), yellUntil = 0, friends = { list = {}, set = {} },
      bestiary = bestiary.new(c.bestiary), flasks = flasks.new(c.flasks),
      spellCooldowns = {}, spellGroups = {}, combatUntil = 0,
    }
    if isStr(c.home) then
      local name = citiesModule.cityName(c.home)
      if name ~= "" then P.home = name end
    end
    local aside = {}
    for _, entry in ipairs(c.items) do
      local base = entry.base
      if base == nil and type(entry.item) == "table" then base = entry.item.base end
      if isStr(base) and rawget(items.BASES, base) then
        if entry.uid ~= nil then
          local item = cleanItem(entry.item or entry)
          if item then
            item.base = base
            -- a stored item keeps a uid of its own, so that its next save reloads as stored
            if item.uid == nil then
              item.uid = util.safeInteger(entry.uid) and wholeAsInteger(entry.uid) or S.factory.nextUid()
            end
            local loc = type(entry.loc) == "table" and cleanValue(entry.loc, 3) or nil
            if not (loc and inventory.validLocation(P.inventory, loc) and inventory.restore(P.inventory, item, loc)) then
              aside[#aside + 1] = item
            end
          end
        else
          aside[#aside + 1] = S.factory.create(base, 1, nil, entry.count)
        end
      end
    end
    for _, item in ipairs(aside) do inventory.keep(P.inventory, item) end
    ops.refresh(P)
    if c.health ~= nil then e.health = wholeAsInteger(max(1, min(c.health, e.maxHealth))) else e.health = e.maxHealth end
    if c.mana ~= nil then e.mana = wholeAsInteger(max(0, min(c.mana, e.maxMana))) else e.mana = e.maxMana end
    local at = c.position
    if not (at and world.isWalkable(at.x, at.y, at.z)) then at = nil end
    local spot = ops.freeNear(at or start)
    e.x, e.y, e.z = spot.x, spot.y, spot.z
    if at and at.dir then e.dir = at.dir end
    for _, raw in ipairs(c.friends) do
      local name = cleanName(raw)
      if name and not P.friends.set[lower(name)] and #P.friends.list < M.MAX_FRIENDS then
        P.friends.list[#P.friends.list + 1] = name
        P.friends.set[lower(name)] = true
      end
    end
    players[id] = P
    order[#order + 1] = id
    local lname = lower(P.name)
    if S.byName[lname] == nil then S.byName[lname] = id end
    ops.place(P)
    ops.emitNear(pos(e), "player_joined", { playerId = M.PLAYER_PREFIX .. id, name = P.name }, P)
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O ~= P and O.friends.set[lname] then
        ops.log(O, "friend", P.name .. " entrou no jogo.", { name = P.name, online = true })
      end
    end
    return realm.view(id), displaced
  end

  function realm.leave(id)
    local P = type(id) == "string" and players[id] or nil
    if not P then return nil end
    S.party.leave(id)
    for _, c in ipairs(index.list) do
      if type(c.damageBy) == "table" then c.damageBy[id] = nil end
    end
    ops.boss.clearPlayer(id)
    local saved = realm.save(id)
    if P.key and S.occupancy[P.key] == P then S.occupancy[P.key] = nil end
    players[id] = nil
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O and O.scry and O.scry.targetId == id then O.scry = nil end
    end
    for i = #order, 1, -1 do
      if order[i] == id then table.remove(order, i) end
    end
    local lname = lower(P.name)
    if S.byName[lname] == id then
      S.byName[lname] = nil
      for _, oid in ipairs(order) do
        if lower(players[oid].name) == lname then
          S.byName[lname] = oid
          break
        end
      end
    end
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O.friends.set[lname] then
        ops.log(O, "friend", P.name .. " saiu do jogo.", { name = P.name, online = false })
      end
    end
    ops.emitNear(pos(P.entity), "player_left", { playerId = M.PLAYER_PREFIX .. id })
    ops.fields.forget(M.PLAYER_PREFIX .. id)  -- the hazard memory leaves with the player
    return saved
  end

  function realm.has(id) return players[id] ~= nil end
  function realm.count() return #order end
  function realm.ids()
    local out = util.array({})
    for i, id in ipairs(order) do out[i] = id end
    return out
  end
  function realm.player(id) return players[id] end
  function realm.clock() return S.clock end
  function realm.describeWorld() return util.copy(world.values()) end
  function realm.exportMap()
    return format.mapFromWorld(world, { name = header.name, start = header.start, spawns = header.spawns,
      quests = header.quests, extensions = header.extensions, meta = header.meta })
  end

  function realm.announce(text, durationMs)
    if not isStr(text) then return 0 end
    text = trim(text)
    local n = utf8.len(text)
    if n == nil or text == "" or n > M.ANNOUNCE_MAX_CHARS or chat.hasControl(text) then return 0 end
    local duration = M.ANNOUNCE_MS
    if type(durationMs) == "number" and durationMs == durationMs then
      duration = wholeAsInteger(floor(max(M.ANNOUNCE_MIN_MS, min(M.ANNOUNCE_MAX_MS, durationMs))))
    end
    for _, id in ipairs(order) do
      local P = players[id]
      ops.emitTo(P, "announcement", { text = text, durationMs = duration })
      ops.emitTo(P, "chat", { channel = "system", mode = "system", source = "system", from = "", text = text,
        tone = "warn" })
    end
    return #order
  end

  function ops.savedItems(inv)
    local out = util.array({})
    local eq = inv.equipment or {}
    for _, slot in ipairs(items.SLOTS) do
      local item = eq[slot]
      if type(item) == "table" then
        out[#out + 1] = { uid = item.uid, loc = { equip = slot }, item = util.copy(item) }
      end
    end
    local tabs = inv.tabs or {}
    for t = 1, max(#tabs, inv.maxTabs or 0) do
      local slots = type(tabs[t]) == "table" and tabs[t].slots or nil
      if type(slots) == "table" then
        for s = 1, inventory.TAB_SIZE do
          local item = slots[tostring(s)]
          if type(item) == "table" then
            out[#out + 1] = { uid = item.uid, loc = { tab = t, slot = s }, item = util.copy(item) }
          end
        end
      end
    end
    return out
  end

  function realm.save(id)
    local P = players[id]
    if not P then error("Jogador fora do mundo", 0) end
    local e = P.entity
    local skills = {}
    for _, name in ipairs(progression.SKILL_ORDER) do
      local s = e.skills[name]
      skills[name] = { level = s.level, tries = s.tries }
    end
    util.setOrder(skills, progression.SKILL_ORDER)
    local out = {
      name = P.name, level = e.level, experience = e.experience, mana = e.mana,
      skills = skills, magicLevel = e.magicLevel, tabs = P.inventory.unlocked,
      items = ops.savedItems(P.inventory), bestiary = bestiary.save(P.bestiary), flasks = flasks.save(P.flasks),
      home = P.home,
    }
    if dead(e) then
      out.health = e.maxHealth
      out.position = { x = start.x, y = start.y, z = start.z }
    else
      out.health = e.health
      out.position = { x = e.x, y = e.y, z = e.z, dir = e.dir }
    end
    return out
  end

  function realm.setIntent(id, intent)
    local P = players[id]
    if not P then return false end
    if ops.scryActive(P) then
      P.intent = { dx = 0, dy = 0 }
      return false
    end
    if type(intent) ~= "table" then return false end
    local dx, dy = intent.dx, intent.dy
    if dx == nil then dx = 0 end
    if dy == nil then dy = 0 end
    dx, dy = int(dx), int(dy)
    if not dx or not dy or dx < -1 or dx > 1 or dy < -1 or dy > 1 then return false end
    P.intent = { dx = dx, dy = dy }
    return true
  end

  ---------------------------------------------------------------- view
  function ops.partyState(p)
    if not p then return { enabled = false, reason = "alone", roster = {}, reasons = {}, bonusPct = 0 } end
    local ids = {}
    for member in pairs(p.members) do ids[#ids + 1] = member end
    table.sort(ids)
    local highest = 0
    for _, id in ipairs(ids) do
      local P = players[id]
      if P and P.entity.level > highest then highest = P.entity.level end
    end
    local leader = players[p.leader]
    local reasons, roster, firstReason = {}, {}, nil
    local need = math.ceil(highest * 2 / 3)
    for _, id in ipairs(ids) do
      local P = players[id]
      local reason
      if #ids == 1 then
        reason = "alone"
      elseif not P then
        reason = "inactive"
      elseif dead(P.entity) then
        reason = "dead"
      elseif P.entity.level < need then
        reason = "level"
      elseif not leader or abs(P.entity.x - leader.entity.x) > PARTY_RANGE
        or abs(P.entity.y - leader.entity.y) > PARTY_RANGE or abs(P.entity.z - leader.entity.z) > PARTY_FLOORS then
        reason = "range"
      elseif P.lastPartyActivity == nil or S.clock - P.lastPartyActivity > PARTY_ACTIVE_MS then
        reason = "inactive"
      end
      reasons[id] = reason
      if reason == nil then roster[#roster + 1] = id elseif firstReason == nil then firstReason = reason end
    end
    local enabled = #ids >= 2 and firstReason == nil and p.requested == true
    local reason = firstReason
    if #ids < 2 then reason = "alone" end
    return { enabled = enabled, reason = reason, roster = roster, reasons = reasons, ids = ids,
      bonusPct = min(50, 10 * (#ids - 1)) }
  end

  function ops.partyView(P)
    local p = S.party.party(P.id)
    if not p then return nil end
    local st = ops.partyState(p)
    local members = util.array({})
    for _, id in ipairs(st.ids) do
      local T = players[id]
      if T then
        local e = T.entity
        members[#members + 1] = { id = M.PLAYER_PREFIX .. id, name = T.name, level = e.level, x = e.x, y = e.y,
          z = e.z, eligible = st.reasons[id] == nil, reason = st.reasons[id] }
      end
    end
    local out = { id = p.id, selfId = M.PLAYER_PREFIX .. P.id, leaderId = M.PLAYER_PREFIX .. p.leader,
      members = members, sharedRequested = p.requested == true, sharedEnabled = st.enabled,
      bonusPct = st.bonusPct, reason = st.reason }
    if p.leader == P.id then out.invites = S.party.invitedMembers(P.id, S.clock) end
    return out
  end

  function ops.heroOf(O, visual)
    local e = O.entity
    local out = { id = M.PLAYER_PREFIX .. O.id, kind = "hero", name = O.name, x = e.x, y = e.y, z = e.z,
      dir = e.dir, health = e.health, maxHealth = e.maxHealth }
    if visual then
      out.light, out.cool = e.light, e.cool
      return out
    end
    out.player, out.level = true, e.level
    if e.pvp then out.pvp = true end
    if S.clock < O.skullUntil then out.skull = true end
    return out
  end

  function ops.scryView(P)
    if not ops.scryActive(P) then return nil end
    local s = P.scry
    local T = players[s.targetId]
    local te = T.entity
    local list = util.array({})
    for _, c in ipairs(index.list) do
      if inArea(c, te) then list[#list + 1] = visualCopy(c) end
    end
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O ~= T and inArea(O.entity, te) then list[#list + 1] = ops.heroOf(O, true) end
    end
    local corpses, stains = util.array({}), util.array({})
    for _, c in ipairs(S.corpses.list) do
      if inArea(c, te) then corpses[#corpses + 1] = corpsesModule.summary(c, S.clock) end
    end
    for _, b in ipairs(S.blood.summaries(S.clock)) do
      if inArea(b, te) then stains[#stains + 1] = b end
    end
    return { targetId = M.PLAYER_PREFIX .. T.id, targetName = s.targetName, expiresAt = s.expiresAt, view = {
      player = { id = M.PLAYER_PREFIX .. T.id, kind = "hero", name = T.name, x = te.x, y = te.y, z = te.z,
        dir = te.dir, health = te.health, maxHealth = te.maxHealth },
      creatures = list, corpses = corpses, blood = stains, level = util.copy(bounds), clockMs = S.clock,
      visibility = visibility.floorVisibility(world, te, 0, bounds), events = util.array({}),
      hits = util.array({}) } }
  end

  function realm.view(id, options)
    local P = players[id]
    if not P then error("Jogador fora do mundo", 0) end
    local opts = type(options) == "table" and options or {}
    local ranged = elements.truthy(opts.range)
    local e = P.entity
    local me = publicCopy(e)
    if S.clock < P.skullUntil then me.skull = true end
    if not (finite(me.cool) and me.cool >= 0) then me.cool = 0 end
    local list = util.array({})
    for _, c in ipairs(index.list) do
      if not ranged or inArea(c, e) then list[#list + 1] = publicCopy(c) end
    end
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O ~= P and (not ranged or inArea(O.entity, e)) then list[#list + 1] = ops.heroOf(O) end
    end
    local corpses, stains = util.array({}), util.array({})
    for _, c in ipairs(S.corpses.list) do
      if not ranged or inArea(c, e) then corpses[#corpses + 1] = corpsesModule.summary(c, S.clock) end
    end
    for _, b in ipairs(S.blood.summaries(S.clock)) do
      if not ranged or inArea(b, e) then stains[#stains + 1] = b end
    end
    local events = P.events
    P.events = util.array({})
    local inv = util.copy(P.inventory)
    inv.gold = wholeAsInteger(inventory.countOf(P.inventory, "gold"))
    local open
    if P.openCorpseId then
      local c = S.corpses.byId(P.openCorpseId)
      if c and corpsesModule.inReach(e, c) then open = util.copy(c) end
    end
    local friends = util.array({})
    for i, name in ipairs(P.friends.list) do
      local oid = S.byName[lower(name)]
      local O = oid and players[oid]
      if O then
        friends[i] = { name = O.name, online = true, level = O.entity.level }
      else
        friends[i] = { name = name, online = false }
      end
    end
    local observed
    for _, oid in ipairs(order) do
      local O = players[oid]
      if O ~= P and O.scry and O.scry.targetId == P.id and ops.scryActive(O) then
        observed = observed or { count = 0, remainingMs = 0 }
        observed.count = observed.count + 1
        observed.remainingMs = max(observed.remainingMs, O.scry.expiresAt - S.clock)
      end
    end
    local out = {
      player = me, creatures = list, level = util.copy(bounds), clockMs = S.clock,
      visibility = visibility.floorVisibility(world, e, 0, bounds), hits = util.copy(S.hits.hits),
      events = events, lastAttack = util.copy(P.lastAttack), targetId = P.selected, autoAttack = P.automatic,
      health = e.health, walkTarget = P.autoWalk and util.copy(P.autoWalk.target) or nil,
      partyInvites = S.party.invitesFor(P.id, S.clock), party = ops.partyView(P), inventory = inv,
      corpses = corpses, blood = stains, openCorpse = open,
      stats = { attack = progression.playerMaxDamage(e), defense = progression.playerDefense(e),
        armor = progression.playerArmor(e), attackMs = progression.attackIntervalMs(e),
        bonus = util.copy(e.bonus) },
      name = P.name, friends = friends, bestiary = bestiary.view(P.bestiary),
      bestiaryBonus = bestiary.bonusView(P.bestiary), titles = bestiary.titles(P.bestiary),
      flasks = flasks.view(P.flasks), spells = playerSpells.view(e, P.spellCooldowns, S.clock, P.spellGroups),
      scry = ops.scryView(P), observed = observed,
    }
    if elements.truthy(opts.tiles) then
      local changed = util.array({})
      for _, key in ipairs(S.dynamicOrder) do
        local d = S.dynamic[key]
        if d.rev and d.rev > P.tileRev then
          local t = d.tile
          changed[#changed + 1] = { x = d.x, y = d.y, z = d.z, ground = t.ground, open = t.open,
            passage = t.passage, items = util.copy(t.items or util.array({})) }
        end
      end
      P.tileRev = S.tileRev
      out.tiles = changed
    end
    return out
  end

  local W = { world = world, index = index, start = start, cities = cities, bounds = bounds }
  installCombat(realm, S, ops, W)
  installCommands(realm, S, ops, handlers, W)
  installStep(realm, S, ops, W)
  -- For tests and the tick: the internal operations, not part of the host contract.
  realm.internal = { ops = ops, handlers = handlers, state = S }
  ops.trackTiles()
  return realm
end

---------------------------------------------------------------- combat, deaths and rewards
-- Provides ops: bestiaryKill, boss, deliverRewards, fields, gainKill, grantPartyXp, hurt,
--   lootSpots, minionsOf, monsterAttack, monsterDied, monsterStepMs, partyOf, playerAttack,
--   playerDied, record, rewardKill, spells, splitPool, summon, targetFor, unindex.
-- Uses ops: blocked, clearSelection, dropSelectionsOf, emitNear, emitTo, log, partyState, place,
--   playerAt, progressEmit, refresh, scryActive, targetId, validTarget (create); monsterSay
--   (installCommands).
installCombat = function(realm, S, ops, W)
  local world, index = W.world, W.index
  local players, order = S.players, S.order

  local function hasShield(P)
    local eq = P.inventory.equipment
    return type(eq) == "table" and eq.shield ~= nil
  end

  local function emitOf(P) return ops.progressEmit(P) end

  function ops.unindex(c)
    local key = worldModule.tileKey(c.x, c.y, c.z)
    if index.at[key] == c then index.at[key] = nil end
  end

  function ops.minionsOf(boss)
    local out = {}
    for _, c in ipairs(index.list) do
      if c.summonerId == boss.id and alive(c) then out[#out + 1] = c end
    end
    return out
  end

  function ops.summon(boss, kind, near)
    local def = bossModule.DEFS[boss.kind]
    -- An endless radius would make the ring walk endless when nothing is free.
    local radius = def and def.minion and def.minion.radius
    if not (math.type(radius) == "integer" and radius >= 1 and radius <= 8) then radius = 2 end
    local spot
    for r = 1, radius do
      for dy = -r, r do
        for dx = -r, r do
          if not spot and max(abs(dx), abs(dy)) == r then
            local x, y = near.x + dx, near.y + dy
            if world.isWalkable(x, y, near.z) and not ops.blocked(x, y, near.z) then
              spot = { x = x, y = y, z = near.z }
            end
          end
        end
      end
    end
    if not spot then return nil end
    S.creatureCount = S.creatureCount + 1
    local n = S.creatureCount
    local c = { kind = kind, x = spot.x, y = spot.y, z = spot.z, dir = boss.dir or 4, id = "creature-" .. n,
      summoned = true, summonerId = boss.id, seed = n * 3 }
    creatures.initializeCreatureVitals(c)
    local stats = monsters.stats(kind)
    c.maxHealth, c.health, c.blockCount, c.blockMs, c.damageBy = stats.health, stats.health, 2, 0, {}
    index.list[#index.list + 1] = c
    index.at[worldModule.tileKey(c.x, c.y, c.z)] = c
    S.homes[c.id] = spot
    ops.emitNear(spot, "creature_respawned", { targetId = c.id, position = spot, summoned = true })
    return c
  end

  ops.boss = bossModule.create({
    clock = function() return S.clock end,
    homeOf = function(c) return S.homes[c.id] end,
    playerAt = function(x, y, z) return ops.playerAt(x, y, z) end,
    players = function()
      local out = {}
      for i, id in ipairs(order) do out[i] = players[id] end
      return out
    end,
    online = function(P) return type(P) == "table" and players[P.id] == P end,
    emit = function(at, kind, data) ops.emitNear(at, kind, data) end,
    fx = function(at, data) ops.emitNear(at, "fx", data) end,
    log = function(P, category, text, extra) ops.log(P, category, text, extra) end,
    summon = function(boss, kind, near) return ops.summon(boss, kind, near) end,
    dismiss = function(c)
      c.health = 0
      ops.unindex(c)
    end,
    minionsOf = function(boss) return ops.minionsOf(boss) end,
    onReset = function(c) ops.spells.clear(c) end,
    teleportHome = function(c)
      local h = S.homes[c.id]
      if not h or ops.blocked(h.x, h.y, h.z) and index.atPos(h.x, h.y, h.z) ~= c then return false end
      return index.moveTo(c, h)
    end,
  })

  local function playersOn(z)
    local out = {}
    for _, id in ipairs(order) do
      local P = players[id]
      if alive(P.entity) and P.entity.z == z then out[#out + 1] = { entity = P.entity, P = P } end
    end
    return out
  end

  ops.spells = monsterSpells.create({
    random = S.spellRandom,
    targets = function(caster) return playersOn(caster.z) end,
    victims = function(caster)
      local out = playersOn(caster.z)
      for _, c in ipairs(index.list) do
        if c ~= caster and alive(c) and c.z == caster.z and not bossModule.isBoss(c.kind) then
          out[#out + 1] = { entity = c }
        end
      end
      return out
    end,
    say = function(caster, text) ops.monsterSay(caster, text, "yell") end,
    fx = function(at, data) ops.emitNear(at, "fx", data) end,
    isFloor = function(x, y, z) return world.isWalkable(x, y, z) end,
    hurt = function(victim, caster, amount, spell)
      local e = victim.entity
      if not alive(e) then return end
      local damage = amount
      if victim.P then damage = progression.applyIncoming(e, damage) end
      ops.hurt(e, damage, caster, S.clock, nil, victim.P, spell.id, spell.element)
    end,
  })
  ops.fields = hazards.create(world)
  for _, c in ipairs(index.list) do
    if bossModule.isBoss(c.kind) then ops.boss.register(c) end
  end

  -- Environment damage (spells of monsters, fields): clamped, subtracted and recorded.
  function ops.hurt(e, damage, source, now, AP, TP, spell, element)
    if not alive(e) then return nil end
    damage = finite(damage) and floor(damage) or 0
    damage = wholeAsInteger(max(0, min(damage, e.health)))
    e.health = wholeAsInteger(e.health - damage)
    local result = { ok = true, target = e, damage = damage, killed = e.health <= 0, spell = spell,
      element = element }
    ops.record(result, source, now, AP, TP)
    return result
  end

  function ops.targetFor(c)
    local best, bestD, bestP
    for _, id in ipairs(order) do
      local P = players[id]
      local e = P.entity
      if alive(e) and e.z == c.z then
        local d = chebyshev(e, c)
        if bestD == nil or d < bestD then best, bestD, bestP = e, d, P end
      end
    end
    return best, bestP
  end

  function ops.monsterStepMs(c)
    local ms = progression.stepDurationMs(monsters.stats(c.kind).speed, progression.DEFAULT_GROUND_SPEED)
    local t = ops.targetFor(c)
    if t and t.z == c.z and chebyshev(t, c) == 1 then return ms * 2 end
    return ms
  end

  function ops.playerAttack(P, now)
    local e = P.entity
    if dead(e) then return { ok = false, reason = "attacker-dead" } end
    if now < P.cooldown then return { ok = false, reason = "cooldown" } end
    local t, T = ops.validTarget(P, P.selected)
    if not t then return { ok = false, reason = P.selected and "invalid-target" or "no-target" } end
    local defense, armor
    if T then
      defense, armor = progression.playerDefense(t), progression.playerArmor(t)
    else
      local st = monsters.stats(t.kind)
      defense, armor = st.defense, st.armor
    end
    local near = t.z == e.z and chebyshev(t, e) == 1
    local damage, crit, block, skill = progression.playerSwing(e, defense, armor, S.random, near and t or nil)
    if near then
      if T then
        damage = progression.applyIncoming(t, damage)
      else
        damage = bestiary.boostDamage(P.bestiary, t.kind, damage)
        if ops.boss.shielded(t) then damage = ops.boss.absorb(t, P, damage) end
      end
    end
    local result = combat.strike(e, t, damage)
    if not result.ok then return result end
    if crit then result.crit = true end
    progression.addSkillTries(e, skill, progression.trainingTries(e, 1), emitOf(P))
    progression.restore(e, progression.leech(e, result.damage))
    P.cooldown = now + progression.attackIntervalMs(e)
    e.dir = position.dirIndex(geometry.sign(t.x - e.x), geometry.sign(t.y - e.y), e.dir)
    if T then
      P.pvpLockUntil, T.pvpLockUntil = now + M.PVP_LOCK_MS, now + M.PVP_LOCK_MS
      P.skullUntil = now + M.SKULL_MS
      if block == "defense" and hasShield(T) then
        progression.addSkillTries(t, "shielding", progression.trainingTries(t, 1), emitOf(T))
      end
    end
    P.lastAttack = { ok = true, damage = result.damage, killed = result.killed, targetId = ops.targetId(t, T),
      crit = result.crit }
    ops.record(result, e, now, P, T)
    return result
  end

  function ops.monsterAttack(now)
    return function(c, target)
      if now < (c.attackReadyAt or 0) then return nil end
      local P = type(target) == "table" and isStr(target.realmPlayer) and players[target.realmPlayer] or nil
      if not P or P.entity ~= target then return nil end
      local st = monsters.stats(c.kind)
      local damage = S.random.normal(0, st.maxDamage)
      if target.z == c.z and chebyshev(c, target) == 1 then
        local stopped, used
        damage, stopped, used = progression.blockHit(target, damage, progression.playerDefense(target),
          progression.playerArmor(target), S.random)
        if used and hasShield(P) then
          progression.addSkillTries(target, "shielding", progression.trainingTries(target, 1), emitOf(P))
        end
        damage = progression.applyIncoming(target, damage)
      end
      local result = combat.strike(c, target, damage)
      if not result.ok then return result end
      c.attackReadyAt = now + st.attackMs
      ops.record(result, c, now, nil, P)
      local poison = st.poison
      if type(poison) == "table" and alive(target) then
        local extra = S.random.uniform(poison.min, poison.max)
        extra = min(progression.applyIncoming(target, extra), target.health)
        if extra > 0 then ops.hurt(target, extra, c, now, nil, P, nil, "poison") end
      end
      local thorns = progression.thornsDamage(target, result.damage)
      if thorns > 0 and alive(target) and alive(c) and not ops.boss.shielded(c) then
        ops.hurt(c, thorns, target, now, P, nil)
      end
      return result
    end
  end

  function ops.record(result, source, now, AP, TP)
    local target = result.target
    if AP then AP.combatUntil = now + COMBAT_TAG_MS end
    if TP then TP.combatUntil = now + COMBAT_TAG_MS end
    local damage = result.damage
    if TP and damage > 0 then
      ops.emitTo(TP, "player_hurt", { damage = damage, whileScrying = ops.scryActive(TP) })
    end
    if AP and not TP and damage > 0 then
      if type(target.damageBy) ~= "table" then target.damageBy = {} end
      target.damageBy[AP.id] = (target.damageBy[AP.id] or 0) + damage
      AP.lastPartyActivity = now
    end
    S.blood.add(target, damage, now, TP ~= nil)
    S.hits.add(result, now)
    if AP and not TP then ops.boss.noteDamage(target, AP, damage) end
    local targetId = TP and M.PLAYER_PREFIX .. TP.id or target.id
    local attackerId = AP and M.PLAYER_PREFIX .. AP.id or (type(source) == "table" and source.id or nil)
    if not AP and type(source) == "table" and isStr(source.realmPlayer) then
      attackerId = M.PLAYER_PREFIX .. source.realmPlayer
    end
    ops.emitNear(pos(target), "attack", { ok = true, damage = damage, killed = result.killed,
      attackerId = attackerId, targetId = targetId, attackerIsPlayer = AP ~= nil, crit = result.crit,
      spell = result.spell, element = result.element,
      attacker = type(source) == "table" and pos(source) or nil, target = pos(target) })
    if not result.killed then return end
    if TP then
      local at = pos(target)
      ops.emitTo(TP, "player_died", { targetId = "player", position = at })
      ops.emitNear(at, "creature_died", { targetId = targetId, position = at }, TP)
      ops.playerDied(TP, now)
      if AP then
        ops.log(TP, "death", "Você foi morto por " .. AP.name .. ".", { tone = "bad", highlight = true,
          killer = AP.name })
        ops.log(AP, "kill", "Você matou " .. TP.name .. ".", { player = TP.name })
        ops.clearSelection(AP)
      end
    else
      ops.emitNear(pos(target), "creature_died", { targetId = target.id, position = pos(target) })
      ops.monsterDied(target, AP, now)
    end
  end

  function ops.playerDied(P, now)
    local e = P.entity
    local lost = progression.applyDeath(e)
    e.health = 0
    ops.clearSelection(P)
    P.autoWalk, P.openCorpseId, P.pendingOpen, P.pendingUse = nil, nil, nil, nil
    ops.emitTo(P, "experience_lost", { amount = lost, level = e.level })
    local gone = util.array({})
    for _, loc in ipairs(inventory.occupied(P.inventory)) do
      if S.random.float() < M.DEATH_ITEM_LOSS then gone[#gone + 1] = inventory.remove(P.inventory, loc) end
    end
    ops.refresh(P)
    e.health = 0
    local corpse = S.corpses.add({ x = e.x, y = e.y, z = e.z, kind = "player", name = P.name, items = gone }, now)
    ops.emitTo(P, "items_lost", { count = #gone, corpseId = corpse.id })
    ops.log(P, "death", "Você morreu.", { tone = "bad", highlight = true })
    if lost > 0 then
      ops.log(P, "death", string.format("Você perdeu %d pontos de experiência.", lost), { tone = "bad", amount = lost })
    end
    if #gone > 0 then
      local text = #gone == 1 and "Você perdeu %d item (ficaram no corpo)." or "Você perdeu %d itens (ficaram no corpo)."
      ops.log(P, "death", string.format(text, #gone), { tone = "bad", count = #gone })
    end
    ops.place(P)
    ops.dropSelectionsOf(M.PLAYER_PREFIX .. P.id)
  end

  -- Experience after the equipment and bestiary bonuses; a dead receiver stays dead.
  function ops.gainKill(P, amount)
    local e = P.entity
    local wasDead = dead(e)
    local total = progression.killExperience(e, amount) * (1 + bestiary.xpPct(P.bestiary) / 100)
    progression.gainExperience(e, total, emitOf(P))
    if wasDead then e.health = 0 end
  end

  function ops.partyOf(P)
    local p = S.party.party(P.id)
    if not p then return nil end
    local st = ops.partyState(p)
    if st.enabled then return p, st end
    return nil
  end

  function ops.splitPool(p, st, pool)
    local roster = {}
    for _, id in ipairs(st.roster) do
      if players[id] then roster[#roster + 1] = id end
    end
    for _, row in ipairs(S.party.distribute(pool, roster)) do
      local T = players[row.member]
      if T and row.amount > 0 and alive(T.entity) then ops.gainKill(T, row.amount) end
    end
  end

  function ops.grantPartyXp(c, pool)
    local ids = util.keys(c.damageBy or {})
    local total, groups, groupOrder, alone = 0, {}, {}, {}
    for _, id in ipairs(ids) do
      local P = players[id]
      local dmg = c.damageBy[id]
      if P and finite(dmg) and dmg > 0 then
        total = total + dmg
        local p, st = ops.partyOf(P)
        if p then
          if not groups[p.id] then
            groups[p.id] = { p = p, st = st, damage = 0 }
            groupOrder[#groupOrder + 1] = p.id
          end
          groups[p.id].damage = groups[p.id].damage + dmg
        else
          alone[#alone + 1] = { P = P, damage = dmg }
        end
      end
    end
    if total <= 0 then return end
    for _, gid in ipairs(groupOrder) do
      local g = groups[gid]
      ops.splitPool(g.p, g.st, floor(pool * g.damage / total))
    end
    for _, a in ipairs(alone) do
      local amount = floor(pool * a.damage / total)
      if amount > 0 and alive(a.P.entity) then ops.gainKill(a.P, amount) end
    end
  end

  function ops.lootSpots(c, n)
    local out = {}
    for r = 0, 4 do
      for dy = -r, r do
        for dx = -r, r do
          if #out < n and max(abs(dx), abs(dy)) == r then
            local x, y = c.x + dx, c.y + dy
            if world.isWalkable(x, y, c.z) and not S.corpses.at(x, y, c.z) then
              out[#out + 1] = { x = x, y = y, z = c.z }
            end
          end
        end
      end
    end
    while #out < n do out[#out + 1] = pos(c) end
    return out
  end

  function ops.deliverRewards(P, kind, rewards)
    local e = P.entity
    local label = bestiary.label(kind)
    for _, r in ipairs(rewards) do
      local made = {}
      local gold = r.gold or 0
      while gold > 0 do
        local n = min(items.STACK_MAX, gold)
        made[#made + 1] = S.factory.create("gold", 1, "normal", n)
        gold = gold - n
      end
      if r.orb then made[#made + 1] = S.factory.create(r.orb, 1, "normal", r.orbCount or 1) end
      local dropped = false
      for i, item in ipairs(made) do
        local snapshot = util.copy(item)
        local added = inventory.add(P.inventory, item)
        if not added.ok then
          dropped = true
          local pile = S.corpses.pileAt(e.x, e.y, e.z)
          if pile then
            pile.items[#pile.items + 1] = item
          else
            S.corpses.add({ x = e.x, y = e.y, z = e.z, kind = "pile", name = "Recompensa",
              items = util.array({ item }) }, S.clock)
          end
        end
        made[i] = snapshot
      end
      if dropped then ops.emitTo(P, "inventory_full", {}) end
      local summary = loot.summarize(made)
      local text = string.format("Bestiário: %s — recompensa %s: %s.", label, bestiary.TIER_NAMES[r.tier] or "",
        r.text or "")
      if dropped then text = text .. " Bolsa cheia: o excedente ficou no chão." end
      ops.log(P, "bestiary", text, { tone = "good", species = kind, tier = r.tier, items = summary.items,
        title = r.title, highlight = r.tier >= 4 or nil })
    end
  end

  function ops.bestiaryKill(P, kind, drops)
    local rec = bestiary.record(P.bestiary, kind, drops)
    if not rec then return end
    local text
    if rec.tier >= bestiary.TIER_LEGEND then
      text = string.format("Lenda! Marco %d: mais chance de drop.", rec.legend)
    else
      text = bestiary.TIER_TEXT[rec.tier] or ""
    end
    local rewards = bestiary.claim(P.bestiary, kind)
    local listed = util.array({})
    for i, r in ipairs(rewards) do listed[i] = { tier = r.tier, text = r.text, title = r.title } end
    local name = bestiary.label(kind)
    ops.emitTo(P, "bestiary_tier", { species = kind, name = name, tier = rec.tier, from = rec.from,
      legend = rec.legend, kills = rec.kills, rewards = listed })
    ops.log(P, "bestiary", "Bestiário: " .. name .. " — " .. text, { tone = "good", highlight = true,
      species = kind, tier = rec.tier, legend = rec.legend })
    ops.deliverRewards(P, kind, rewards)
  end

  function ops.rewardKill(P, c, xp, spot, owner, lockMs)
    local e = P.entity
    local st = monsters.stats(c.kind)
    local label = labelOf(c.kind)
    ops.log(P, "kill", string.format("Você matou %s %s.", monsters.article(c.kind), lower(label)),
      { monster = c.kind })
    if xp and xp > 0 then ops.gainKill(P, xp) end
    progression.restoreOnKill(e)
    flasks.gain(P.flasks, bossModule.isBoss(c.kind) and flasks.BOSS_CHARGES or flasks.KILL_CHARGES)
    local b = type(e.bonus) == "table" and e.bonus or {}
    local drops = S.factory.monster(c.kind, st.tier.max, { goldFind = b.goldFind, magicFind = b.magicFind,
      dropPct = bestiary.dropPct(P.bestiary, c.kind) })
    local corpse = S.corpses.add({ x = spot.x, y = spot.y, z = spot.z, kind = c.kind, name = label, items = drops,
      owner = owner, dir = c.dir, lockMs = owner and lockMs or nil }, S.clock)
    ops.emitNear(spot, "loot_dropped", { corpseId = corpse.id, count = #drops, position = pos(spot) })
    local summary = loot.summarize(drops)
    ops.log(P, "loot", string.format("Loot de %s: %s.", label, summary.text), { monster = c.kind,
      corpseId = corpse.id, items = summary.items, rarity = summary.rarity, highlight = summary.highlight or nil,
      tone = summary.highlight and "good" or "normal" })
    local bases = {}
    for i, d in ipairs(drops) do bases[i] = d.base end
    ops.bestiaryKill(P, c.kind, bases)
  end

  function ops.monsterDied(c, killer, now)
    local st = monsters.stats(c.kind)
    if bossModule.isBoss(c.kind) then
      local def = bossModule.DEFS[c.kind]
      local list = {}
      for _, row in ipairs(ops.boss.participants(c)) do list[#list + 1] = row.P end
      if #list == 0 and killer then list[1] = killer end
      local spots = ops.lootSpots(c, #list)
      local share = #list > 0 and floor(st.experience / #list) or 0
      local pools, poolOrder = {}, {}
      for i, P in ipairs(list) do
        local owner = M.PLAYER_PREFIX .. P.id
        local p, pst = ops.partyOf(P)
        if p and share > 0 then
          if not pools[p.id] then
            pools[p.id] = { p = p, st = pst, amount = 0 }
            poolOrder[#poolOrder + 1] = p.id
          end
          pools[p.id].amount = pools[p.id].amount + share
          ops.rewardKill(P, c, 0, spots[i], owner, def.lockMs)
        else
          ops.rewardKill(P, c, share, spots[i], owner, def.lockMs)
        end
      end
      for _, id in ipairs(poolOrder) do
        local pool = pools[id]
        ops.splitPool(pool.p, ops.partyState(pool.p), pool.amount)
      end
      if #list > 1 then
        for _, P in ipairs(list) do
          ops.log(P, "xp", string.format("A experiência do chefe foi dividida entre %d aventureiros.", #list),
            { participants = #list })
        end
      end
      ops.boss.onDeath(c)
      ops.spells.clear(c)
    elseif killer then
      local shared = false
      for _, id in ipairs(util.keys(c.damageBy or {})) do
        local P = players[id]
        if P and (c.damageBy[id] or 0) > 0 and ops.partyOf(P) then shared = true end
      end
      if shared then
        ops.grantPartyXp(c, st.experience)
        ops.rewardKill(killer, c, 0, pos(c))
      else
        ops.rewardKill(killer, c, st.experience, pos(c))
      end
    else
      local drops = S.factory.monster(c.kind, st.tier.max, {})
      S.corpses.add({ x = c.x, y = c.y, z = c.z, kind = c.kind, name = labelOf(c.kind), items = drops, dir = c.dir },
        now)
    end
    ops.unindex(c)
    if not c.summoned then
      local seconds = c.respawnSeconds
      if not (finite(seconds) and seconds >= 0) then seconds = M.DEFAULT_RESPAWN_SECONDS end
      S.respawnAt[c.id] = now + seconds * 1000
    end
    ops.dropSelectionsOf(c.id)
    c.damageBy = {}
  end
end

---------------------------------------------------------------- commands
-- Provides ops: announceLoot, deliverLocal, itemResult, monsterSay, moveContext, reachableCorpse,
--   spellFx, spellHit, startWalk, takeFrom.
-- Uses ops: blocked, chatSystem, clearSelection, emitNear, emitTo, freeNear, log, place, playerAt,
--   refresh, resolve, scryActive, targetId, targetOk, trackTiles, validTarget (create); boss,
--   playerAttack, record (installCombat).
installCommands = function(realm, S, ops, handlers, W)
  local world, index, start, cities = W.world, W.index, W.start, W.cities
  local players, order = S.players, S.order

  local function fail(reason, extra)
    local out = util.assign({}, extra or {})
    out.ok, out.reason = false, reason
    return out
  end

  local function needPosition(v, text)
    local p = validPosition(v)
    if not p then error(text or "Posição inválida", 0) end
    return p
  end

  -- A location argument: {tab, slot} with whole numbers or {equip = slot name}.
  local function location(v)
    if type(v) ~= "table" then return nil end
    if v.equip ~= nil then
      if isStr(v.equip) and rawget(items.SLOT_KIND, v.equip) ~= nil then return { equip = v.equip } end
      return nil
    end
    local t, sl = int(v.tab), int(v.slot)
    if not t or not sl then return nil end
    return { tab = t, slot = sl }
  end

  function ops.moveContext(P)
    return {
      world = world,
      isBlocked = function(x, y, z) return ops.blocked(x, y, z) end,
      onMoved = function() ops.emitTo(P, "player_moved", { position = pos(P.entity) }) end,
      onFloorChange = function(change)
        P.passageUntil = S.clock + M.PASSAGE_LOCK_MS
        -- the event's id is its sequence number; the passage's own id travels as passageId
        local data = util.assign({}, change)
        data.id, data.passageId = nil, change.id
        ops.emitTo(P, "floor_changed", data)
      end,
      onTeleport = function(destination) ops.emitTo(P, "teleported", { position = destination }) end,
    }
  end

  function ops.startWalk(P, target)
    local e = P.entity
    local path = alive(e) and autowalk.findPath(world, ops.blocked, pos(e), target) or nil
    if path and #path > 0 then
      P.autoWalk = { target = { x = target.x, y = target.y, z = target.z }, steps = path }
      return { ok = true, steps = #path }
    end
    P.autoWalk = nil
    if not path then
      ops.emitTo(P, "walk_failed", { position = { x = target.x, y = target.y, z = target.z } })
      return fail("no-path")
    end
    return { ok = true, reason = "here" }
  end

  -- Walks to the cheapest tile next to the target (ties: the first in direction order) that
  -- changes no floor, so a hole or a stair beside it is never the end of the walk.
  function ops.startWalkNextTo(P, target)
    local e = P.entity
    local best, bestCost
    for _, d in ipairs(alive(e) and position.DIRECTIONS or {}) do
      local x, y = target.x + d.dx, target.y + d.dy
      if not floorChange(world, x, y, target.z) then
        local path = autowalk.findPath(world, ops.blocked, pos(e), { x = x, y = y, z = target.z })
        if path and #path > 0 then
          local cost = 0
          for _, step in ipairs(path) do
            cost = cost + ((step.dx ~= 0 and step.dy ~= 0) and autowalk.DIAGONAL_COST or autowalk.NORMAL_COST)
          end
          if not bestCost or cost < bestCost then best, bestCost = { x = x, y = y, path = path }, cost end
        end
      end
    end
    if not best then
      P.autoWalk = nil
      ops.emitTo(P, "walk_failed", { position = { x = target.x, y = target.y, z = target.z } })
      return fail("no-path")
    end
    P.autoWalk = { target = { x = best.x, y = best.y, z = target.z }, steps = best.path }
    return { ok = true, steps = #best.path }
  end

  function ops.reachableCorpse(P, id)
    local c = isStr(id) and S.corpses.byId(id) or nil
    if not c then return nil, "no-corpse" end
    if not corpsesModule.inReach(P.entity, c) then return nil, "too-far" end
    if dead(P.entity) then return nil, "dead" end
    if not corpsesModule.canLoot(c, M.PLAYER_PREFIX .. P.id, S.clock) then
      ops.chatSystem(P, NOT_YOURS, "not-yours")
      return nil, "not-yours"
    end
    return c
  end

  -- The answer and a snapshot of what reached the bag (the merged part of a stack that
  -- did not fit whole).
  function ops.takeFrom(P, c, i)
    local item = c.items[i]
    if item == nil then return fail("empty") end
    local snapshot = util.copy(item)
    local added = inventory.add(P.inventory, item)
    if not added.ok then
      if added.merged and finite(snapshot.count) and finite(item.count) and snapshot.count > item.count then
        snapshot.count = wholeAsInteger(snapshot.count - item.count)
        return added, snapshot
      end
      return added
    end
    table.remove(c.items, i)
    if #c.items == 0 and c.kind == "pile" then S.corpses.remove(c.id) end
    return { ok = true }, snapshot
  end

  function ops.announceLoot(P, c, taken)
    if #taken == 0 then return end
    for _, item in ipairs(taken) do
      ops.emitTo(P, "item_looted", { name = item.name, count = item.count, rarity = item.rarity, base = item.base })
    end
    local summary = loot.summarize(taken)
    local text = "Você pegou: " .. summary.text .. "."
    ops.emitTo(P, "items_looted", { corpseId = c.id, text = text, items = summary.items, rarity = summary.rarity,
      highlight = summary.highlight or nil })
    ops.log(P, "item", text, { corpseId = c.id, items = summary.items, rarity = summary.rarity,
      highlight = summary.highlight or nil })
  end

  function ops.itemResult(P, result)
    if result.ok then
      ops.refresh(P)
    else
      ops.emitTo(P, "item_refused", { reason = result.reason })
    end
    return result
  end

  -- Local chat: each listener in join order by the hearing rule of the mode.
  function ops.deliverLocal(speakerPos, mode, data, speakerP, monster)
    local heard = 0
    for _, id in ipairs(order) do
      local L = players[id]
      local how = chat.hears(mode, speakerPos, L.entity)
      if how then
        local msg = util.copy(data)
        msg.channel, msg.mode, msg.position, msg.floor = "local", mode, pos(speakerPos), speakerPos.z
        if monster then
          local le = L.entity
          local seen = le.z == speakerPos.z and abs(le.x - speakerPos.x) <= M.VIEW_RANGE_X
            and abs(le.y - speakerPos.y) <= M.VIEW_RANGE_Y and playerSpells.sight(world, le, speakerPos)
          if not seen then
            msg.from, msg.fromId, msg.unseen = "Alguém", nil, true
          end
        end
        if how == "muffled" then
          msg.text, msg.items, msg.muffled = chat.WHISPER_MUFFLED, nil, true
        end
        if L == speakerP then msg.self = true else heard = heard + 1 end
        ops.emitTo(L, "chat", msg)
      end
    end
    return heard
  end

  function ops.monsterSay(c, text, mode)
    return ops.deliverLocal(pos(c), mode, { source = "monster", from = labelOf(c.kind), fromId = c.id,
      text = text }, nil, true)
  end

  function ops.spellHit(P, t, T, d)
    local damage = playerSpells.power(d, P.entity)
    if d.element == "physical" then
      local armor = T and progression.playerArmor(t) or monsters.stats(t.kind).armor
      damage = max(0, damage - floor(armor / 2))
    end
    local now = S.clock
    if T then
      damage = progression.applyIncoming(t, damage)
      P.pvpLockUntil, T.pvpLockUntil = now + M.PVP_LOCK_MS, now + M.PVP_LOCK_MS
      P.skullUntil = now + M.SKULL_MS
    else
      damage = bestiary.boostDamage(P.bestiary, t.kind, damage)
      if ops.boss.shielded(t) then damage = ops.boss.absorb(t, P, damage) end
    end
    damage = wholeAsInteger(max(0, min(floor(damage), t.health)))
    t.health = wholeAsInteger(t.health - damage)
    progression.restore(P.entity, progression.leech(P.entity, damage))
    ops.record({ ok = true, target = t, damage = damage, killed = t.health <= 0, spell = d.id,
      element = d.element }, P.entity, now, P, T)
  end

  function ops.spellFx(P, d, tiles)
    if #tiles == 0 then return end
    ops.emitNear(pos(P.entity), "fx", { fx = d.fx, kind = "burst", position = tiles[1], tiles = tiles,
      durationMs = 500, spell = d.id, element = d.element })
  end

  function handlers.select(P, input)
    local e = P.entity
    local id = input.id
    if input.position ~= nil then
      local p = needPosition(input.position, "Posição de alvo inválida")
      local c = index.atPos(p.x, p.y, p.z)
      if c then
        id = c.id
      else
        local T = ops.playerAt(p.x, p.y, p.z)
        id = T and M.PLAYER_PREFIX .. T.id or nil
      end
    end
    P.selected = nil
    if alive(e) and isStr(id) then
      local t, T = ops.validTarget(P, id)
      if t then P.selected = ops.targetId(t, T) end
    end
    P.automatic = P.selected ~= nil
    P.chasePaused = false
    ops.emitTo(P, "target_selected", { targetId = P.selected })
    return P.selected ~= nil
  end

  function handlers.autoAttack(P, input)
    if input.enabled ~= true then
      ops.clearSelection(P)
      return false
    end
    P.automatic = alive(P.entity) and ops.validTarget(P, P.selected) ~= nil
    return P.automatic
  end

  function handlers.cancelTarget(P)
    ops.clearSelection(P)
    return true
  end

  function handlers.attack(P)
    local r = ops.playerAttack(P, S.clock)
    local out = {}
    for k, v in pairs(r) do
      if k ~= "attacker" and k ~= "target" then out[k] = v end
    end
    return out
  end

  function handlers.useFlask(P, input)
    local ok, amount = flasks.use(P.flasks, input.kind, P.entity)
    if not ok then return fail(amount) end
    ops.emitTo(P, "flask_used", { kind = input.kind, amount = amount })
    return { ok = true }
  end

  function handlers.cast(P, input)
    local d = isStr(input.spell) and playerSpells.get(input.spell) or nil
    local e = P.entity
    if not d then return fail("unknown-spell") end
    if dead(e) then return fail("dead") end
    if (e.level or 1) < d.level then return fail("level") end
    if (e.mana or 0) < d.mana then return fail("mana") end
    if S.clock < (P.spellGroups[d.group] or 0) or S.clock < (P.spellCooldowns[d.id] or 0) then
      return fail("cooldown")
    end
    local T, t, tiles, targetName
    if d.kind == "locate" or d.kind == "scry" then
      local name = input.targetName
      if not isStr(name) or utf8.len(name) == nil or chat.hasControl(name) or utf8.len(name) > NAME_MAX then
        return fail("target-name")
      end
      name = trim(name)
      if name == "" then return fail("target-name") end
      local oid = S.byName[lower(name)]
      T = oid and players[oid]
      if not T or dead(T.entity) then return fail("target-offline") end
      if T == P then return fail("self") end
      targetName = T.name
    elseif d.kind == "target" then
      local te, TT = ops.resolve(P.selected)
      if not te or not alive(te) then return fail("target") end
      if te.z ~= e.z then return fail("floor") end
      if not ops.targetOk(P, te, TT) then return fail("pvp") end
      if chebyshev(te, e) > (d.range or 0) then return fail("range") end
      if not playerSpells.sight(world, e, te) then return fail("line-of-sight") end
      t, T = te, TT
      tiles = util.array({ pos(te) })
    elseif d.kind == "heal" then
      if e.health >= e.maxHealth then return fail("full") end
      tiles = util.array({ pos(e) })
    elseif d.kind == "area" or d.kind == "cone" then
      tiles = playerSpells.tiles(d, e, world)
    end
    -- the area's victims are fixed before the first hit
    local victims = {}
    if d.kind == "area" or d.kind == "cone" then
      local onTile = {}
      for _, p in ipairs(tiles) do onTile[worldModule.tileKey(p.x, p.y, p.z)] = true end
      for _, c in ipairs(index.list) do
        if onTile[worldModule.tileKey(c.x, c.y, c.z)] and ops.targetOk(P, c, nil) then
          victims[#victims + 1] = { c }
        end
      end
      for _, oid in ipairs(order) do
        local O = players[oid]
        if O ~= P and onTile[O.key] and ops.targetOk(P, O.entity, O) then victims[#victims + 1] = { O.entity, O } end
      end
    end
    e.mana = wholeAsInteger(e.mana - d.mana)
    P.spellGroups[d.group] = S.clock + (playerSpells.GROUP_COOLDOWNS[d.group] or 0)
    P.spellCooldowns[d.id] = S.clock + (d.cooldownMs or 0)
    ops.deliverLocal(pos(e), "say", { source = "player", from = P.name, fromId = M.PLAYER_PREFIX .. P.id,
      text = d.words }, P)
    if d.group == "attack" then P.combatUntil = S.clock + COMBAT_TAG_MS end
    local healed = 0
    if d.kind == "heal" then
      local before = e.health
      e.health = wholeAsInteger(min(e.maxHealth, e.health + playerSpells.power(d, e)))
      healed = e.health - before
      if healed > 0 then P.lastPartyActivity = S.clock end
      ops.spellFx(P, d, tiles)
    elseif d.kind == "locate" then
      local text = playerSpells.locate(e, T.entity, T.name)
      ops.chatSystem(P, text, "exiva")
      ops.emitTo(P, "look", { text = text })
    elseif d.kind == "scry" then
      ops.clearSelection(P)
      P.autoWalk, P.pendingOpen, P.pendingUse, P.openCorpseId = nil, nil, nil, nil
      P.intent = { dx = 0, dy = 0 }
      P.chasePaused = true
      P.scry = { targetId = T.id, targetName = targetName, expiresAt = S.clock + playerSpells.SCRY_MS }
      ops.chatSystem(T, SCRY_OBSERVED, "observed")
    elseif d.kind == "target" then
      ops.spellFx(P, d, tiles)
      ops.spellHit(P, t, T, d)
    else
      ops.spellFx(P, d, tiles)
      for _, v in ipairs(victims) do
        if alive(v[1]) and (v[2] == nil or players[v[2].id] == v[2]) then ops.spellHit(P, v[1], v[2], d) end
      end
    end
    ops.emitTo(P, "spell_cast", { spell = d.id, healed = healed })
    return { ok = true, spell = d.id, healed = healed }
  end

  function handlers.respawn(P)
    local e = P.entity
    if alive(e) then return fail("player-alive") end
    local city
    if P.home then
      for _, c in ipairs(cities) do
        if c.name == P.home and c.valid and c.temple then city = c end
      end
    end
    local spot = ops.freeNear(city and city.temple or start)
    e.x, e.y, e.z = spot.x, spot.y, spot.z
    if start.dir then e.dir = start.dir end
    e.health, e.mana = e.maxHealth, e.maxMana
    e.cool, e.movingUntil = 0, 0
    flasks.refill(P.flasks)
    ops.clearSelection(P)
    P.cooldown, P.passageUntil = S.clock, S.clock
    P.autoWalk, P.lastAttack = nil, nil
    ops.place(P)
    ops.emitTo(P, "respawned", { position = spot })
    return { ok = true }
  end

  function handlers.walkTo(P, input)
    local p = needPosition(input.position)
    P.pendingOpen, P.pendingUse = nil, nil
    P.chasePaused = true
    return ops.startWalk(P, p)
  end

  function handlers.stopWalk(P)
    P.autoWalk, P.pendingOpen, P.pendingUse = nil, nil, nil
    P.chasePaused = true
    return true
  end

  function handlers.setChase(P, input)
    if type(input.enabled) ~= "boolean" then return fail("invalid") end
    P.entity.chase = input.enabled
    P.chasePaused = false
    return { ok = true, chase = input.enabled }
  end

  function handlers.setPvp(P, input)
    if type(input.enabled) ~= "boolean" then return fail("invalid") end
    local e = P.entity
    if e.pvp and not input.enabled and S.clock < P.pvpLockUntil then
      return fail("pvp-lock", { retryMs = P.pvpLockUntil - S.clock })
    end
    e.pvp = input.enabled
    return { ok = true, pvp = e.pvp }
  end

  function handlers.look(P, input)
    local p = needPosition(input.position)
    local e = P.entity
    local function creatureAt(x, y, z)
      local c = index.atPos(x, y, z)
      if c then return c end
      local T = ops.playerAt(x, y, z)
      if T then return { kind = "hero", health = T.entity.health, name = T.name } end
      return nil
    end
    local result = look.describe(world, creatureAt, e, p,
      function(x, y, z) return S.corpses.at(x, y, z) end, visibility.lastVisibleFloor(e, W.bounds))
    local T = ops.playerAt(p.x, p.y, p.z)
    if T and T ~= P then
      result = util.copy(result)
      result.text = string.format("Você vê %s (nível %d).", T.name, T.entity.level)
    end
    ops.emitTo(P, "look", { text = result.text, position = p })
    return result
  end

  -- What a use did: the player placed anew and told.
  function ops.reportUse(P, result)
    ops.place(P)
    ops.emitTo(P, "used", { result = result })
    return result
  end

  function handlers.use(P, input)
    local e = P.entity
    P.pendingUse = nil
    if S.clock < P.passageUntil or dead(e) then
      ops.emitTo(P, "used", { result = false })
      return false
    end
    local ctx = ops.moveContext(P)
    if input.position == nil then
      return ops.reportUse(P, doors.useFacingTile(world, e, function(tile)
        return useModule.useTile(ctx, e, { x = tile.x, y = tile.y, z = tile.z })
      end))
    end
    local p = needPosition(input.position)
    -- Something usable farther away on this floor: walk next to it and use it on arrival, the
    -- way a far corpse is opened.
    if p.z == e.z and chebyshev(p, e) > 1 and useModule.usable(world.get(p.x, p.y, p.z)) then
      local walk = ops.startWalkNextTo(P, p)
      if not walk.ok then return walk end
      P.pendingOpen, P.pendingUse = nil, { x = p.x, y = p.y, z = p.z }
      return fail("walking")
    end
    return ops.reportUse(P, useModule.useTile(ctx, e, p))
  end

  -- A use the player walked to: done when the walk ended next to it.
  function ops.arriveToUse(P)
    local e, p = P.entity, P.pendingUse
    P.pendingUse = nil
    if p.z ~= e.z or chebyshev(p, e) > 1 or S.clock < P.passageUntil then return end
    ops.reportUse(P, useModule.useTile(ops.moveContext(P), e, p))
  end

  function handlers.openCorpse(P, input)
    local c
    local p = input.position ~= nil and needPosition(input.position) or nil
    if isStr(input.corpseId) then
      c = S.corpses.byId(input.corpseId)
    elseif p then
      c = S.corpses.at(p.x, p.y, p.z, true)
    end
    if not c or #c.items == 0 then return fail("no-corpse") end
    local ok, reason = ops.reachableCorpse(P, c.id)
    if ok then
      P.openCorpseId, P.pendingOpen = c.id, nil
      ops.emitTo(P, "corpse_opened", { corpseId = c.id })
      return { ok = true, corpseId = c.id }
    end
    if reason == "too-far" and input.approach ~= false then
      local walk = ops.startWalk(P, { x = c.x, y = c.y, z = c.z })
      if walk.ok and walk.steps then
        P.pendingOpen, P.pendingUse = c.id, nil
        return fail("walking", { corpseId = c.id })
      end
    end
    return fail(reason, { corpseId = c.id })
  end

  function handlers.closeCorpse(P)
    P.openCorpseId, P.pendingOpen = nil, nil
    return { ok = true }
  end

  function handlers.lootTake(P, input)
    local c, reason = ops.reachableCorpse(P, input.corpseId)
    if not c then return fail(reason) end
    local i = int(input.index)
    if not i then error("Índice inválido", 0) end
    local result, snapshot = ops.takeFrom(P, c, i)
    if not result.ok and result.reason == "full" then
      ops.emitTo(P, "inventory_full", {})
    end
    if snapshot then ops.announceLoot(P, c, { snapshot }) end
    return result
  end

  function handlers.lootAll(P, input)
    local c, reason = ops.reachableCorpse(P, input.corpseId)
    if not c then return fail(reason) end
    -- `taken` counts every item of which anything moved, the part of a stack topped up into
    -- a full bag included, so the answer agrees with the announced text.
    local taken, failed, i = {}, false, 1
    while i <= #c.items do
      local result, snapshot = ops.takeFrom(P, c, i)
      if not result.ok then
        failed = true
        i = i + 1
      end
      if snapshot then taken[#taken + 1] = snapshot end
    end
    if failed then ops.emitTo(P, "inventory_full", {}) end
    ops.announceLoot(P, c, taken)
    if #taken == 0 then return fail(failed and "full" or "empty", { taken = 0, left = #c.items }) end
    return { ok = true, taken = #taken, left = #c.items }
  end

  function handlers.bestiary(P, input)
    local sheet, reason = bestiary.sheet(P.bestiary, input.species)
    if not sheet then return fail(reason) end
    ops.emitTo(P, "bestiary_sheet", { species = input.species, sheet = sheet })
    return { ok = true, sheet = sheet }
  end

  function handlers.moveItem(P, input)
    local from, to = location(input.from), location(input.to)
    if not from or not to then return ops.itemResult(P, fail("invalid")) end
    return ops.itemResult(P, inventory.move(P.inventory, from, to, P.entity.level))
  end

  function handlers.equip(P, input)
    local from = location(input.from)
    if not from then return ops.itemResult(P, fail("invalid")) end
    return ops.itemResult(P, inventory.equip(P.inventory, from, P.entity.level))
  end

  function handlers.unequip(P, input)
    if not (isStr(input.slot) and rawget(items.SLOT_KIND, input.slot) ~= nil) then error("Slot inválido", 0) end
    return ops.itemResult(P, inventory.unequip(P.inventory, input.slot))
  end

  function handlers.useItem(P, input)
    local from = location(input.from)
    if not from or not inventory.validLocation(P.inventory, from) then return fail("invalid") end
    local item = inventory.get(P.inventory, from)
    local b = items.base(item)
    if b and b.slot then return ops.itemResult(P, inventory.equip(P.inventory, from, P.entity.level)) end
    return fail("not-usable")
  end

  function handlers.useOrb(P, input)
    local from, target = location(input.from), location(input.target)
    if not from or not target or not inventory.validLocation(P.inventory, from)
      or not inventory.validLocation(P.inventory, target) then
      return fail("invalid")
    end
    if (from.equip ~= nil and from.equip == target.equip)
      or (from.tab ~= nil and from.tab == target.tab and from.slot == target.slot) then
      return fail("invalid")
    end
    if dead(P.entity) then return fail("dead") end
    local orb = inventory.get(P.inventory, from)
    local ob = items.base(orb)
    local line = input.line
    if line ~= nil then line = int(line) end
    if not (ob and ob.orb ~= nil) or (input.line ~= nil and line == nil) then
      return fail("not-usable")
    end
    local item = inventory.get(P.inventory, target)
    if item == nil then return fail("empty") end
    local r = orbs.apply(orb.base, item, S.random, line)
    if type(r) ~= "table" or not r.ok then
      local reason = type(r) == "table" and r.reason or "invalid"
      ops.emitTo(P, "orb_failed", { name = ob.name, reason = reason })
      return fail(reason)
    end
    inventory.consume(P.inventory, from)
    local lines, name = util.array({}), item.name
    if r.destroyed then
      inventory.remove(P.inventory, target)
    else
      local now = r.item or item
      inventory.remove(P.inventory, target)
      inventory.restore(P.inventory, now, target)
      if inventory.get(P.inventory, target) ~= now then
        -- a slot that refuses the changed item keeps it in the bag
        inventory.keep(P.inventory, now)
      end
      name = now.name
      for i, mod in ipairs(items.effectiveMods(now)) do
        lines[i] = affixes.describe(mod)
      end
    end
    ops.refresh(P)
    ops.emitTo(P, "orb_used", { name = ob.name, target = name, destroyed = r.destroyed == true, lines = lines,
      message = r.message })
    return { ok = true, destroyed = r.destroyed == true }
  end

  function handlers.dropItem(P, input)
    local from = location(input.from)
    if not from or not inventory.validLocation(P.inventory, from) then return fail("invalid") end
    local e = P.entity
    if dead(e) then return fail("dead") end
    local item = inventory.remove(P.inventory, from)
    if item == nil then return fail("empty") end
    local pile = S.corpses.pileAt(e.x, e.y, e.z)
    if pile then
      pile.items[#pile.items + 1] = item
    else
      S.corpses.add({ x = e.x, y = e.y, z = e.z, kind = "pile", name = "monte de itens",
        items = util.array({ item }) }, S.clock)
    end
    ops.refresh(P)
    ops.emitTo(P, "item_dropped", { name = item.name })
    return { ok = true }
  end

  ---------------------------------------------------------------- chat, friends, parties
  local function seconds(ms)
    return math.ceil(ms / 1000)
  end

  function handlers.chat(P, input)
    local function refuse(reason, text, extra)
      ops.chatSystem(P, text or CHAT_TEXT[reason] or "Mensagem recusada.", reason)
      return fail(reason, extra)
    end
    local msg, reason = chat.parse(input)
    if not msg then return refuse(reason) end
    local attached, why = chat.resolveItems(P.inventory, msg.refs)
    if not attached then return refuse(why) end
    local ok, wait = P.limiter.check(S.clock)
    if not ok then
      return refuse("muted", string.format("Você está silenciado por %d s (mensagens demais).", seconds(wait)),
        { retryMs = wait })
    end
    local data = { source = "player", from = P.name, fromId = M.PLAYER_PREFIX .. P.id, text = msg.text,
      items = attached }
    if msg.channel == "local" then
      if msg.mode == "yell" then
        if S.clock < P.yellUntil then
          local left = P.yellUntil - S.clock
          return refuse("exhausted", string.format("Você está exausto: aguarde %d s para gritar de novo.",
            seconds(left)), { retryMs = left })
        end
        P.yellUntil = S.clock + YELL_MS
      end
      return { ok = true, heard = ops.deliverLocal(P.entity, msg.mode, data, P) }
    end
    if msg.channel == "global" then
      local heard = 0
      for _, id in ipairs(order) do
        local L = players[id]
        local copy = util.copy(data)
        copy.channel, copy.mode = "global", "say"
        if L == P then copy.self = true else heard = heard + 1 end
        ops.emitTo(L, "chat", copy)
      end
      return { ok = true, heard = heard }
    end
    local oid = S.byName[lower(msg.to)]
    local T = oid and players[oid]
    if not T then return refuse("not-online", string.format("O jogador '%s' não está online.", msg.to)) end
    if T == P then return refuse("self") end
    local copy = util.copy(data)
    copy.channel, copy.mode, copy.to = "private", "say", T.name
    ops.emitTo(T, "chat", copy)
    local own = util.copy(copy)
    own.self = true
    ops.emitTo(P, "chat", own)
    return { ok = true, heard = 1 }
  end

  local function friendFail(P, reason)
    ops.log(P, "friend", FRIEND_TEXT[reason] or FRIEND_OTHER, { tone = "warn", reason = reason })
    return fail(reason)
  end

  function handlers.friendAdd(P, input)
    local name = cleanName(input.name)
    if not name then return friendFail(P, "bad-name") end
    if input.verified == false then
      local reason = input.reason
      if not (isStr(reason) and #reason >= 1 and #reason <= 32 and reason:match("^[a-z%-]+$")) then
        reason = "not-found"
      end
      return friendFail(P, reason)
    end
    local lname = lower(name)
    if lname == lower(P.name) then return friendFail(P, "self") end
    if P.friends.set[lname] then return friendFail(P, "already") end
    if #P.friends.list >= M.MAX_FRIENDS then return friendFail(P, "full") end
    local oid = S.byName[lname]
    local O = oid and players[oid]
    if input.verified ~= true and not O then return friendFail(P, "not-found") end
    if O then name = O.name end
    P.friends.list[#P.friends.list + 1] = name
    P.friends.set[lname] = true
    friendSort(P.friends.list)
    ops.log(P, "friend", name .. " foi adicionado à lista de amigos.", { name = name })
    return { ok = true, name = name }
  end

  function handlers.friendRemove(P, input)
    local name = cleanName(input.name)
    if not name then return friendFail(P, "bad-name") end
    local lname = lower(name)
    if not P.friends.set[lname] then return friendFail(P, "not-friend") end
    local stored
    for i, n in ipairs(P.friends.list) do
      if lower(n) == lname then
        stored = table.remove(P.friends.list, i)
        break
      end
    end
    P.friends.set[lname] = nil
    ops.log(P, "friend", stored .. " foi removido da lista de amigos.", { name = stored })
    return { ok = true, name = stored }
  end

  local function partyFail(P, reason)
    if not isStr(reason) then reason = "invalid" end
    ops.chatSystem(P, PARTY_TEXT[reason] or PARTY_OTHER, reason)
    return fail(reason)
  end

  local function partyTarget(v)
    if not isStr(v) or v:sub(1, 2) ~= M.PLAYER_PREFIX then return nil end
    return players[v:sub(3)]
  end

  function handlers.partyInvite(P, input)
    local T = partyTarget(input.id)
    if not T then return partyFail(P, "not-online") end
    local a, b = P.entity, T.entity
    if T ~= P and (dead(b) or chebyshev(a, b) > PARTY_RANGE or abs(a.z - b.z) > PARTY_FLOORS) then
      return partyFail(P, "range")
    end
    local ok, reason = S.party.invite(P.id, T.id, S.clock, P.name, T.name)
    if not ok then return partyFail(P, reason) end
    ops.emitTo(T, "chat", { channel = "system", mode = "system", source = "system", from = "",
      text = P.name .. " convidou você para um grupo.", tone = "good" })
    return { ok = true }
  end

  function handlers.partyAccept(P, input)
    if not isStr(input.partyId) then return partyFail(P, "expired") end
    local ok, reason = S.party.accept(P.id, input.partyId, S.clock)
    if not ok then return partyFail(P, reason) end
    return { ok = true }
  end

  function handlers.partyDecline(P, input)
    if not isStr(input.partyId) then return partyFail(P, "expired") end
    S.party.decline(P.id, input.partyId)
    return { ok = true }
  end

  function handlers.partyRevoke(P, input)
    local T = partyTarget(input.id)
    if not T then return partyFail(P, "not-online") end
    if not S.party.revoke(P.id, T.id) then return partyFail(P, "leader") end
    return { ok = true }
  end

  function handlers.partyLeave(P)
    S.party.leave(P.id)
    return { ok = true }
  end

  function handlers.partyPassLeadership(P, input)
    local T = partyTarget(input.id)
    if not T then return partyFail(P, "not-online") end
    if not S.party.pass(P.id, T.id) then return partyFail(P, "leader") end
    return { ok = true }
  end

  function handlers.partyShared(P, input)
    if type(input.enabled) ~= "boolean" then return partyFail(P, "invalid") end
    if not S.party.shared(P.id, input.enabled) then return partyFail(P, "leader") end
    return { ok = true }
  end

  ---------------------------------------------------------------- dispatch
  function realm.command(id, input)
    local P = isStr(id) and players[id] or nil
    if not P then return fail("not-joined") end
    if type(input) ~= "table" or not isStr(input.type) or not M.COMMANDS[input.type] then
      return fail("unknown-command")
    end
    if ops.scryActive(P) then return fail("scry-active") end
    local kind = input.type
    local ok, answer = pcall(handlers[kind], P, input)
    if not ok then
      answer = fail("invalid", { error = type(answer) == "string" and answer or tostring(answer) })
    end
    if (kind == "cast" or kind == "useFlask") and type(answer) == "table" and answer.ok == false then
      ops.chatSystem(P, CAST_TEXT[answer.reason] or CAST_OTHER, answer.reason)
    end
    ops.trackTiles()
    return answer
  end
end

---------------------------------------------------------------- the tick
-- Provides ops: none.
-- Uses ops: blocked, clearSelection, emitNear, emitTo, place, scryActive, trackTiles, validTarget
--   (create); boss, fields, hurt, monsterAttack, monsterStepMs, playerAttack, spells, targetFor,
--   unindex (installCombat); monsterSay, moveContext, reachableCorpse (installCommands).
installStep = function(realm, S, ops, W)
  local world, index = W.world, W.index
  local players, order = S.players, S.order
  local WALK_TOLERANCE = 1e-9
  local TEMPLE_REACH, TEMPLE_QUIET = 1, 11
  local start = W.start
  local cities = W.cities

  local function playerKey(id) return M.PLAYER_PREFIX .. id end

  function realm.addField(x, y, z, kind, durationMs)
    if not (int(x) and int(y) and int(z)) then return false end
    if hazards.KINDS[kind] == nil then error("Campo desconhecido: " .. tostring(kind), 0) end
    if durationMs ~= nil and not (finite(durationMs) and durationMs >= 0) then return false end
    ops.fields.add(x, y, z, kind, durationMs ~= nil and S.clock + durationMs or nil)
    return true
  end

  ---------------------------------------------------------------- purge and respawn
  local function purgeMinions()
    local list = index.list
    for i = #list, 1, -1 do
      local c = list[i]
      if c.summoned and dead(c) then
        table.remove(list, i)
        ops.unindex(c)
        S.homes[c.id], S.respawnAt[c.id] = nil, nil
        S.voices.forget(c.id)
        ops.spells.clear(c)
        ops.fields.forget(c.id)
      end
    end
  end

  local function respawnDue()
    for _, c in ipairs(index.list) do
      local due = S.respawnAt[c.id]
      if due ~= nil and S.clock >= due and not c.summoned then
        local home = S.homes[c.id]
        if home and world.isWalkable(home.x, home.y, home.z) and not ops.blocked(home.x, home.y, home.z)
          and index.moveTo(c, home) then
          c.health, c.aiCooldownMs = c.maxHealth, 0
          S.respawnAt[c.id] = nil
          if bossModule.isBoss(c.kind) then
            ops.boss.reset(c)
            ops.spells.clear(c)
          end
          ops.emitNear(home, "creature_respawned", { targetId = c.id, position = pos(home) })
        end
      end
    end
  end

  ---------------------------------------------------------------- walking
  local function sameTile(a, b)
    return a.x == b.x and a.y == b.y and a.z == b.z
  end

  -- A failed or too-short chase search is repeated only when something it depended on changed:
  -- the player or the target moved, a tile changed, a step time passed, or a tile the search
  -- found taken is free again.
  local function stillTaken(taken, z)
    for i = 1, #taken, 2 do
      if not ops.blocked(taken[i], taken[i + 1], z) then return false end
    end
    return true
  end

  local function chaseStep(P)
    local e = P.entity
    if not e.chase or P.chasePaused or P.autoWalk then return nil end
    local t = ops.validTarget(P, P.selected)
    if not t or chebyshev(e, t) <= 1 then return nil end
    local memo = P.chaseMemo
    if memo and memo.from.x == e.x and memo.from.y == e.y and memo.from.z == e.z
      and memo.to.x == t.x and memo.to.y == t.y and memo.to.z == t.z
      and memo.rev == S.tileRev and S.clock - memo.at < (finite(e.stepMs) and e.stepMs or 0)
      and stillTaken(memo.taken, e.z) then
      return nil
    end
    P.chaseMemo = nil
    local tx, ty, tz = t.x, t.y, t.z
    local taken, n = {}, 0
    local function blockedFor(x, y, z)
      if x == tx and y == ty and z == tz then return false end
      if not ops.blocked(x, y, z) then return false end
      taken[n + 1], taken[n + 2], n = x, y, n + 2
      return true
    end
    local path = autowalk.findPath(world, blockedFor, pos(e), pos(t))
    if path and #path >= 2 then return path[1] end
    P.chaseMemo = { from = pos(e), to = pos(t), rev = S.tileRev, at = S.clock, taken = taken }
    return nil
  end

  local function tryStep(P, dx, dy)
    local e = P.entity
    local from = pos(e)
    if not movement.tryMove(ops.moveContext(P), e, dx, dy) then return false end
    local ms = progression.stepMsFor(e.stepMs, dx, dy)
    e.cool = ms / 1000
    ops.place(P)
    ops.emitNear(pos(e), "creature_moved", { from = from,
      to = { id = playerKey(P.id), x = e.x, y = e.y, z = e.z }, durationMs = ms }, P)
    return true
  end

  local function stepPlayer(P, dt)
    local e = P.entity
    e.cool = (finite(e.cool) and e.cool or 0) - dt / 1000
    if dead(e) or ops.scryActive(P) then return end
    local ready = e.cool <= WALK_TOLERANCE and S.clock >= P.passageUntil
    local intent = P.intent or { dx = 0, dy = 0 }
    local move, fromWalk
    if intent.dx ~= 0 or intent.dy ~= 0 then
      P.autoWalk, P.pendingOpen, P.pendingUse, P.chasePaused = nil, nil, nil, true
      move = intent
    elseif P.autoWalk then
      local w = P.autoWalk
      if w.target.z ~= e.z or #w.steps == 0 then
        P.autoWalk = nil
      else
        move, fromWalk = w.steps[1], true
      end
    end
    if not move and ready then move = chaseStep(P) end
    if move and ready then
      if tryStep(P, move.dx, move.dy) then
        if fromWalk and P.autoWalk then table.remove(P.autoWalk.steps, 1) end
      elseif fromWalk then
        local target = P.autoWalk.target
        local path = autowalk.findPath(world, ops.blocked, pos(e), target)
        if path and #path > 0 then
          P.autoWalk.steps = path
        else
          P.autoWalk, P.pendingOpen, P.pendingUse = nil, nil, nil
          ops.emitTo(P, "walk_failed", { position = pos(e) })
        end
      end
    end
    if P.pendingOpen and not P.autoWalk then
      local id = P.pendingOpen
      P.pendingOpen = nil
      local c = S.corpses.byId(id)
      if c and type(c.items) == "table" and #c.items > 0 and ops.reachableCorpse(P, id) then
        P.openCorpseId = id
        ops.emitTo(P, "corpse_opened", { corpseId = id })
      end
    end
    if P.pendingUse and not P.autoWalk then ops.arriveToUse(P) end
    if P.openCorpseId then
      local c = S.corpses.byId(P.openCorpseId)
      if not c or not corpsesModule.inReach(e, c) or type(c.items) ~= "table" or #c.items == 0 then
        P.openCorpseId = nil
        ops.emitTo(P, "corpse_closed", {})
      end
    end
  end

  ---------------------------------------------------------------- temple rest
  local function atTemple(e)
    if e.z == start.z and chebyshev(e, start) <= TEMPLE_REACH then return true end
    for _, city in ipairs(cities) do
      local t = city.valid and city.temple
      if t and e.z == t.z and chebyshev(e, t) <= TEMPLE_REACH then return true end
    end
    return false
  end

  local function quiet(e)
    for _, c in ipairs(index.list) do
      if alive(c) and c.z == e.z and chebyshev(c, e) <= TEMPLE_QUIET then return false end
    end
    return true
  end

  -- Rest tops up the charges only: a dose running at the temple goes on recovering.
  local function templeRest(P)
    local e = P.entity
    if alive(e) and S.clock >= (P.combatUntil or 0) and not ops.scryActive(P) and atTemple(e) and quiet(e) then
      if P.templeSince == nil then P.templeSince = S.clock end
      if S.clock - P.templeSince >= flasks.TEMPLE_REST_MS then
        for _, kind in ipairs({ "life", "mana" }) do
          P.flasks[kind].charges = flasks.DEFS[kind].maxCharges
        end
      end
    else
      P.templeSince = nil
    end
  end

  ---------------------------------------------------------------- auto-attack and the creatures
  local function autoAttack(P)
    if P.selected ~= nil and not ops.validTarget(P, P.selected) then ops.clearSelection(P) end
    local e = P.entity
    if not (P.automatic and P.selected and alive(e) and S.clock >= P.cooldown) then return end
    local t = ops.validTarget(P, P.selected)
    if t and t.z == e.z and chebyshev(t, e) == 1 then ops.playerAttack(P, S.clock) end
  end

  local function kindStepMs(c)
    return progression.stepDurationMs(monsters.stats(c.kind).speed, progression.DEFAULT_GROUND_SPEED)
  end

  -- Positions before the AI runs, in flat arrays kept from tick to tick.
  local bc, bx, by, bz = {}, {}, {}, {}

  local function runCreatures(dt)
    local list = index.list
    local count = #list
    for i = 1, count do
      local c = list[i]
      bc[i], bx[i], by[i], bz[i] = c, c.x, c.y, c.z
    end
    for i = count + 1, #bc do bc[i], bx[i], by[i], bz[i] = nil, nil, nil, nil end
    local blockers = {}
    for i, id in ipairs(order) do blockers[i] = players[id].entity end
    creatureAi.updateCreatureAI({
      world = world, creatures = index, elapsedMs = dt, deadBlocks = false,
      targetFor = function(c) return (ops.targetFor(c)) end,
      blockers = blockers,
      attack = ops.monsterAttack(S.clock),
      stepMsOf = function(c) return ops.monsterStepMs(c) end,
      thinkMs = 1000,
      orthogonalChase = true,
      stepMsFor = progression.stepMsFor,
    })
    for i = 1, count do
      local c, x, y, z = bc[i], bx[i], by[i], bz[i]
      if c.x ~= x or c.y ~= y or c.z ~= z then
        local to = { id = c.id, x = c.x, y = c.y, z = c.z }
        ops.emitNear(to, "creature_moved", { from = { x = x, y = y, z = z }, to = to,
          durationMs = progression.stepMsFor(kindStepMs(c), geometry.sign(c.x - x), geometry.sign(c.y - y)) })
      end
    end
  end

  local function heardBySomeone(c)
    for _, id in ipairs(order) do
      if chat.hears("yell", c, players[id].entity) then return true end
    end
    return false
  end

  local function bossesAndSpells(dt)
    local anyone = #order > 0
    local list = index.list
    for i = 1, #list do
      local c = list[i]
      if alive(c) and bossModule.isBoss(c.kind) then ops.boss.update(c, dt) end
      if anyone and alive(c) and monsterSpells.spellsOf(c.kind) then ops.spells.update(c, dt) end
    end
  end

  local function voices(dt)
    if #order == 0 then return end
    local list = index.list
    for i = 1, #list do
      local c = list[i]
      if alive(c) and speech.voicesOf(c.kind) and heardBySomeone(c) then
        local line = S.voices.advance(c.id, c.kind, dt)
        if line and alive(c) then ops.monsterSay(c, line.text, line.yell and "yell" or "say") end
      end
    end
  end

  local function fieldHit(e, hit, P)
    local damage = hit.damage
    if P then damage = progression.applyIncoming(e, damage) end
    ops.hurt(e, damage, e, S.clock, nil, P, "field-" .. hit.kind, hit.element)
  end

  local function fields()
    for _, id in ipairs(order) do
      local P = players[id]
      local e = P.entity
      if alive(e) then
        local hit = ops.fields.touch(playerKey(id), e.x, e.y, e.z, S.clock)
        if hit and alive(e) then fieldHit(e, hit, P) end
      else
        ops.fields.forget(playerKey(id))
      end
    end
    local list = index.list
    for i = 1, #list do
      local c = list[i]
      if alive(c) then
        local hit = ops.fields.touch(c.id, c.x, c.y, c.z, S.clock)
        -- A shielded boss takes nothing; its field timer stays on schedule.
        if hit and alive(c) and not ops.boss.shielded(c) then fieldHit(c, hit, nil) end
      else
        ops.fields.forget(c.id)
      end
    end
  end

  ---------------------------------------------------------------- step
  function realm.step(elapsedMs)
    if not (finite(elapsedMs) and elapsedMs >= 0) then error("Tempo decorrido inválido", 0) end
    local dt = min(M.TICK_MS, elapsedMs)
    S.clock = S.clock + dt
    S.party.prune(S.clock)
    purgeMinions()
    world.updatePassages(elapsedMs)
    S.hits.update(S.clock)
    S.blood.update(S.clock)
    for _, id in ipairs(order) do stepPlayer(players[id], dt) end
    for _, id in ipairs(order) do
      local P = players[id]
      local e = P.entity
      flasks.step(P.flasks, e, dt)
      progression.regenerate(e, dt, false)
      progression.regenerateBlocks(e, dt)
      templeRest(P)
    end
    for _, c in ipairs(index.list) do
      if alive(c) then progression.regenerateBlocks(c, dt) end
    end
    S.corpses.update(S.clock)
    respawnDue()
    for _, id in ipairs(order) do autoAttack(players[id]) end
    runCreatures(dt)
    bossesAndSpells(dt)
    voices(dt)
    fields()
    ops.trackTiles()
  end
end

return M
