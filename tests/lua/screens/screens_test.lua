-- view.ui.screens and view.ui.login_art: portraits, validation, and the screens built over a
-- table of screen sizes, screens, statuses and update states.
local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")
local screens = require("view.ui.screens")
local login_art = require("view.ui.login_art")
local function setup()
  kit.setCatalog(test.fixtureJson("fixtures/screens/boot.json").catalog)
  kit.setFont(test.fixtureJson("fixtures/uikit/font_metrics.json"))
end

local function characters(n)
  local list = {}
  for i = 1, n do
    list[i] = { id = i, name = "Heroi" .. i, level = 10 + i, world = "Brisa", lastPlayed = "ontem" }
  end
  return util.array(list)
end

-- Every number is finite and no size is negative.
local function checkNumbers(value, where)
  if type(value) == "number" then
    test.expect(value == value and value ~= math.huge and value ~= -math.huge, "non-finite number at " .. where)
  elseif type(value) == "table" then
    for k, v in pairs(value) do
      if (k == "w" or k == "h") and type(v) == "number" then test.expect(v >= 0, "negative size at " .. where) end
      checkNumbers(v, where .. "." .. tostring(k))
    end
  end
end

local function ctx(over)
  local c = {
    screen = { width = 480, height = 352 }, uiScale = 2, screenName = "login", values = {}, focus = 1,
    touched = {}, characters = {}, clockMs = 0,
  }
  for k, v in pairs(over or {}) do c[k] = v end
  return c
end

local function ids(c)
  local out = {}
  for _, w in ipairs(c.widgets.list) do out[w.id] = true end
  return out
end

