-- fuzz/lua/ingame_input.lua: the online game of the ingame_input target and the state
-- mutation run (see fuzz/support/ingame_driver.hpp).
local util = require("core.util")
local app = require("view.app")
local helpers = require("fuzz.helpers")
local M = {}

local WINDOW = { width = 960, height = 704, density = 1 }
local PHASES = { "down", "up", "move", "cancel" }
local BUTTONS = { "left", "right", "middle", "touch" }
local boot

local function num(v, default)
  if type(v) == "number" and v == v and v > -1e300 and v < 1e300 then return v end
  return default
end

local function pick(list, v)
  return list[math.floor(num(v, 0)) % #list + 1]
end

-- Logs in, enters the first character and answers every request on the way.
local function enter()
  local pending = {}
  local function keep(frame)
    for _, r in ipairs(frame.requests or {}) do pending[#pending + 1] = r end
    return frame
  end
  local function answer(path, body)
    for i, r in ipairs(pending) do
      if r.path == path then
        table.remove(pending, i)
        keep(app.input({ type = "response", id = r.id, status = 200, body = body }))
        return
      end
    end
    error("no request for " .. path, 0)
  end
  keep(app.load(boot))
  keep(app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW }))
  keep(app.input({ type = "text", text = "ana" }))
  keep(app.input({ type = "key", key = "tab" }))
  keep(app.input({ type = "text", text = "segredo" }))
  keep(app.input({ type = "key", key = "enter" }))
  answer("/v1/sessions", { token = "tok" })
  answer("/v1/characters", util.array({ { id = 1, name = "Heroi", level = 3, world = "Brisa", lastPlayed = "ontem" } }))
  answer("/v1/worlds", util.array({ { name = "Brisa" } }))
  keep(app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW }))
  keep(app.input({ type = "key", key = "enter" }))
  answer("/v1/tickets", { ticket = "t", character = "Heroi",
    world = { name = "Brisa", host = "127.0.0.1", port = 7173, fingerprint = "ab" } })
end

local clock = 0

local function state(events)
  clock = clock + 50
  local list = type(events) == "table" and events or { events }
  app.receiveWorld({ { type = "world", event = "state", state = { clockMs = clock,
    player = { x = 5, y = 5, z = 7, health = 10, maxHealth = 10 }, events = list } } })
end

local INPUTS = {
  pointer = function(e)
    return { type = "pointer", phase = pick(PHASES, e.phase), id = math.floor(num(e.id, 0)) % 1000001,
      button = pick(BUTTONS, e.button), x = num(e.x, 0), y = num(e.y, 0), ctrl = e.ctrl == true }
  end,
  key = function(e) return { type = "key", key = type(e.key) == "string" and e.key or "escape" } end,
  wheel = function(e) return { type = "wheel", x = num(e.x, 0), y = num(e.y, 0), dy = num(e.dy, 0) } end,
  text = function(e) return { type = "text", text = type(e.text) == "string" and e.text or "" } end,
}

-- Structured mutation of recorded states ------------------------------------------------------
-- A recorded state, completed with the view fields no recording holds, has one of its fields
-- (top level, in records of its lists, in nested objects) set to a hostile shape; the clean
-- state and then the mutated one are received, each followed by a frame.

local fixtures = require("fuzz.fixtures")
local items = require("core.items")
local STATES = "fixtures/presentation/states/"
local MAX_DEPTH = 6

local SHAPE_ORDER = { "missing", "string", "boolean", "empty table", "array", "negative", "fraction", "huge",
  "negative huge", "beyond integers", "largest integer", "smallest integer", "1e30", "-1e30", "2^53 + 1", "2^63",
  "-2^63", "1e308", "-0.0" }
local SHAPES = {
  ["1e30"] = function() return 1e30 end,
  ["-1e30"] = function() return -1e30 end,
  ["2^53 + 1"] = function() return (1 << 53) + 1 end,
  ["2^63"] = function() return 2.0 ^ 63 end,
  ["-2^63"] = function() return -2.0 ^ 63 end,
  ["1e308"] = function() return 1e308 end,
  ["-0.0"] = function() return -0.0 end,
  missing = function() return nil end,
  string = function() return "x" end,
  boolean = function() return true end,
  ["empty table"] = function() return util.object({}) end,
  array = function() return util.array({ util.object({}), 1 }) end,
  negative = function() return -1 end,
  fraction = function() return 0.5 end,
  huge = function() return 1e300 end,
  ["negative huge"] = function() return -1e300 end,
  ["beyond integers"] = function() return 1e19 end,
  ["largest integer"] = function() return math.maxinteger end,
  ["smallest integer"] = function() return math.mininteger end,
}

