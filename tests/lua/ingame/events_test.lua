-- Realm events of an online game's states become on-screen messages; the online game sends its
-- intent and commands as world operations.
local test = require("test")
local util = require("core.util")
local driver = require("support.app_driver")
local app = require("view.app")
local kit = require("view.ui.kit")
local items = require("core.items")

-- Logs in, enters the first character and hands in a first state.
local function online()
  local d = driver.loggedIn(3, { map = test.fixtureJson("fixtures/realm/realm_small.json") })
  d.key("enter")
  d.reply(d.find("POST", "/v1/tickets").id, 200, { ticket = "t", character = "Heroi1",
    world = { name = "Brisa", host = "127.0.0.1", port = 7173, fingerprint = "ab" } })
  d.clock = 1000
  function d.state(events)
    d.clock = d.clock + 100
    return d.world_event({ event = "state", state = { clockMs = d.clock, player = { x = 5, y = 5, z = 7 },
      events = util.array(events or {}) } })
  end
  d.state()
  return d
end

-- The UI texts of a step frame that a baseline frame did not show, with their colours.
local function shown(frame)
  local out = {}
  for _, c in ipairs(frame.ui and frame.ui.commands or {}) do
    if c.kind == "text" and not c.shadow then out[#out + 1] = c end
  end
  return out
end

local function newMessages(d, events)
  local before = {}
  for _, c in ipairs(shown(d.step(0))) do before[c.text] = true end
  d.state(events)
  local out = {}
  for _, c in ipairs(shown(d.step(0))) do
    if not before[c.text] then out[#out + 1] = { c.text, c.color and { c.color[1], c.color[2], c.color[3] } } end
  end
  table.sort(out, function(a, b) return a[1] < b[1] end)
  return out
end

local function rgb(color) return { color[1], color[2], color[3] } end
local C = kit.colors
local LOOK = { 200, 230, 200 }

local function lines(n)
  local list = {}
  for i = 1, n do list[i] = "linha " .. i end
  return util.array(list)
end

local ROWS = {
  { "experience", { { type = "experience_gained", amount = 12 } }, { { "Você ganhou 12 de experiência", C.text } } },
  { "experience floored", { { type = "experience_gained", amount = 7.9 } },
    { { "Você ganhou 7 de experiência", C.text } } },
  { "level up", { { type = "level_up", level = 3, from = 2 } },
    { { "Nível 3!", C.accent }, { "Você subiu do nível 2 para o 3", C.accent } } },
  { "skill up with its label or id", { { type = "skill_up", skill = "zz", level = 4 } },
    { { "Você avançou em zz (4)", C.ok } } },
  { "items looted: the realm's text once, in the rarity colour",
    { { type = "items_looted", text = "Você pegou: 4 Moedas de ouro.", rarity = "magic" } },
    { { "Você pegou: 4 Moedas de ouro.", items.RARITIES.magic and items.RARITIES.magic.color or C.text } } },
  { "items looted of an unknown rarity", { { type = "items_looted", text = "Você pegou: Pedra.", rarity = 5 } },
    { { "Você pegou: Pedra.", C.text } } },
  { "one item lost", { { type = "items_lost", count = 1 } },
    { { "Você perdeu 1 item. Recupere no seu corpo.", C.danger } } },
  { "three items lost", { { type = "items_lost", count = 3 } },
    { { "Você perdeu 3 itens. Recupere no seu corpo.", C.danger } } },
  { "walk failed twice shows once", { { type = "walk_failed" }, { type = "walk_failed" } },
    { { "Não há caminho.", C.muted } } },
  { "look twice keeps the newer", { { type = "look", text = "Uma rocha." }, { type = "look", text = "Um rato." } },
    { { "Um rato.", LOOK } } },
  { "refusals replace each other", { { type = "item_refused", reason = "level" }, { type = "inventory_full" } },
    { { "Bolsa cheia.", C.danger } } },
  { "orb destroyed", { { type = "orb_used", name = "Orb", target = "Anel", destroyed = true } },
    { { "Orb: Anel foi destruído!", C.danger } } },
  { "orb used with two lines", { { type = "orb_used", name = "Orb", target = "Anel", lines = lines(2) } },
    { { "  linha 1", C.mod }, { "  linha 2", C.mod }, { "Orb em Anel", C.accent } } },
  { "orb used with eight lines keeps the last six",
    { { type = "orb_used", name = "Orb", target = "Anel", lines = lines(8) } },
    { { "  linha 3", C.mod }, { "  linha 4", C.mod }, { "  linha 5", C.mod }, { "  linha 6", C.mod },
      { "  linha 7", C.mod }, { "  linha 8", C.mod } } },
  { "malformed rows raise nothing and show nothing", {
    { type = "experience_gained", amount = "x" }, { type = "experience_gained" },
    { type = "experience_gained", amount = 0 / 0 }, { type = "experience_gained", amount = math.huge },
    { type = "level_up", level = 2 }, { type = "level_up", level = "3", from = 2 },
    { type = "skill_up", skill = 3, level = 2 }, { type = "skill_up", skill = "sword", level = "x" },
    { type = "items_looted" }, { type = "items_looted", text = {} },
    { type = "items_lost", count = 0 }, { type = "items_lost", count = "2" }, { type = "items_lost", count = -1 },
    { type = "items_lost", count = 1e300 }, { type = "experience_gained", amount = -2 ^ 64 },
    { type = "orb_used", name = "Orb" }, { type = "orb_used", name = "Orb", target = {}, lines = "x" },
    { type = "look" }, { type = "look", text = 5 }, { type = "bestiary_tier", species = "rat" },
    { type = "item_used" }, { type = "item_dropped", name = false }, { type = "city_enter" },
    { type = "city_leave", name = {} }, { type = "city_citizen" }, { type = "announcement", text = 5 },
    { type = "bestiary_sheet", species = "rat", sheet = "x" }, { type = "no_such_event", amount = 1 },
    { type = "chat" }, { type = "log", text = {} }, { type = 7 }, 5, "texto",
  }, {} },
}

-- Reasons shown by the refusals, each danger.
local REFUSED = {
  item_refused = {
    level = "Nível insuficiente para esse item.", ["wrong-slot"] = "Esse item não vai nesse lugar.",
    full = "Bolsa cheia.", ["not-equipable"] = "Esse item não pode ser equipado.", other = "Não foi possível.",
    [""] = "Não foi possível.",
  },
  orb_failed = {
    ["wrong-rarity"] = "Essa orb não funciona na raridade do item.",
    ["unique-blocked"] = "Itens únicos não aceitam orbs.",
    ["not-equipment"] = "Orbs só funcionam em equipamentos.",
    ["no-lines"] = "O item não tem linhas para mudar.",
    ["pool-empty"] = "Não há afixo disponível para sortear.",
    ["protection-limit"] = "O item já tem duas linhas protegidas.",
    ["no-slots"] = "O item não tem mais slots de reforço.",
    ["upgrade-limit"] = "O item atingiu o limite de reforços.",
    ["tier-unknown"] = "Uma linha antiga não pode ser lapidada.",
    other = "A orb não teve efeito.", [""] = "A orb não teve efeito.",
  },
}
for type_, reasons in pairs(REFUSED) do
  for reason, text in pairs(reasons) do
    ROWS[#ROWS + 1] = { type_ .. " " .. reason, { { type = type_, reason = reason } }, { { text, C.danger } } }
  end
end
ROWS[#ROWS + 1] = { "orb failed without a reason", { { type = "orb_failed" } }, { { "A orb não teve efeito.", C.danger } } }

local function worldOps(d, op)
  local out = {}
  for _, w in ipairs(d.world) do if w.op == op then out[#out + 1] = w end end
  return out
end

local function stepWith(d, dx, dy)
  return d.keep(app.step({ elapsedMs = 16, intent = { dx = dx, dy = dy }, window = d.window }))
end

return {
  ["each event row gives its messages in their colours"] = function()
    for _, row in ipairs(ROWS) do
      local d = online()
      local want = {}
      for _, m in ipairs(row[3]) do want[#want + 1] = { m[1], rgb(m[2]) } end
      table.sort(want, function(a, b) return a[1] < b[1] end)
      test.eq(newMessages(d, row[2]), want, row[1])
    end
  end,

  ["a seventh message pushes out the oldest"] = function()
    local d = online()
    local events = {}
    for i = 1, 7 do events[i] = { type = "experience_gained", amount = i } end
    d.state(events)
    local texts = table.concat(driver.texts(d.step(0)), "\n")
    test.expect(not texts:find("Você ganhou 1 de", 1, true), "the oldest is gone")
    for i = 2, 7 do test.expect(texts:find("Você ganhou " .. i .. " de", 1, true), "message " .. i) end
  end,

  ["a held direction sends one input and its release one more"] = function()
    local d = online()
    stepWith(d, 1, 0)
    stepWith(d, 1, 0)
    stepWith(d, 1, 0)
    stepWith(d, 0, 0)
    stepWith(d, 0, 0)
    local ops = worldOps(d, "input")
    test.eq(ops, { { op = "input", dx = 1, dy = 0 }, { op = "input", dx = 0, dy = 0 } })
    for _, op in ipairs(ops) do
      test.eq({ math.type(op.dx), math.type(op.dy) }, { "integer", "integer" })
    end
  end,

  ["the context menu invites another player and never the own party identity"] = function()
    local loop = require("support.loop_world")
    for _, row in ipairs({
      { "another player", { id = "1", selfId = "p:1", leaderId = "p:1" }, true },
      { "without a party", nil, true },
      { "the own party identity", { id = "1", selfId = "p:2", leaderId = "p:2" }, false },
    }) do
      local d = online()
      d.clock = d.clock + 100
      d.world_event({ event = "state", state = { clockMs = d.clock, player = { x = 5, y = 5, z = 7 }, party = row[2],
        creatures = util.array({ { id = "p:2", player = true, name = "Bia", x = 6, y = 5, z = 7, health = 10,
          maxHealth = 10 } }), events = util.array() } })
      d.step(0)
      d.input(loop.tileClick(1, 0, "right", true))
      local texts = table.concat(driver.texts(d.step(0)), "\n")
      test.expect(texts:find("Olhar", 1, true), row[1] .. ": the menu is open")
      test.eq(texts:find("Convidar para grupo", 1, true) ~= nil, row[3], row[1])
      if row[3] then
        d.click("Convidar para grupo")
        local sent = worldOps(d, "command")
        test.eq(sent[#sent].command, { type = "partyInvite", id = "p:2" }, row[1] .. ": the invite")
      end
    end
  end,

  ["an open corpse or a player without a finite position opens no loot window and raises nothing"] = function()
    local player = { x = 5, y = 5, z = 7 }
    local corpse = { id = "corpse-1", name = "Rato", x = 6, y = 5, z = 7, items = util.array() }
    local function with(fields, base)
      local t = util.copy(base)
      for k, v in pairs(fields) do t[k] = v end
      return t
    end
    local rows = {
      { "a corpse beside the player", corpse, player, true },
      { "an empty table", {}, player, false },
      { "an array", util.array({ 6, 5, 7 }), player, false },
      { "no y", with({ y = false }, corpse), player, false },
      { "a text x", with({ x = "6" }, corpse), player, false },
      { "table coordinates", with({ x = {}, y = {} }, corpse), player, false },
      { "boolean coordinates", with({ x = true, y = false }, corpse), player, false },
      { "a NaN x", with({ x = 0 / 0 }, corpse), player, false },
      { "an infinite y", with({ y = -math.huge }, corpse), player, false },
      { "a player without x", corpse, { y = 5, z = 7 }, false },
      { "a player with a text y", corpse, { x = 5, y = "cinco", z = 7 }, false },
      { "a player at infinity", corpse, { x = math.huge, y = 5, z = 7 }, false },
      { "a huge corpse position", with({ x = 1e300, y = -1e300 }, corpse), player, true },
      { "an integer corpse position at the limit", with({ x = math.maxinteger, y = math.mininteger }, corpse), player, true },
      { "a fractional corpse position", with({ x = 6.5, y = -4.25 }, corpse), player, true },
    }
    for _, row in ipairs(rows) do
      local d = online()
      d.clock = d.clock + 100
      d.world_event({ event = "state", state = { clockMs = d.clock, player = row[3], openCorpse = row[2],
        creatures = util.array({ { id = "creature-1", name = "Rato", x = 7, y = 6, z = 7, health = 5, maxHealth = 5 } }),
        events = util.array() } })
      local ok, frame = pcall(d.step, 0)
      test.expect(ok, row[1] .. ": " .. tostring(frame))
      local shown = table.concat(driver.texts(frame), "\n"):find("Corpo de Rato", 1, true) ~= nil
      test.eq(shown, row[4], row[1] .. ": the loot window")
      d.key("t")
      d.step(0)
      local attacked, err = pcall(d.click, "Atacar")
      test.expect(attacked, row[1] .. ": attack nearest: " .. tostring(err))
      test.expect(pcall(d.key, "escape"), row[1] .. ": escape")
      test.expect(pcall(d.step, 0), row[1] .. ": the frame after escape")
    end
  end,

  ["light sends nothing and other commands leave as copies"] = function()
    local d = online()
    d.key("l")
    test.eq(worldOps(d, "command"), {}, "light stays local")
    d.key("q")
    test.eq(worldOps(d, "command"), { { op = "command", command = { type = "useFlask", kind = "life" } } })
  end,
}
