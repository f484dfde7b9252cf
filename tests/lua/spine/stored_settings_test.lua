-- view.app taking over the stored settings that the native side could read only after the
-- start (another program held the file): the session's own changes stay over them.
local test = require("test")
local screens = require("view.ui.screens")
local settingsModel = require("view.settings")
local driver = require("support.app_driver")

-- Presses widget `id` of the next step's menu screen; the frame answered to the press.
local function press(d, id)
  local build, registry = screens.build, nil
  screens.build = function(ctx)
    local list = build(ctx)
    registry = ctx.widgets
    return list
  end
  d.step(0)
  screens.build = build
  for _, e in ipairs(registry.list) do
    if e.id == id then
      local x, y = e.x + e.w / 2, e.y + e.h / 2
      local down = d.input({ type = "pointer", phase = "down", id = 0, button = "left", x = x, y = y, ctrl = false })
      d.input({ type = "pointer", phase = "up", id = 0, button = "left", x = x, y = y, ctrl = false })
      return down
    end
  end
  error("no widget " .. id, 0)
end

local STORED = { chatScale = 75, chatOpacity = 50, showFps = true, barMode = "arc",
  spellSlots = { "exori", "", "", "", "" } }

-- The stored settings normalised, with `over` laid on them.
local function want(over)
  local s = settingsModel.normalize(STORED)
  for k, v in pairs(over or {}) do s[k] = v end
  return s
end

return {
  ["the stored settings are taken with the session's changes over them"] = function()
    local cases = {
      { name = "no change: taken, nothing to save", presses = {}, saved = nil },
      { name = "a change stays over them", presses = { "set:step:chatScale:1" }, saved = want({ chatScale = 125 }) },
      { name = "two changes", presses = { "set:step:chatScale:1", "set:toggle:showPing" },
        saved = want({ chatScale = 125, showPing = false }) },
    }
    for _, c in ipairs(cases) do
      local d = driver.new()
      press(d, "settings")
      for _, id in ipairs(c.presses) do
        test.expect(press(d, id).saveSettings, c.name .. ": " .. id .. " saves")
      end
      local f = d.input({ type = "settings", settings = STORED })
      test.eq(f.saveSettings, c.saved, c.name)
      -- What the session keeps from now on: the next change saves it.
      local after = press(d, "set:toggle:chatTime").saveSettings
      local kept = c.saved or want()
      kept.chatTime = true
      test.eq(after, kept, c.name .. ": kept")
    end
  end,

  ["settings that are no object give the defaults, still under the session's changes"] = function()
    local d = driver.new()
    press(d, "settings")
    press(d, "set:step:chatOpacity:-1")
    local f = d.input({ type = "settings", settings = 7 })
    test.eq(f.saveSettings, (function()
      local s = settingsModel.normalize(nil)
      s.chatOpacity = 70
      return s
    end)())
  end,
}