local function item(uid, base, name, extra)
  return util.assign({ uid = uid, base = base, name = name, rarity = "normal", itemLevel = 1, mods = util.array({}) },
    extra or {})
end

local function pos(x, y, z) return { x = x, y = y, z = z } end

-- The fields the realm's view carries that the recordings lack, and an item in the bag and
-- in the hand, so the loot window, party panel and item cells all read something.
local function completed(seed)
  local s = util.copy(seed)
  local p = type(s.player) == "table" and s.player or {}
  local x, y, z = num(p.x, 3), num(p.y, 4), num(p.z, 7)
  local weapon = items.EQUIPMENT_BASES[1]
  local function fill(name, value) if s[name] == nil then s[name] = value end end
  fill("openCorpse", { id = "corpse-1", kind = "rat", name = "Rato", x = x + 1, y = y, z = z, dir = 4,
    createdAt = 0, lootUntil = 60000, items = util.array({ item(901, "gold", "Moedas de ouro", { count = 3 }),
      item(902, weapon, "Arma", { rarity = "rare" }) }) })
  fill("targetId", "creature-1")
  fill("lastAttack", { ok = true, damage = 3, killed = false, targetId = "creature-1" })
  fill("walkTarget", pos(x + 2, y, z))
  fill("party", { id = "1", selfId = "p:1", leaderId = "p:1", sharedRequested = false, sharedEnabled = false,
    bonusPct = 10, reason = "inactive", invites = util.array({ "p:9" }), members = util.array({
      { id = "p:1", name = "Ana", level = 12, x = x, y = y, z = z, eligible = true },
      { id = "p:7", name = "Bia", level = 10, x = x + 1, y = y + 1, z = z, eligible = false, reason = "inactive" } }) })
  fill("observed", { count = 1, remainingMs = 1500 })
  -- what the scene draws and lights: a lit player, a lit player beside it, a corpse, a stain, hits
  if type(s.player) == "table" and s.player.light == nil then s.player.light = { intensity = 3, color = 0xffb020 } end
  if type(s.creatures) == "table" then
    s.creatures[#s.creatures + 1] = { id = "p:7", kind = "hero", name = "Bia", player = true, x = x + 1, y = y + 1,
      z = z, dir = 2, health = 30, maxHealth = 30, level = 10, skull = true, light = { intensity = 2, color = 0xffffff } }
  end
  local function listed(name, value)
    if type(s[name]) == "table" and next(s[name]) == nil then s[name] = util.array(value) end
  end
  listed("corpses", { { x = x + 1, y = y + 1, z = z, kind = "rat", dir = 1, blood = "td_world_blood_a",
    bloodColor = "green", sack = "td_items_sack_tint", best = "rare" } })
  listed("blood", { { x = x - 1, y = y, z = z, blood = "td_world_blood_c", bloodColor = "red" } })
  listed("hits", { { x = x + 1, y = y, z = z, amount = 42, startedAt = clock }, { x = x, y = y, z = z, amount = 3.5,
    startedAt = clock } })
  local inv = type(s.inventory) == "table" and s.inventory
  local tab = inv and type(inv.tabs) == "table" and type(inv.tabs[1]) == "table" and inv.tabs[1]
  if tab and type(tab.slots) == "table" and next(tab.slots) == nil then
    tab.slots["1"] = item(903, "orb_caos", "Orb do Caos", { count = 2 })
  end
  if inv and type(inv.equipment) == "table" and next(inv.equipment) == nil then
    inv.equipment.weapon = item(904, weapon, "Arma Mágica", { rarity = "magic" })
  end
  if type(s.events) == "table" and #s.events == 0 then
    s.events = util.array({
      { type = "attack", ok = true, damage = 4, killed = false, attackerId = "player", targetId = "creature-1",
        attacker = pos(x, y, z), target = pos(x + 1, y, z) },
      { type = "fx", fx = "fire", kind = "burst", position = pos(x + 1, y, z), tiles = util.array({ pos(x + 1, y, z) }),
        durationMs = 500, spell = "exevo_flam", element = "fire" },
      { type = "chat", channel = "local", mode = "say", from = "Bia", fromId = "p:7", text = "oi",
        position = pos(x + 1, y, z), floor = z },
      { type = "items_looted", corpseId = "corpse-1", text = "Você pegou: 3 Moedas de ouro.", rarity = "normal",
        items = util.array({ { name = "Moedas de ouro", count = 3, rarity = "normal", base = "gold" } }) },
      { type = "level_up", level = 13, from = 12 },
      { type = "player_moved", position = pos(x, y, z) },
      { type = "orb_used", name = "Orb do Caos", target = "Arma", lines = util.array({ "+3 de ataque" }) },
    })
  end
  return s
