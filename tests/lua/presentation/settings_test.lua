-- The settings model: repairs of stored objects and the three mutators.
local test = require("test")
local util = require("core.util")
local settings = require("view.settings")
local spells = require("core.player_spells")

local function defaults()
  return util.object({
    showFps = false, showPing = true, showNames = true, showDamage = true, chatTime = false,
    barMode = "hud", chatScale = 100, chatOpacity = 80, volume = 100,
    spellSlots = util.array({ "exura", "exori_flam", "exori", "exori_vis", "exura_gran" }),
  })
end

local function with(changes)
  local out = defaults()
  for k, v in pairs(changes) do out[k] = v end
  return out
end

local function slots(...)
  return util.array({ ... })
end

return {
  ["normalize repairs stored objects"] = function()
    local long = string.rep("a", 41)
    local cases = {
      { name = "nothing", raw = nil, want = defaults() },
      { name = "not a table", raw = "showFps", want = defaults() },
      { name = "booleans kept", raw = { showFps = true, showPing = false, chatTime = true },
        want = with({ showFps = true, showPing = false, chatTime = true }) },
      { name = "booleans of other types", raw = { showNames = 0, showDamage = "false" }, want = defaults() },
      { name = "chatScale 112 snaps down", raw = { chatScale = 112 }, want = with({ chatScale = 100 }) },
      { name = "chatScale 113 snaps up", raw = { chatScale = 113 }, want = with({ chatScale = 125 }) },
      { name = "chatScale 112.5 goes up", raw = { chatScale = 112.5 }, want = with({ chatScale = 125 }) },
      { name = "chatScale 10 clamps", raw = { chatScale = 10 }, want = with({ chatScale = 75 }) },
      { name = "chatScale 1000 clamps", raw = { chatScale = 1000 }, want = with({ chatScale = 150 }) },
      { name = "float of the grid becomes integer", raw = { volume = 30.0 }, want = with({ volume = 30 }) },
      { name = "text number", raw = { volume = "100" }, want = defaults() },
      { name = "NaN", raw = { chatOpacity = 0 / 0 }, want = defaults() },
      { name = "minus infinity", raw = { chatOpacity = -math.huge }, want = with({ chatOpacity = 20 }) },
      { name = "1e300", raw = { volume = 1e300, chatScale = 1e300 }, want = with({ chatScale = 150 }) },
      { name = "boolean range", raw = { volume = true }, want = defaults() },
      { name = "barMode wrong case", raw = { barMode = "HUD" }, want = defaults() },
      { name = "barMode arc", raw = { barMode = "arc" }, want = with({ barMode = "arc" }) },
      { name = "three slots", raw = { spellSlots = { "exori", "", "exevo" } },
        want = with({ spellSlots = slots("exori", "", "exevo", "", "") }) },
      { name = "bad ids", raw = { spellSlots = { "fogo bola", long, "é", 7, string.rep("b", 40) } },
        want = with({ spellSlots = slots("", "", "", "", string.rep("b", 40)) }) },
      { name = "slots as an object", raw = { spellSlots = { a = "exura" } },
        want = with({ spellSlots = slots("", "", "", "", "") }) },
      { name = "slots not a table", raw = { spellSlots = "exura" }, want = defaults() },
      { name = "unknown id kept", raw = { spellSlots = { "nada_disso" } },
        want = with({ spellSlots = slots("nada_disso", "", "", "", "") }) },
      { name = "unknown keys dropped", raw = { theme = "dark", showFps = true }, want = with({ showFps = true }) },
    }
    for _, c in ipairs(cases) do
      local got = settings.normalize(c.raw)
      test.eq(got, c.want, c.name)
      for _, k in ipairs({ "chatScale", "chatOpacity", "volume" }) do
        test.eq(math.type(got[k]), "integer", c.name .. " " .. k)
      end
      test.eq(settings.normalize(got), got, c.name .. " idempotent")
    end
  end,

  ["a changed result never alters later defaults"] = function()
    local a = settings.normalize(nil)
    a.spellSlots[1] = "exori_mort"
    a.showFps = true
    test.expect(settings.normalize(nil).spellSlots ~= a.spellSlots, "fresh list")
    test.eq(settings.normalize(nil), defaults())
    test.eq(settings.normalize({}), defaults())
  end,

  ["the default spell ids are spells"] = function()
    for _, id in ipairs(settings.normalize(nil).spellSlots) do
      test.expect(spells.get(id) ~= nil, id)
    end
  end,

  ["nudge moves ranged keys by whole steps"] = function()
    local cases = {
      { name = "up one", key = "chatOpacity", from = 50, dir = 1, want = 60, changed = true },
      { name = "at the top", key = "chatOpacity", from = 100, dir = 1, want = 100, changed = false },
      { name = "down two", key = "chatScale", from = 150, dir = -2, want = 100, changed = true },
      { name = "truncates 1.9", key = "volume", from = 50, dir = 1.9, want = 60, changed = true },
      { name = "truncates -1.9", key = "volume", from = 50, dir = -1.9, want = 40, changed = true },
      { name = "0.5 does nothing", key = "volume", from = 50, dir = 0.5, want = 50, changed = false },
      { name = "NaN does nothing", key = "volume", from = 50, dir = 0 / 0, want = 50, changed = false },
      { name = "infinity does nothing", key = "volume", from = 50, dir = math.huge, want = 50, changed = false },
      { name = "text does nothing", key = "volume", from = 50, dir = "1", want = 50, changed = false },
      { name = "-1e308 goes to the floor", key = "volume", from = 50, dir = -1e308, want = 0, changed = true },
      { name = "bad current read through the clamp", key = "volume", from = "x", dir = -1, want = 90,
        changed = true },
      { name = "no range", key = "showFps", from = false, dir = 1, want = false, changed = false },
    }
    for _, c in ipairs(cases) do
      local s = settings.normalize(nil)
      s[c.key] = c.from
      test.eq(settings.nudge(s, c.key, c.dir), c.changed, c.name .. " answer")
      test.eq(s[c.key], c.want, c.name)
    end
  end,

  ["toggle and setBarMode"] = function()
    local s = settings.normalize(nil)
    test.eq(settings.toggle(s, "showFps"), true)
    test.eq(s.showFps, true)
    test.eq(settings.toggle(s, "showFps"), true)
    test.eq(s.showFps, false)
    test.eq(settings.toggle(s, "volume"), false)
    test.eq(s.volume, 100)
    test.eq(settings.toggle(s, "nothing"), false)
    test.eq(s.nothing, nil)
    s.showNames = "yes"
    settings.toggle(s, "showNames")
    test.eq(s.showNames, false, "a bad value flips from the default")

    test.eq(settings.setBarMode(s, "head"), true)
    test.eq(s.barMode, "head")
    test.eq(settings.setBarMode(s, "head"), false)
    test.eq(settings.setBarMode(s, "Arc"), false)
    test.eq(settings.setBarMode(s, nil), false)
    test.eq(s.barMode, "head")
    for _, mode in ipairs(settings.BAR_MODES) do
      test.expect(settings.BAR_LABELS[mode] and settings.BAR_HINTS[mode], mode)
    end
  end,
}
