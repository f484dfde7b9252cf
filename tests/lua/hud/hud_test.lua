-- The whole HUD from real states: cards, messages, announcements, the performance line,
-- the joystick, the party window and what a confirmation or another modal hides.
local test = require("test")
local kit = require("view.ui.kit")
local hud = require("view.ui.hud")
local announcement = require("view.ui.announcement")
local cityTitle = require("view.ui.city_title")
local minimap = require("view.ui.minimap")
local hc = require("support.hud_context")

local function build(ctx)
  hc.setup()
  local list = hud.build(ctx)
  test.eq(hc.refused(list), nil, "every command passes the frame checks")
  return list
end

local ids = hc.ids

return {
  ["the status card from the offline player"] = function()
    local state = hc.offline()
    local ctx = hc.context(state, { name = "Heroína" })
    local list = build(ctx)
    local p = state.player
    test.expect(hc.hasText(list, "Heroína"), "name")
    test.expect(hc.hasText(list, "Nv " .. math.floor(p.level)), "level")
    test.expect(hc.hasText(list, math.floor(p.health) .. "/" .. math.floor(p.maxHealth)), "health label")
    local set = ids(ctx.widgets)
    for _, id in ipairs({ "skills", "chase", "pvp", "inventory", "settings", "bestiary", "spellbook", "friends",
      "flask:life", "hotbar:1" }) do
      test.expect(set[id], id)
    end
    test.eq(ctx.chatRect, require("view.layout").chatRect(ctx.layout, false))
    ctx = hc.context(state, { showSkills = true })
    list = build(ctx)
    test.expect(hc.hasText(list, "Proficiências") and hc.hasText(list, "Espada"), "skills panel")
  end,

  ["message and look message alphas"] = function()
    local state = hc.offline()
    local white = { 255, 255, 255, 255 }
    local cases = {
      { { text = "olá", color = white, at = 0, kind = "chat" }, 3000, 127 },
      { { text = "um rato", color = white, at = 0, kind = "look" }, 5500, 127 },
      { { text = "um rato", color = white, at = 0, kind = "look" }, 4000, 255 },
      { { text = "olá", color = white, at = 0 }, 500, 255 },
      { { text = "olá", color = { 255, 255, 255, 100 }, at = 0 }, 500, 100 },
    }
    for i, c in ipairs(cases) do
      local ctx = hc.context(state, { messages = { c[1] }, clockMs = c[2] })
      local t
      for _, cmd in ipairs(build(ctx)) do
        if cmd.kind == "text" and cmd.text == c[1].text and not cmd.shadow then t = cmd end
      end
      test.expect(t, "case " .. i .. " drawn")
      test.eq(t.color[4], c[3], "case " .. i)
    end
    local ctx = hc.context(state, { messages = { { text = "velho", at = 0 } }, clockMs = 4000 })
    test.expect(not hc.hasText(build(ctx), "velho"), "a message past its life is gone")
  end,

  -- Centred, or moved in to the margin, or wrapped: each line lies between the screen's margins
  -- and, with the inventory open on the desktop, left of it; a message shown alone is read whole.
  ["every message line lies inside the screen, left of an open inventory"] = function()
    local state = hc.offline()
    local ink = { 250, 251, 252, 255 }
    local texts = {
      "Bem-vindo, Aventureiro!",
      "Você pegou: 2 Moedas de ouro, Capacete de couro.",
      "Clique no equipamento que quer forjar. Esc cancela.",
      "Você pegou: 14 Moedas de ouro, Capacete de couro, Espada curta, Escudo de madeira, Poção de vida, "
        .. "Poção de mana, Anel de prata.",
      string.rep("Ã", 90),
      "Você pegou: 3 Moedas de ouro, Fúria da Ruína [raro], Orb do Caos, Botas de couro [mágico].",
      "Aba bloqueada: mais abas com a conta premium.",
    }
    local unbroken = string.rep("Ã", 90)
    -- A 320x240 strip left of the inventory is too short for the longest loot line: it ends cut.
    local windows = {
      { 960, 704, { inventoryOpen = true } }, { 960, 704, {} }, { 400, 300, { inventoryOpen = true } },
      { 320, 240, {} }, { 320, 240, { inventoryOpen = true }, cut = true }, { 320, 240, { touch = true } },
    }
    for _, w in ipairs(windows) do
      local L = hc.layout(w[1], w[2], { touch = w[3].touch })
      local sw, sh = L.screen.width, L.screen.height
      local name = w[1] .. "x" .. w[2] .. (w[3].inventoryOpen and " inventory" or "") .. (w[3].touch and " touch" or "")
      -- Each message alone, then all of them at once.
      local shows = {}
      for i, t in ipairs(texts) do shows[i] = { t } end
      shows[#shows + 1] = texts
      for _, show in ipairs(shows) do
        local messages = {}
        for i, t in ipairs(show) do messages[i] = { text = t, color = ink, at = 0 } end
        local opts = { layout = L, messages = messages, clockMs = 0 }
        for k, v in pairs(w[3]) do opts[k] = v end
        local ctx = hc.context(state, opts)
        local list = build(ctx)
        local m = hud.MARGIN
        local right = sw - m
        local inv = hc.widget(ctx.widgets, "inv:window")
        if inv then right = math.min(right, inv.x - m) end
        local drawn = {}
        for _, t in ipairs(list) do
          local c = t.color
          if t.kind == "text" and c[1] == ink[1] and c[2] == ink[2] and c[3] == ink[3] then
            drawn[#drawn + 1] = t.text
            local last = t.x + kit.textWidth(t.text, t.scale)
            test.expect(t.x >= m and last <= right and t.y >= m and t.y + kit.GLYPH_H <= sh - m,
              string.format("%s: %q at x %d to %d, y %d, outside x %d to %d, y %d to %d", name, t.text, t.x, last,
                t.y, m, right, m, sh - m))
          end
        end
        test.expect(#drawn >= #show, name .. ": " .. #drawn .. " lines for " .. #show .. " messages")
        if #show == 1 and show[1] ~= unbroken then
          local read = table.concat(drawn, " ")
          local shown = w.cut and read:match("^(.*)%.%.%.$")
          if shown then
            test.eq(show[1]:sub(1, #shown), shown, name .. ": the message's start")
          else
            test.eq(read, show[1], name .. ": the whole message")
          end
        end
      end
    end
  end,

  ["announcements: timing and the four-line cut"] = function()
    local alphas = { { 0, 10000, 0 }, { 125, 10000, 127 }, { 5000, 10000, 255 }, { 9600, 10000, 127 },
      { 10000, 10000, 0 }, { -1, 10000, 0 }, { 5000, 0, 255 }, { 0 / 0, 10000, 0 } }
    for _, c in ipairs(alphas) do
      test.eq(announcement.alpha(c[1], c[2]), c[3], tostring(c[1]))
    end
    test.eq(announcement.from({ text = "" }, 5), nil)
    test.eq(announcement.from({ text = "Oi", durationMs = -3 }, nil), { text = "Oi", at = 0, durationMs = 10000 })
    local fake = function() return { "a", "b", "c", "d", "e" } end
    test.eq(announcement.lines("x", 10, fake), { "a", "b", "c", "d..." })
    test.eq(announcement.lines("x", 10, function() return { "a" } end), { "a" })
    test.eq({ cityTitle.alpha(250), cityTitle.alpha(1000), cityTitle.alpha(2050), cityTitle.alpha(2500) },
      { 127, 255, 127, 0 })
    local ctx = hc.context(hc.offline(), { announcement = { text = "Servidor reinicia em breve", at = 0,
      durationMs = 10000 }, clockMs = 2000 })
    local list = build(ctx)
    test.expect(hc.hasText(list, "AVISO DO REINO"), "title")
  end,

  ["the performance line"] = function()
    local state = hc.offline()
    local cases = {
      { { online = true, latencyMs = nil }, { showPing = true }, "-- ms" },
      { { online = true, latencyMs = 42 }, { showPing = true }, "42 ms" },
      { { online = true, latencyMs = 42, fps = 60 }, { showPing = true, showFps = true }, "60 FPS   42 ms" },
      { { online = false, fps = 59.6 }, { showFps = true }, "59 FPS" },
    }
    for _, c in ipairs(cases) do
      local opts = c[1]
      opts.settings = c[2]
      test.expect(hc.hasText(build(hc.context(state, opts)), c[3]), c[3])
    end
    local list = build(hc.context(state, { online = false, settings = { showPing = true } }))
    test.expect(not hc.findText(list, " ms"), "no ping offline")
  end,

  ["joystick intents"] = function()
    local cases = { { 10, 0, 34, 0, 0 }, { 20, 0, 34, 1, 0 }, { 0, -20, 34, 0, -1 }, { 0, 0, 0, 0, 0 },
      { 20, 20, 34, 1, 1 }, { -20, 0, 34, -1, 0 }, { 0, 0 / 0, 34, 0, 0 } }
    for _, c in ipairs(cases) do
      test.eq(hud.joystickIntent(c[1], c[2], c[3]), { dx = c[4], dy = c[5] }, c[1] .. "," .. tostring(c[2]))
    end
  end,

  ["the party window from a two-player realm"] = function()
    local r = hc.party()
    local state = r.view("a")
    local ctx = hc.context(state, { partyOpen = true, partyPage = 99 })
    local list = build(ctx)
    local set = ids(ctx.widgets)
    test.expect(set["party:open"] and set["party:scrim"] and set["party:close"], "window")
    test.expect(ctx.partyPage >= 1 and ctx.partyPage < 99, "page written back")
    ctx.partyPage = 1
    local seen = {}
    for page = 1, 5 do
      ctx.partyPage = page
      build(ctx)
      for id in pairs(ids(ctx.widgets)) do seen[id] = true end
    end
    test.expect(seen["party:revoke:p:c"], "revoke keeps the p: prefix")
    test.expect(seen["party:lead:p:b"], "lead to the other member")
    test.expect(seen["party:leave"] and seen["party:shared"], "leader actions")
    ctx.partyPage = 1
    list = build(ctx)
    local gold = kit.rgba(kit.colors.gold)
    local star = 0
    for _, c in ipairs(list) do
      if c.kind == "rect" and c.color[1] == gold[1] and c.color[2] == gold[2] and c.color[3] == gold[3] then
        star = star + 1
      end
    end
    test.expect(star >= 5, "the leader's star")
    local invited = hc.context(r.view("c"), { partyOpen = true })
    build(invited)
    local got = ids(invited.widgets)
    local invite = r.view("c").partyInvites[1]
    test.expect(got["party:accept:" .. invite.partyId] and got["party:decline:" .. invite.partyId], "invite rows")
  end,

  ["a confirmation hides the tooltip and the action hint"] = function()
    local state = hc.offline()
    local L = hc.layout(960, 704)
    local a = L.anchors.actions
    local item = { base = "short_sword", name = "Espada curta", rarity = "normal" }
    local base = { hover = { x = a.x + 4, y = a.y + 4 }, chatTip = { item = item } }
    local list = build(hc.context(state, base))
    test.expect(hc.hasText(list, "Configurações (F10)"), "the hint without a confirmation")
    test.expect(hc.findText(list, "Espada curta"), "the tooltip without a confirmation")
    base.confirm = { text = hud.PVP_CONFIRM }
    list = build(hc.context(state, base))
    test.expect(not hc.hasText(list, "Configurações (F10)"), "no hint")
    test.expect(not hc.findText(list, "Espada curta"), "no tooltip")
    test.expect(hc.hasText(list, "Sim") and hc.hasText(list, "Não"), "the dialog")
  end,

  ["the hot bar's tooltip lies over the chat and hides under a modal"] = function()
    hc.setup()
    local scene = require("support.hud_scenes")
    local L = hc.layout(960, 704)
    local function tipAt(list)
      for i, c in ipairs(list) do
        if c.kind == "text" and c.text == "Efeito" then return i end
      end
      return nil
    end
    local ctx = scene.SCENES.flask_tip({}, L)
    local draw, chatEnd = ctx.chat.draw, nil
    ctx.chat.draw = function(list, ...)
      draw(list, ...)
      chatEnd = #list
    end
    local list = build(ctx)
    local at = tipAt(list)
    test.expect(at, "the tooltip without a modal")
    test.expect(chatEnd and at > chatEnd, "drawn after the chat panel")
    for _, modal in ipairs({ "confirm", "settings", "spellbook", "party", "death" }) do
      list = build(scene.SCENES.flask_tip({ modal = modal }, L))
      test.eq(tipAt(list), nil, modal)
    end
  end,

  ["death, the context menu and the minimap tooltip"] = function()
    local state = hc.offline()
    local _, tiles = hc.offline()
    local index = minimap.index(tiles)
    local dead = {}
    for k, v in pairs(state) do dead[k] = v end
    dead.player = {}
    for k, v in pairs(state.player) do dead.player[k] = v end
    dead.player.health = 0
    local ctx = hc.context(dead, { lostExperience = 12, minimap = index })
    local list = build(ctx)
    test.expect(hc.hasText(list, "Você morreu") and hc.hasText(list, "Perdeu 12 de experiência"), "death")
    test.expect(ids(ctx.widgets).respawn, "respawn button")
    ctx = hc.context(state, { menu = { x = 100, y = 100, options = { { label = "Olhar" },
      { label = "Cancelar alvo", danger = true } } } })
    build(ctx)
    test.expect(ids(ctx.widgets)["menu:2"], "menu rows")
    -- A party member next to the player shows its name under the pointer.
    local withParty = {}
    for k, v in pairs(state) do withParty[k] = v end
    local p = state.player
    withParty.party = { selfId = "player", leaderId = "player", members = {
      { id = "p:x", name = "Xana", x = p.x + 2, y = p.y, z = p.z } } }
    local L = hc.layout(960, 704)
    local m = L.anchors.minimap
    local span = m.size // 2
    local hx = m.x + (span // 2 + 2) * 2 + 1
    local hy = m.y + (span // 2) * 2 + 1
    ctx = hc.context(withParty, { minimap = index, hover = { x = hx, y = hy } })
    list = build(ctx)
    test.expect(hc.hasText(list, "Xana"), "member tooltip")
  end,
}