end

local recorded, known = {}, {}
local function seedState(name)
  if not known[name] then return nil end
  recorded[name] = recorded[name] or fixtures.json(STATES .. name .. ".json")
  return completed(recorded[name])
end

-- Every path below the state (keys in sorted order), down to MAX_DEPTH.
local function paths(value, prefix, out)
  if type(value) ~= "table" or #prefix >= MAX_DEPTH then return out end
  local keys = {}
  for k in pairs(value) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == "number"
  end)
  for _, k in ipairs(keys) do
    local path = { table.unpack(prefix) }
    path[#path + 1] = k
    out[#out + 1] = path
    paths(value[k], path, out)
  end
  return out
end

-- Every mutation of the named recordings: all of the first, and of each other only the
-- fields in which it differs from the first (with everything below them).
function M.plan(names)
  local out = util.array({})
  local first
  for _, name in ipairs(names) do
    local s = seedState(name)
    local candidates = {}
    local function walk(a, b, prefix)
      local keys = {}
      for k in pairs(a) do keys[k] = true end
      for k in pairs(type(b) == "table" and b or {}) do keys[k] = true end
      for k in pairs(keys) do
        local path = { table.unpack(prefix) }
        path[#path + 1] = k
        local mine, theirs = a[k], type(b) == "table" and b[k] or nil
        if mine == nil then
          candidates[#candidates + 1] = path
        elseif not helpers.same(mine, theirs) then
          if type(mine) == "table" and type(theirs) == "table" and #path < MAX_DEPTH then
            candidates[#candidates + 1] = path
            walk(mine, theirs, path)
          else
            candidates[#candidates + 1] = path
            for _, p in ipairs(paths(mine, path, {})) do candidates[#candidates + 1] = p end
          end
        end
      end
    end
    walk(s, first, {})
    table.sort(candidates, function(a, b) return table.concat(a, ".") < table.concat(b, ".") end)
    for _, path in ipairs(candidates) do
      for _, shape in ipairs(SHAPE_ORDER) do
        out[#out + 1] = { type = "mutate", seed = name, path = util.array(path), shape = shape }
      end
    end
    first = first or s
  end
  return out
end

-- The seed with the field at `path` set to `shape`; nil when the mutation names nothing.
local function mutated(m)
  local s = seedState(m.seed)
  local make = SHAPES[m.shape]
  if not s or not make or type(m.path) ~= "table" or #m.path == 0 then return nil end
  local parent = s
  for i = 1, #m.path - 1 do
    parent = parent[m.path[i]]
    if type(parent) ~= "table" then return nil end
  end
  parent[m.path[#m.path]] = make()
  return s
end

local function receive(s, keepClock)
  clock = clock + 50
  if not keepClock and math.type(s.clockMs) then s.clockMs = clock end
  app.receiveWorld({ { type = "world", event = "state", state = s } })
  return app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW })
end

local function mutate(m)
  local s = mutated(m)
  if not s then return nil end
  receive(seedState(m.seed))
  return receive(s, m.path[1] == "clockMs")
end

function M.keep(catalog, map, names)
  boot = { catalog = catalog, map = map, offline = false, siteUrl = "https://example.invalid" }
  for _, name in ipairs(names) do known[name] = true end
  return true
end

function M.run(input)
  enter()
  state({})
  for _, item in ipairs(type(input) == "table" and input or {}) do
    local kind = type(item) == "table" and item.type
    if INPUTS[kind] then
      app.input(INPUTS[kind](item))
    elseif kind == "mutate" then
      mutate(item)
    elseif kind == "step" then
      app.step({ elapsedMs = num(item.ms, 16), intent = { dx = math.floor(num(item.dx, 0)) % 3 - 1,
        dy = math.floor(num(item.dy, 0)) % 3 - 1 }, window = WINDOW })
    else
      state(item)
    end
  end
  return app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW })
end


-- The exhaustive run: enter once (and press `keys`), then one mutation per call; the frame
-- after the mutated state, or false for a mutation that names nothing.
function M.prepare(keys)
  enter()
  state({})
  for _, key in ipairs(type(keys) == "table" and keys or {}) do app.input({ type = "key", key = key }) end
  return true
end

function M.mutation(m) return mutate(m) or false end

return M
