-- view.app out of game: account replies, the login and character flow, the form fields and
-- the Frames it assembles, driven as the frame loop drives it.
local test = require("test")
local util = require("core.util")
local app = require("view.app")
local driver = require("support.app_driver")

local LOGIN_TITLE, CHARS_TITLE = "Entre na sua conta", "Escolha seu personagem"

-- The text shows on screen, possibly wrapped over several lines.
local function hasPrefix(frame, text)
  return table.concat(driver.texts(frame), " "):find(text, 1, true) ~= nil
end

local function paths(requests)
  local out = {}
  for _, r in ipairs(requests or {}) do out[#out + 1] = r.method .. " " .. r.path end
  return out
end

-- Each request kind brought to the point where its reply is due.
local KINDS = {
  login = {
    setup = function()
      local d = driver.new()
      d.step()
      d.text("ana"); d.key("tab"); d.text("segredo"); d.key("enter")
      return d, d.find("POST", "/v1/sessions").id
    end,
    fallback = "Falha no login", screen = LOGIN_TITLE,
  },
  characters = {
    setup = function()
      local d = driver.new()
      d.step()
      d.text("ana"); d.key("tab"); d.text("segredo"); d.key("enter")
      d.reply(d.find("POST", "/v1/sessions").id, 200, { token = "tok" })
      return d, d.find("GET", "/v1/characters").id
    end,
    fallback = "Sessão expirada", screen = LOGIN_TITLE,
  },
  ticket = {
    setup = function()
      local d = driver.loggedIn(3)
      d.key("enter")
      return d, d.find("POST", "/v1/tickets").id
    end,
    fallback = "Falha ao entrar no mundo", screen = CHARS_TITLE,
  },
}

local BIG = string.rep("erro ", 209716) -- about 1 MiB

local REPLIES = {
  { "transport error", function(d, id) return d.fail(id) end, "Servidor de login indisponível" },
  { "200 without body", function(d, id) return d.reply(id, 200, nil) end, "fallback" },
  { "200 with a string body", function(d, id) return d.reply(id, 200, "ok") end, "fallback" },
  { "200 with mistyped fields", function(d, id)
    return d.reply(id, 200, { token = 7, ticket = 7, world = "Brisa", name = 3 })
  end, "fallback" },
  { "401 with a text error", function(d, id) return d.reply(id, 401, { error = "Conta ou senha inválida" }) end,
    "Conta ou senha inválida" },
  { "401 with a numeric error", function(d, id) return d.reply(id, 401, { error = 401 }) end, "fallback" },
  { "500 with an HTML page", function(d, id) return d.reply(id, 500, nil) end, "fallback" },
  { "401 with a 1 MiB error", function(d, id) return d.reply(id, 401, { error = BIG }) end, "erro erro" },
}

-- A service text with every kind of control the font cannot draw, and one with nothing else.
-- Format characters such as U+202E are no controls: they stay.
local HOSTILE, HOSTILE_CLEAN = "Li\nnha\27[31m\7\0 \r\t\194\133\226\128\174fim", "Linha[31m \226\128\174fim"
local ONLY_CONTROLS = "\n\27\7\0\r\t\127\194\133"

local function entered(d)
  d.key("enter")
  return d.find("POST", "/v1/tickets").id
end

local function ticket(d, character, worldName)
  d.list({ name = "Heroi1", world = "Brisa" })
  d.reply(entered(d), 200, { ticket = "t", character = character,
    world = { name = worldName, host = "127.0.0.1", port = 7173, fingerprint = "ab" } })
end

local function listOf(record)
  record.id = record.id or 1
  record.level = 3
  return util.array({ record })
end

-- Each field the account service or the world sends: how a text arrives there (d.list answers
-- the login with one character), and what then shows, given the cleaned text or nil when
-- nothing is left.
local SERVICE_FIELDS = {
  { "login error", function(d, text)
    d.text("ana"); d.key("tab"); d.text("segredo"); d.key("enter")
    d.reply(d.find("POST", "/v1/sessions").id, 401, { error = text })
  end, function(clean) return clean or "Falha no login" end },
  { "character list error", function(d, text)
    d.text("ana"); d.key("tab"); d.text("segredo"); d.key("enter")
    d.reply(d.find("POST", "/v1/sessions").id, 200, { token = "tok" })
    d.reply(d.find("GET", "/v1/characters").id, 401, { error = text })
  end, function(clean) return clean or "Sessão expirada" end },
  { "ticket error", function(d, text)
    d.list({ name = "Heroi1", world = "Brisa" })
    d.reply(entered(d), 403, { error = text })
  end,
    function(clean) return clean or "Falha ao entrar no mundo" end },
  { "character name", function(d, text) d.list({ name = text }) end,
    function(clean) return clean or "Nenhum personagem ainda" end },
  { "character world", function(d, text) d.list({ name = "Ana", world = text, lastPlayed = "ontem" }) end,
    function(clean) return (clean or "") .. " · ontem" end },
  { "character last played", function(d, text) d.list({ name = "Ana", world = "Brisa", lastPlayed = text }) end,
    function(clean) return clean and "Brisa · " .. clean or "Brisa" end },
  { "world of the entered character", function(d, text)
    d.list({ name = "Ana", world = text })
    entered(d)
  end, function(clean) return "Conectando a " .. (clean or "") .. "..." end },
  { "ticket world", function(d, text) ticket(d, "Heroi1", text) end,
    function(clean) return "Conectando a " .. (clean or "Brisa") .. "..." end },
  { "world closed message", function(d, text)
    ticket(d, "Heroi1", "Brisa")
    d.world_event({ event = "closed", message = text })
  end, function(clean) return clean or "Desconectado do mundo." end },
  { "ticket character in the title", function(d, text)
    ticket(d, text, "Brisa")
    d.world_event({ event = "state", state = { clockMs = 100, player = { x = 5, y = 5, z = 7 },
      events = util.array({}) } })
  end, function(clean) return "Tarnwick | " .. (clean or "Heroi1") .. " | Nv 1" end, "title" },
}

-- Some byte of a text is a C0 control, DEL or starts a C1 control.
local function hasControl(text) return text:find("[%z\1-\31\127]") or text:find("\194[\128-\159]") end

return {
  ["every refused reply of every request shows its status and never raises"] = function()
    for name, kind in pairs(KINDS) do
      for _, case in ipairs(REPLIES) do
        local label = name .. " / " .. case[1]
        local d, id = kind.setup()
        local answer = case[2](d, id)
        test.eq(paths(answer.requests), {}, label .. ": queue")
        local drawn = d.step()
        driver.checkNumbers(drawn)
        local want = case[3] == "fallback" and kind.fallback or case[3]
        test.expect(hasPrefix(drawn, want), label .. ": status " .. want)
        test.expect(driver.shows(drawn, kind.screen), label .. ": screen")
        -- The token survives only a refused ticket: the next list request still carries it.
        if name == "ticket" then
          d.click("Sair")
          test.eq(d.find("DELETE", "/v1/sessions").token, "tok", label .. ": token kept")
        end
      end
    end
  end,

  ["the service's texts lose their controls, and an empty one gives way to the fallback"] = function()
    for _, field in ipairs(SERVICE_FIELDS) do
      for _, sample in ipairs({ { HOSTILE, HOSTILE_CLEAN }, { ONLY_CONTROLS, nil } }) do
        local label = field[1] .. (sample[2] and "" or ", nothing left")
        local d = driver.new({ map = test.fixtureJson("fixtures/realm/realm_small.json") })
        d.step()
        function d.list(record)
          d.text("ana"); d.key("tab"); d.text("segredo"); d.key("enter")
          d.reply(d.find("POST", "/v1/sessions").id, 200, { token = "tok" })
          d.reply(d.find("GET", "/v1/characters").id, 200, listOf(record))
        end
        field[2](d, sample[1])
        local drawn = d.step()
        local want = field[3](sample[2])
        if field[4] == "title" then
          test.eq(drawn.title, want, label)
        else
          test.expect(hasPrefix(drawn, want), label .. ": shows " .. want)
        end
        for _, text in ipairs(driver.texts(drawn)) do
          test.expect(not hasControl(text), label .. ": a control drawn in " .. text)
        end
        test.expect(not hasControl(drawn.title), label .. ": a control in the title")
      end
    end
  end,

  ["a refused world list changes nothing; a refused token drops the session"] = function()
    local d = driver.new()
    d.step()
    d.text("ana"); d.key("tab"); d.text("segredo"); d.key("enter")
    local bad = d.reply(d.find("POST", "/v1/sessions").id, 200, { token = "a\nb" })
    test.eq(paths(bad.requests), {}, "token with a control byte")
    d.key("enter")
    d.reply(d.find("POST", "/v1/sessions").id, 200, { token = "tok" })
    d.reply(d.find("GET", "/v1/characters").id, 200, driver.characters(2))
    local worlds = d.reply(d.find("GET", "/v1/worlds").id, 500, nil)
    test.eq(paths(worlds.requests), {})
    test.expect(driver.shows(d.step(), CHARS_TITLE), "still on the characters")
  end,

  ["login queues the session, list and world requests with ids and the token"] = function()
    local d = driver.loggedIn(8)
    local got = {}
    for _, r in ipairs(d.requests) do got[#got + 1] = { r.id, r.method, r.path, r.token } end
    test.eq(got, { { 1, "POST", "/v1/sessions" }, { 2, "GET", "/v1/characters", "tok" },
      { 3, "GET", "/v1/worlds", "tok" } })
    test.eq(d.requests[1].body, { name = "ana", password = "segredo" })
    test.expect(driver.shows(d.drawn, "Heroi1"), "characters shown")
  end,

  ["logout sends DELETE with the token, then a late ticket reply is dropped"] = function()
    local d = driver.loggedIn(3)
    d.key("enter")
    local ticket = d.find("POST", "/v1/tickets")
    test.eq(ticket.body, { characterId = 1 })
    d.click("Sair")
    local delete = d.find("DELETE", "/v1/sessions")
    test.eq({ delete.token, delete.body }, { "tok" })
    local late = d.reply(ticket.id, 200, { ticket = "t", character = "Heroi1",
      world = { name = "Brisa", host = "127.0.0.1", port = 7173, fingerprint = "ab" } })
    test.eq(paths(late.world), {}, "no connect after logout")
    test.eq(late.mode, "menu")
    local drawn = d.step()
    test.expect(driver.shows(drawn, LOGIN_TITLE), "back on the login")
    test.expect(driver.shows(drawn, "ana"), "the account is kept")
  end,

  ["a held Enter asks for one ticket"] = function()
    local d = driver.loggedIn(3)
    for _ = 1, 5 do d.key("enter") end
    local n = 0
    for _, r in ipairs(d.requests) do if r.path == "/v1/tickets" then n = n + 1 end end
    test.eq(n, 1)
  end,

  ["a second click on a row enters within 450 ms and not after"] = function()
    for _, case in ipairs({ { 450, 1 }, { 451, 0 } }) do
      local d = driver.loggedIn(3)
      d.click("Heroi2")
      d.step(case[1])
      d.click("Heroi2")
      local n = 0
      for _, r in ipairs(d.requests) do
        if r.path == "/v1/tickets" then
          n = n + 1
          test.eq(r.body.characterId, 2)
        end
      end
      test.eq(n, case[2], "after " .. case[1] .. " ms")
    end
  end,

  ["an empty list selects nothing and Enter does nothing"] = function()
    local d = driver.loggedIn(0)
    test.expect(driver.shows(d.drawn, "Nenhum personagem ainda"), "empty text")
    d.key("enter")
    d.key("down")
    test.eq(d.find("POST", "/v1/tickets"), nil)
  end,

  ["a ticket without a fingerprint keeps the player on the list"] = function()
    local d = driver.loggedIn(3)
    d.key("enter")
    local answer = d.reply(d.find("POST", "/v1/tickets").id, 200,
      { ticket = "t", world = { name = "Brisa", fingerprint = "" } })
    test.eq(paths(answer.world), {})
    test.expect(hasPrefix(d.step(), "Mundo Brisa offline. Tente em instantes."), "status")
  end,

  ["world events without a game are ignored"] = function()
    local d = driver.loggedIn(3)
    local f = d.world_event({ event = "closed", message = "x" })
    test.eq(paths(f.requests), {})
    app.receiveWorld({ { type = "world", event = "state", state = {} }, { type = "world", event = "latency" } })
    test.expect(driver.shows(d.step(), CHARS_TITLE), "nothing changed")
  end,

  ["no two frames carry one request"] = function()
    local d = driver.loggedIn(3)
    local seen = {}
    for _, f in ipairs(d.frames) do
      for _, r in ipairs(f.requests) do
        test.expect(not seen[r.id], "request " .. r.id .. " twice")
        seen[r.id] = true
      end
    end
  end,

  ["fields take text up to their limit and drop what is not text"] = function()
    local cases = {
      { "32 multibyte characters", { string.rep("ç", 32) }, string.rep("ç", 32) },
      { "over-long text dropped whole", { string.rep("a", 30), "bcd" }, string.rep("a", 30) },
      { "control characters dropped", { "a\tb\127c\194\133d" }, "abcd" },
      { "invalid UTF-8 dropped", { "ok", "\255x" }, "ok" },
      { "backspace removes one character", { "ção", "\8" }, "çã" },
    }
    for _, case in ipairs(cases) do
      local d = driver.new()
      d.step()
      for _, t in ipairs(case[2]) do
        if t == "\8" then d.key("backspace") else d.text(t) end
      end
      d.key("tab")
      d.text("x")
      d.key("enter")
      test.eq(d.find("POST", "/v1/sessions").body.name, case[3], case[1])
    end
  end,

  ["tab wraps and touches; an empty submit shows both messages and focuses the account"] = function()
    local d = driver.new()
    d.step()
    d.key("tab")
    local drawn = d.step()
    test.expect(driver.shows(drawn, "Informe a conta"), "the account touched by tab")
    test.expect(not driver.shows(drawn, "Informe a senha"), "the password not yet")
    d.key("enter")
    drawn = d.step()
    test.expect(driver.shows(drawn, "Informe a conta") and driver.shows(drawn, "Informe a senha"), "both")
    d.text("ana")
    test.expect(driver.shows(d.step(), "ana"), "typed into the account")
    test.eq(d.find("POST", "/v1/sessions"), nil)
  end,

  ["going back to the login keeps the account only"] = function()
    local d = driver.loggedIn(2)
    d.click("Sair")
    local drawn = d.step()
    test.expect(driver.shows(drawn, "ana"), "account")
    test.expect(not driver.shows(drawn, "*******"), "no password")
  end,

  ["frames: menu and input answers field by field"] = function()
    local d = driver.new()
    local menu = d.step()
    test.eq({ menu.width, menu.height, menu.mode, menu.textInput, menu.title, menu.quit, menu.restart },
      { 240, 176, "menu", true, "Tarnwick", false, false })
    test.eq({ util.isArray(menu.commands), #menu.commands, util.isArray(menu.requests), util.isArray(menu.world) },
      { true, 0, true, true })
    test.eq(menu.ui.width, 480)
    test.eq(menu.layout.uiScale, 2)
    local answer = d.key("tab")
    test.eq({ answer.ui, answer.mode, answer.title, #answer.commands }, { nil, "menu", "Tarnwick", 0 })
    local quit = d.key("escape")
    test.eq(quit.quit, true)
  end,

  ["the web pages follow the site address, and none without one"] = function()
    local d = driver.new()
    d.step()
    test.eq(d.click("Criar conta").openUrl, "https://tarnwick.example/pt-br/register")
    test.eq(d.step().openUrl, nil, "handed out once")
    local l = driver.loggedIn(2)
    test.eq(l.click("Novo personagem").openUrl, "https://tarnwick.example/pt-br/account")
    local none = driver.new({ siteUrl = 7 })
    none.step()
    test.eq(none.click("Criar conta").openUrl, nil)
  end,

  ["an update ready offers the restart; other states do not"] = function()
    local d = driver.new()
    d.step()
    d.input({ type = "update", state = "downloading", done = 5, total = 10, version = "v2" })
    test.expect(driver.shows(d.step(), "Atualizando 50%..."), "progress")
    d.input({ type = "update", state = "ready", done = 0, total = 0, version = "v2" })
    d.step()
    test.eq(d.click("Reiniciar e atualizar").restart, true)
  end,

  ["calls before load and unknown events raise"] = function()
    test.fails(function() app.step({ elapsedMs = 1 }) end, "Carregue a aplicação antes")
    test.fails(function() app.load({ map = {} }) end, "Catálogo e mapa obrigatórios")
    driver.new()
    test.fails(function() app.input({ type = "jump" }) end, "Evento desconhecido: jump")
  end,
}
