local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")
local chat = require("view.chat")
local panel = require("view.ui.chat_panel")
local view_layout = require("view.layout")
local probe = require("support.ui_probe")

local function setup()
  kit.setFont(test.fixtureJson("fixtures/uikit/font_metrics.json"))
  local L = view_layout.compute({ width = 960, height = 704 })
  return L, { screen = L.screen, layout = L, state = { player = { x = 10, y = 10, z = 7 } }, clockMs = 5400 }
end

local function textsOf(list)
  local out = {}
  for _, c in ipairs(list) do if c.kind == "text" and not c.shadow then out[#out + 1] = c.text end end
  return out
end

local function ids(widgets)
  local out = {}
  for _, w in ipairs(widgets.list) do out[w.id] = (out[w.id] or 0) + 1 end
  return out
end

return {
  ["balloon fade rises fast and falls over its last 1.5 s"] = function()
    local b = { at = 0, ms = 6000 }
    test.eq(panel.balloonFade(b, 60), 0.85)
    test.expect(math.abs(panel.balloonFade(b, 5000) - 2 / 3) < 1e-9)
    test.eq(panel.balloonFade(b, 7000), 0)
  end,

  ["the panel writes its measures back and registers its widgets"] = function()
    local L, ctx = setup()
    local c = probe.sampleChat({})
    local list, widgets = util.array(), kit.widgets()
    local rect = view_layout.chatRect(L, false)
    panel.draw(list, widgets, rect, ctx, c)
    test.eq({ c.width, c.size, c.visibleRows }, { rect.w - 9, 1.0, 4 })
    local seen = ids(widgets)
    for _, id in ipairs({ "chat:body", "chat:collapse", "chat:tab:local", "chat:tab:global", "chat:tab:logs",
      "chat:tab:pm:dora", "chat:close:pm:dora", "chat:input" }) do
      test.expect(seen[id] == 1, id)
    end
    for _, cmd in ipairs(list) do
      if cmd.kind == "text" and cmd.y >= rect.y and cmd.y < rect.y + rect.h and cmd.x >= rect.x - 1 then
        test.expect(cmd.x + kit.textWidth(cmd.text, cmd.scale) <= rect.x + rect.w + 1, "inside: " .. cmd.text)
      end
    end
    test.expect(pcall(test.native.toJson, list))
  end,

  -- At 400x300 the strip barely holds the fixed tabs and their badges: each private tab still
  -- shows a glyph of its label before its "x", else the "x" reads as closing the tab before it.
  ["at 400x300 a private tab keeps a glyph of its label beside the Logs badge"] = function()
    local _, ctx = setup()
    local L = view_layout.compute({ width = 400, height = 300 })
    ctx.screen, ctx.layout = L.screen, L
    local rect = view_layout.chatRect(L, false)
    local cases = {
      { "the Logs badge alone", { logs = 12 }, { "Dora" } },
      { "a badge on every fixed tab", { ["local"] = 42, global = 5, logs = 150 }, { "Dora" } },
      { "a private tab with a badge of its own", { ["local"] = 5, global = 5, logs = 42 }, { "Aventureiro" }, 3 },
      { "two private tabs", { global = 42, logs = 42 }, { "Dora", "Bia" } },
    }
    for _, case in ipairs(cases) do
      local name, unread, privates = case[1], case[2], case[3]
      local c = chat.create()
      for i, from in ipairs(privates) do
        chat.ingest(c, { type = "chat", id = i, channel = "private", source = "player", from = from, text = "oi" }, 0)
      end
      for _, t in ipairs(c.tabs) do t.unread = unread[t.id] or (t.kind == "private" and case[4]) or 0 end
      local list, widgets = util.array(), kit.widgets()
      panel.draw(list, widgets, rect, ctx, c)
      local byId = {}
      for _, w in ipairs(widgets.list) do byId[w.id] = w end
      local collapse = byId["chat:collapse"]
      for _, t in ipairs(c.tabs) do
        local tab = byId["chat:tab:" .. t.id]
        test.expect(tab and tab.x + tab.w <= collapse.x, name .. ": tab " .. t.id .. " whole before the collapse button")
        if t.kind == "private" then
          local close, label = byId["chat:close:" .. t.id], nil
          for _, cmd in ipairs(list) do
            if cmd.kind == "text" and cmd.y < rect.y + tab.h and cmd.x >= tab.x and cmd.x < close.x
              and cmd.text ~= "" and t.label:sub(1, 1) == cmd.text:sub(1, 1) then
              test.expect(cmd.x + kit.textWidth(cmd.text, cmd.scale) <= close.x, name .. ": label before the x")
              label = cmd.text
            end
          end
          test.expect(label, name .. ": a glyph of " .. t.label)
        end
      end
    end
  end,

  -- The HUD's chat rectangle at two window sizes and three chat sizes, with one long-named
  -- private tab, or eight with the oldest or the newest active: the active tab shows whole
  -- inside the strip with its "x", its label whole or cut with "…"; the fixed tabs stay.
  ["the active private tab and its close box show at every size"] = function()
    local names = { "Bartolomeuzinho Magalhaes", "Valentina Albuquerque", "Maximiliano Figueiredo",
      "Anastacia Vasconcelos", "Bernardino Cavalcanti", "Clementina Nascimento", "Evangelina Bittencourt",
      "Florisvaldo Guimaraes" }
    local _, ctx = setup()
    for _, size in ipairs({ { 400, 300 }, { 960, 704 } }) do
      local L = view_layout.compute({ width = size[1], height = size[2] })
      ctx.screen, ctx.layout = L.screen, L
      local rect = view_layout.chatRect(L, false)
      for _, scale in ipairs({ 100, 125, 150 }) do
        ctx.settings = { chatScale = scale }
        for _, case in ipairs({ { "one tab", 1, 1 }, { "eight, the oldest active", 8, 1 },
          { "eight, the newest active", 8, 8 } }) do
          local name = size[1] .. "x" .. size[2] .. " at " .. scale .. "%, " .. case[1]
          local c = chat.create()
          for i = 1, case[2] do
            chat.ingest(c, { type = "chat", id = i, channel = "private", source = "player", from = names[i],
              text = "oi" }, 0)
          end
          local id = "pm:" .. names[case[3]]:lower()
          chat.activate(c, id)
          local list, widgets = util.array(), kit.widgets()
          panel.draw(list, widgets, rect, ctx, c)
          local byId, edge = {}, rect.x
          for _, w in ipairs(widgets.list) do
            if w.id:find("^chat:tab:") then
              test.expect(w.x >= edge, name .. ": " .. w.id .. " clear of the tab before it")
              edge = w.x + w.w
            end
            byId[w.id] = w
          end
          local collapse = byId["chat:collapse"]
          test.expect(edge <= collapse.x, name .. ": every tab ends before the collapse button")
          for _, fixed in ipairs({ "local", "global", "logs" }) do
            test.expect(byId["chat:tab:" .. fixed], name .. ": the " .. fixed .. " tab stays")
          end
          local tab, close = byId["chat:tab:" .. id], byId["chat:close:" .. id]
          test.expect(tab and close, name .. ": the active tab and its close box are shown")
          test.expect(close.x >= tab.x and close.x + close.w <= tab.x + tab.w + 1, name .. ": the x inside its tab")
          local label
          for _, cmd in ipairs(list) do
            if cmd.kind == "text" and cmd.y < rect.y + tab.h and cmd.x >= tab.x and cmd.x < close.x then
              label = cmd
            end
          end
          test.expect(label, name .. ": the active tab has a label")
          local whole = label.text == names[case[3]]
          local cut = label.text:sub(1, 1) == "B" or label.text:sub(1, 1) == names[case[3]]:sub(1, 1)
          test.expect(whole or (cut and #label.text >= #"…" + 1 and label.text:sub(-#"…") == "…"),
            name .. ": \"" .. label.text .. "\" is the name or its start with \"…\"")
          test.expect(label.x + kit.textWidth(label.text, label.scale) <= close.x, name .. ": the label ends before its x")
        end
      end
    end
  end,

  -- At 400x300 a private tab's "Para <name>:" takes up to 40 % of the input row: the placeholder
  -- gets what is left of it, fitted, and never runs past the row's right margin, at any chat size.
  ["at 400x300 the placeholder is fitted to what the private prefix leaves"] = function()
    local _, ctx = setup()
    local L = view_layout.compute({ width = 400, height = 300 })
    ctx.screen, ctx.layout = L.screen, L
    local rect = view_layout.chatRect(L, false)
    for _, size in ipairs({ 100, 125, 150 }) do
      ctx.settings = { chatScale = size }
      for _, name in ipairs({ "Barbarella", "Bia", "" }) do
        local case = size .. "%, " .. (name == "" and "the local tab" or name)
        local c = chat.create()
        if name ~= "" then
          chat.ingest(c, { type = "chat", id = 1, channel = "private", source = "player", from = name, text = "oi" }, 0)
          chat.activate(c, "pm:" .. name:lower())
        end
        local list, widgets = util.array(), kit.widgets()
        panel.draw(list, widgets, rect, ctx, c)
        local input
        for _, w in ipairs(widgets.list) do if w.id == "chat:input" then input = w end end
        local placeholder
        for _, cmd in ipairs(list) do
          if cmd.kind == "text" and cmd.y >= input.y and cmd.text:sub(1, 2) == "En" then placeholder = cmd end
        end
        test.expect(placeholder, case .. ": a placeholder")
        test.expect(placeholder.x + kit.textWidth(placeholder.text, placeholder.scale) <= input.x + input.w - 3,
          case .. ": \"" .. placeholder.text .. "\" ends inside the input")
        if name == "" and size == 100 then test.eq(placeholder.text, "Enter para falar", case) end
      end
    end
  end,

  ["two balloons on one tile stack with the newest lowest"] = function()
    local _, ctx = setup()
    local c = chat.create()
    c.now = 5000
    for i, t in ipairs({ "primeiro", "segundo" }) do
      chat.ingest(c, { type = "chat", id = i, channel = "local", mode = "say", source = "player", from = "Ana",
        fromId = "p:2", text = t, position = { x = 10, y = 10, z = 7 } }, 5000)
    end
    chat.ingest(c, { type = "chat", id = 3, channel = "local", source = "player", from = "Ana", text = "longe",
      position = { x = 40, y = 10, z = 7 } }, 5000)
    local list = util.array()
    panel.balloons(list, ctx, c, 1)
    local y = {}
    for _, cmd in ipairs(list) do
      if cmd.kind == "text" then y[cmd.text] = math.max(y[cmd.text] or -1, cmd.y) end
    end
    test.expect(y.segundo > y.primeiro, "newest lowest")
    test.eq(y.longe, nil, "a balloon outside the world is not drawn")
  end,

  -- Eight speakers on the player's tile at 400x300, three rows of text each: the stack ends
  -- where the next balloon would leave the world, the newest always drawn.
  ["balloons on a crowded tile stack no higher than the world's top"] = function()
    local _, ctx = setup()
    local L = view_layout.compute({ width = 400, height = 300 })
    ctx.screen, ctx.layout = L.screen, L
    local c = chat.create()
    for i = 1, 8 do
      chat.ingest(c, { type = "chat", id = i, channel = "local", source = "player", from = "P" .. i, fromId = "p:" .. i,
        text = "fala " .. i .. " " .. string.rep("palavra ", 6), position = { x = 10, y = 10, z = 7 } }, 5000)
    end
    local list = util.array()
    panel.balloons(list, ctx, c, 1)
    local shown, top = {}, math.huge
    for _, cmd in ipairs(list) do
      if cmd.kind == "text" then
        top = math.min(top, cmd.y)
        local n = cmd.text:match("^fala (%d)")
        if n then shown[tonumber(n)] = true end
      end
    end
    test.expect(shown[8], "the newest balloon is drawn")
    test.expect(not shown[1], "the oldest would leave the world and is not drawn")
    test.expect(top >= L.worldUi.y - 1, "every line inside the world, outline included: " .. top)
    test.eq(c.center, { x = 10, y = 10, z = 7 }, "the player's tile is kept for the model's ranking")
  end,

  ["the collapsed chip counts unread lines in danger when a private tab is hot"] = function()
    local L, ctx = setup()
    local c = chat.create()
    chat.setCollapsed(c, true)
    chat.ingest(c, { type = "chat", id = 1, channel = "private", from = "Dora", text = "oi" }, 0)
    local list, widgets = util.array(), kit.widgets()
    panel.draw(list, widgets, view_layout.chatRect(L, true), ctx, c)
    test.eq(textsOf(list), { "Chat", "1" })
    test.eq(list[#list].color, kit.colors.danger)
    test.eq(widgets.list[1].id, "chat:expand")
    test.eq(#c.rects, 0)
  end,

  ["hovering a linked item makes it the chat tip; the input keeps its tail"] = function()
    local L, ctx = setup()
    local c = probe.sampleChat({ focus = true, input = string.rep("palavra ", 40) })
    local rect = view_layout.chatRect(L, false)
    local list = util.array()
    panel.draw(list, kit.widgets(), rect, ctx, c)
    test.expect(#c.rects >= 1, "item rectangles are kept")
    local r = c.rects[1]
    ctx.hover = { x = r.x + 1, y = r.y + 1 }
    panel.draw(util.array(), kit.widgets(), rect, ctx, c)
    test.eq(ctx.chatTip, r.item)
    local shownInput
    for _, cmd in ipairs(list) do
      if cmd.kind == "text" and cmd.text:find("palavra") then shownInput = cmd end
    end
    test.expect(shownInput.x + kit.textWidth(shownInput.text, 1) <= rect.x + rect.w, "the input fits")
  end,

  ["friends window with a pending removal"] = function()
    local L, ctx = setup()
    local c = probe.sampleChat({ friends = true })
    local list, widgets = util.array(), kit.widgets()
    panel.draw(list, widgets, view_layout.chatRect(L, false), ctx, c)
    local texts = textsOf(list)
    local joined = table.concat(texts, "|")
    test.expect(joined:find("Online: 2 de 3", 1, true), joined)
    test.expect(joined:find("Remover?", 1, true) and joined:find("Nv 14", 1, true))
    local seen = ids(widgets)
    test.eq({ seen["friends:yes"], seen["friends:no"], seen["friends:open"], seen["friends:remove"] }, { 1, 1, 2, 2 })
    test.eq(seen["friends:close:window"], 1)
  end,
}