local function texts(list)
  local out = {}
  for _, c in ipairs(list) do
    if c.kind == "text" and not c.shadow then out[#out + 1] = c.text end
  end
  return out
end

local function has(list, text) return util.includes(texts(list), text) end

return {
  ["portraitOf picks the class from the id, else from the name"] = function()
    local cases = {
      { "integer id", { id = 12 }, "td_portrait_cleric_3m" },
      { "numeric text id", { id = "12" }, "td_portrait_cleric_3m" },
      { "fractional id", { id = 12.5 }, "td_portrait_cleric_3m" },
      { "fractional text id", { id = "12.5" }, "td_portrait_cleric_3m" },
      { "negative id", { id = -12 }, "td_portrait_cleric_3m" },
      { "overflowing text id uses the name", { id = "1e999", name = "a" }, "td_portrait_witch_3f" },
      { "text id uses the name", { id = "abc", name = "a" }, "td_portrait_witch_3f" },
      { "smallest integer", { id = math.mininteger }, "td_portrait_wizard_4m" },
      { "bad UTF-8 name sums its bytes", { name = "\255" }, "td_portrait_paladin_1f" },
      { "no name", {}, "td_portrait_fighter_1m" },
      { "not a record", nil, "td_portrait_fighter_1m" },
    }
    for _, case in ipairs(cases) do test.eq(screens.portraitOf(case[2]), case[3], case[1]) end
  end,

  ["validate names the empty login fields only"] = function()
    test.eq(screens.validate("login", {}), { account = "Informe a conta", password = "Informe a senha" })
    test.eq(screens.validate("login", { account = "a", password = "b" }), {})
    test.eq(screens.validate("characters", {}), {})
    test.eq(screens.validate("login", 7), { account = "Informe a conta", password = "Informe a senha" })
  end,

  ["every screen size, screen, status and update state builds finite commands"] = function()
    setup()
    local sizes = { { 1, 1, 1 }, { 320, 240, 1 }, { 480, 352, 2 }, { 640, 360, 3 }, { 1920, 1080, 4 },
      { 7680, 4320, 4 } }
    local statuses = { false, { text = "Entrando...", error = false },
      { text = string.rep("palavra ", 40), error = true } }
    local updates = { false, { state = "checking", done = 0, total = 0 },
      { state = "downloading", done = 5, total = 0 }, { state = "downloading", done = 20, total = 10 },
      { state = "ready", done = 0, total = 0 }, { state = "error", done = 0, total = 0 } }
    for _, size in ipairs(sizes) do
      for _, name in ipairs({ "login", "characters" }) do
        for _, status in ipairs(statuses) do
          for _, update in ipairs(updates) do
            local c = ctx({ screen = { width = size[1], height = size[2] }, uiScale = size[3], screenName = name,
              status = status or nil, update = update or nil, characters = characters(8), selected = 8,
              clockMs = 1e9 })
            local list = screens.build(c)
            checkNumbers(list, name .. " " .. size[1] .. "x" .. size[2])
            local got = ids(c)
            test.expect(got.settings, "gear")
            if name == "login" then
              test.expect(got["field:account"] and got["field:password"] and got.submit and got.offline
                and got.goRegister and got.togglePassword, "login widgets")
            else
              test.expect(got["character:8"] and got.enterCharacter and got.logout and got.goNewCharacter,
                "character widgets")
            end
          end
        end
      end
    end
  end,

  ["nothing the card draws runs under its gear, in small windows and large"] = function()
    setup()
    local layout = require("view.layout")
    local statuses = { false, { text = "Conta ou senha inválida", error = true },
      { text = string.rep("palavra ", 12), error = false } }
    local updates = { false, { state = "downloading", done = 1, total = 2 }, { state = "ready" }, { state = "error" } }
    -- A command's box: texts by their measured width and one glyph height.
    local function extent(c)
      if c.kind == "text" then return c.x, c.y, kit.textWidth(c.text, c.scale), kit.GLYPH_H * c.scale end
      return c.x, c.y, c.w, c.h
    end
    local function overlaps(ax, ay, aw, ah, b)
      return ax < b.x + b.w and b.x < ax + aw and ay < b.y + b.h and b.y < ay + ah
    end
    local function sameColor(a, b)
      return type(a) == "table" and a[1] == b[1] and a[2] == b[2] and a[3] == b[3] and (a[4] or 255) == (b[4] or 255)
    end
    local function contains(ax, ay, aw, ah, b)
      return ax <= b.x and ay <= b.y and ax + aw >= b.x + b.w and ay + ah >= b.y + b.h
    end
    for _, size in ipairs({ { 400, 300 }, { 440, 330 }, { 320, 240 }, { 960, 704 } }) do
      local u = layout.uiScale(size[1], size[2])
      for _, name in ipairs({ "login", "characters" }) do
        for _, status in ipairs(statuses) do
          for _, update in ipairs(updates) do
            local label = string.format("%dx%d %s, status %s, update %s", size[1], size[2], name,
              status and status.text:sub(1, 12) or "none", update and update.state or "none")
            local c = ctx({ screen = { width = size[1] / u, height = size[2] / u }, uiScale = u, screenName = name,
              status = status or nil, update = update or nil, characters = characters(8), selected = 2 })
            local list = screens.build(c)
            local gear
            for _, w in ipairs(c.widgets.list) do
              if w.id == "settings" then gear = w end
            end
            for _, w in ipairs(c.widgets.list) do
              if w ~= gear then test.expect(not overlaps(w.x, w.y, w.w, w.h, gear), label .. ": gear over " .. w.id) end
            end
            -- The card's own commands: from its outline to the gear, the last thing drawn.
            local first, last = nil, #list + 1
            for i, cmd in ipairs(list) do
              if not first and cmd.kind == "rect" and sameColor(cmd.color, kit.pixel.outline)
                  and contains(cmd.x, cmd.y, cmd.w, cmd.h, gear) then
                first = i
              end
            end
            -- (a point of slack: the kit puts the gear's pieces on whole points)
            while last > 1 and contains(gear.x - 1, gear.y - 1, gear.w + 2, gear.h + 2, list[last - 1]) do
              last = last - 1
            end
            test.expect(first and last, label .. ": the card and its gear found")
            for i = first, last - 1 do
              local cmd = list[i]
              local x, y, w, h = extent(cmd)
              if type(x) == "number" and overlaps(x, y, w, h, gear) then
                test.expect(contains(x, y, w, h, gear), label .. ": a " .. cmd.kind .. " under the gear at "
                  .. x .. "," .. y .. " " .. w .. "x" .. h)
              end
            end
          end
        end
      end
    end
  end,

  ["the update line follows the state"] = function()
    setup()
    local cases = {
      { "checking shows nothing", { state = "checking", done = 0, total = 0 }, nil },
      { "current shows nothing", { state = "current", done = 0, total = 0 }, nil },
      { "no total is 0 %", { state = "downloading", done = 5, total = 0 }, "Atualizando 0%..." },
      { "past the total is 100 %", { state = "downloading", done = 20, total = 10 }, "Atualizando 100%..." },
      { "huge counts stay in range", { state = "downloading", done = math.maxinteger, total = 3 },
        "Atualizando 100%..." },
      { "ready", { state = "ready", done = 0, total = 0 }, "Atualização pronta" },
      { "error", { state = "error", done = 0, total = 0 }, "Sem atualização (offline)" },
    }
    for _, case in ipairs(cases) do
      local list = screens.build(ctx({ update = case[2] }))
      local found
      for _, t in ipairs(texts(list)) do
        if t:find("Atualiza", 1, true) or t:find("Sem atualiza", 1, true) then found = t end
      end
      test.eq(found, case[3], case[1])
    end
  end,

  ["a long status is cut to two lines"] = function()
    setup()
    local list = screens.build(ctx({ status = { text = string.rep("palavra ", 60), error = true } }))
    local lines = 0
    for _, t in ipairs(texts(list)) do
      if t:find("palavra", 1, true) then lines = lines + 1 end
    end
    test.eq(lines, 2)
  end,

  -- A cut line is the longest that fits with its "…": one more character of the text would not.
  ["a status longer than its box shows whole or ends in an ellipsis, in every window"] = function()
    setup()
    local layout = require("view.layout")
    local statuses = {
      "payload inválido: Hit the end of buffer, expected more data",
      "payload inválido: inteiro variável longo demais",
      "mensagem inválida: bytes extras após o MessagePack",
      "Mundo indisponível: certificado do mundo não confere",
      "Conexão perdida: a conexão foi reiniciada pelo mundo",
      "Endereço do mundo: falha temporária ao procurar o nome",
      "Mundo Brisa das Montanhas Geladas do Norte Distante offline. Tente em instantes.",
      string.rep("Servidor em manutenção até amanhã; ", 6) .. "FIM",
      string.rep("x", 300),
    }
    for _, size in ipairs({ { 960, 704 }, { 400, 300 } }) do
      local u = layout.uiScale(size[1], size[2])
      local screen = { width = size[1] / u, height = size[2] / u }
      for _, name in ipairs({ "login", "characters" }) do
        local boxW = math.min(name == "login" and 196 or 232, screen.width - 8) - 28 - 12
        for _, text in ipairs(statuses) do
          local label = size[1] .. "x" .. size[2] .. " " .. name .. ": " .. text:sub(1, 40)
          local list = screens.build(ctx({ screen = screen, uiScale = u, screenName = name,
            status = { text = text, error = true } }))
          local lines = {}
          for _, t in ipairs(texts(list)) do
            local plain = t:gsub("…$", "")
            if #plain > 0 and text:find(plain, 1, true) then lines[#lines + 1] = t end
          end
          test.expect(#lines >= 1 and #lines <= 2, label .. ": one or two lines")
          for _, line in ipairs(lines) do
            test.expect(kit.textWidth(line, 1) <= boxW, label .. ": fits")
            local plain = line:match("^(.*)…$")
            if plain then
              local nextChar = text:match("^[\0-\x7F\xC2-\xF4][\x80-\xBF]*", text:find(plain, 1, true) + #plain)
              test.expect(kit.textWidth(plain .. nextChar .. "…", 1) > boxW, label .. ": cut no shorter than fits")
            end
          end
          local shown = table.concat(lines, " ")
          test.expect(shown == text or shown:sub(-#"…") == "…", label .. ": whole or ending in …, got " .. shown)
        end
      end
    end
  end,

  ["the selection stays in view on a short screen and the count shows its dash"] = function()
    setup()
    local c = ctx({ screen = { width = 400, height = 300 }, uiScale = 1, screenName = "characters",
      characters = characters(8), selected = 8 })
    local list = screens.build(c)
    local got = ids(c)
    test.expect(got["character:8"], "selected row shown")
    test.expect(not got["character:1"], "first row scrolled away")
    local tall = ctx({ screenName = "characters", characters = characters(8), selected = 1 })
    test.expect(has(screens.build(tall), "1–6 de 8 personagens"), "count line")
    test.expect(not has(list, "1–6 de 8 personagens"), "a shorter window")
  end,

  ["the password shows as asterisks until revealed"] = function()
    setup()
    local values = { account = "ana", password = "segredo" }
    test.expect(has(screens.build(ctx({ values = values })), "*******"), "hidden")
    local shown = screens.build(ctx({ values = values, showPassword = true }))
    test.expect(has(shown, "segredo") and has(shown, "ocultar"), "revealed")
  end,

  ["login_art covers the screen on whole pixels and draws images"] = function()
    test.eq(login_art.cover(480, 352, 858, 341, 2), { x = -403.5, y = -79.5, w = 1287.0, h = 511.5 })
    test.eq(login_art.snap(1.26, 2), 1.5)
    local list = {}
    login_art.image(list, "tarnwick_mark", 1, 2, 0, 5)
    test.eq(#list, 0, "no area, no command")
    login_art.image(list, "tarnwick_mark", 1, 2, 91, 67, nil, { x = 0, y = 0, w = 91, h = 33.5 })
    test.eq(list[1].uv, { 0.0, 0.0, 1.0, 0.0, 0.0, 0.5, 1.0, 0.5 })
    test.eq(list[1].color, { 255, 255, 255, 255 })
  end,
}
