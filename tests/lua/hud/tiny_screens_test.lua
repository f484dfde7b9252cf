-- Every window, death, the confirmation and settings on screens from 1x1 to just under the
-- least UI screen, on the desktop and on touch: no raise, every command drawable.
local test = require("test")
local hud = require("view.ui.hud")
local minimap = require("view.ui.minimap")
local hc = require("support.hud_context")

-- The real chat panel over a model with a few lines in each tab.
local function chatHook()
  local chatModel, panel = require("view.chat"), require("view.ui.chat_panel")
  local model = chatModel.create()
  for i = 1, 5 do
    chatModel.receive(model, { channel = "local", mode = "say", from = "Ana", text = "olá " .. i }, i)
    chatModel.log(model, { category = "system", text = "registro " .. i }, i)
  end
  return { collapsed = false, draw = function(list, widgets, rect, ctx) panel.draw(list, widgets, rect, ctx, model) end }
end

local SIZES = { { 1, 1 }, { 7, 7 }, { 40, 30 }, { 200, 120 }, { 359, 299 } }

local function copy(t)
  local out = {}
  for k, v in pairs(t) do out[k] = v end
  return out
end

-- A busy offline state: a target, an open corpse, a party with an invite and a bestiary.
local function busyState()
  local state, tiles = hc.offline()
  local s = copy(state)
  local p = state.player
  s.openCorpse = { id = "corpse-1", x = p.x + 1, y = p.y, z = p.z, name = "rato", kind = "rat",
    items = { { base = "gold", count = 3 }, { base = "short_sword", name = "Espada", rarity = "magic" } } }
  s.party = { id = "1", selfId = "player", leaderId = "player", bonusPct = 10, sharedRequested = true,
    members = { { id = "player", name = "Eu", x = p.x, y = p.y, z = p.z, eligible = true },
      { id = "p:b", name = "Bia", x = p.x + 1, y = p.y, z = p.z, eligible = false, reason = "range" } },
    invites = { { id = "p:c", name = "Caio" } } }
  s.partyInvites = { { partyId = "2", leaderId = "p:d", leaderName = "Duda" } }
  s.observed = { count = 2, remainingMs = 4000 }
  s.bestiary = { rat = { kills = 5, tier = 1, legend = 0, next = 10 }, bat = { kills = 0, tier = 0, legend = 0, next = 1 } }
  return s, minimap.index(tiles)
end

local SCENES = {
  { "nothing open", {} },
  { "inventory", { inventoryOpen = true, held = { tab = 1, slot = 1 } } },
  { "loot", { loot = { selected = 1, anchor = { x = 20, y = 20 } } } },
  { "bestiary", { bestiaryOpen = true, bestiary = { selected = "rat", tab = "sheet", sheets = {} } } },
  { "spell book", { spellbookOpen = true } },
  { "locate prompt", { spellbook = { targetFocus = true, selected = "exiva", targetName = "x", bindingsBySlot = {} } } },
  { "party", { partyOpen = true } },
  { "menu", { menu = { x = 5, y = 5, options = { { label = "Olhar" }, { label = "Andar até aqui" } } } } },
  { "skills", { showSkills = true } },
  { "death", { dead = true, lostExperience = 3 } },
  { "confirmation", { confirm = { text = hud.PVP_CONFIRM } } },
  { "settings", { settingsOpen = true } },
}

return {
  ["every scene on every tiny screen"] = function()
    local state, index = busyState()
    local dead = copy(state)
    dead.player = copy(state.player)
    dead.player.health = 0
    for _, touch in ipairs({ false, true }) do
      for _, size in ipairs(SIZES) do
        local L = hc.layout(size[1], size[2], { points = true, touch = touch })
        for _, scene in ipairs(SCENES) do
          local opts = copy(scene[2])
          local useDead = opts.dead
          opts.dead = nil
          opts.layout = L
          opts.minimap = index
          opts.hover = { x = size[1] / 2, y = size[2] / 2 }
          opts.online = true
          opts.settings = { showFps = true, barMode = size[1] > 100 and "arc" or "head" }
          opts.fps = 60
          opts.chat = chatHook()
          local ctx = hc.context(useDead and dead or state, opts)
          hc.setup()
          local where = scene[1] .. " at " .. size[1] .. "x" .. size[2] .. (touch and " touch" or "")
          local ok, list = pcall(hud.build, ctx)
          test.expect(ok, where .. ": " .. tostring(list))
          test.eq(hc.refused(list), nil, where)
        end
      end
    end
  end,
}
