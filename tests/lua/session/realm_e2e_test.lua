-- End to end on thornmere through the offline session: a scripted player walks, fights,
-- loots, changes floors, burns, dies, respawns and rests while the realm's invariants are
-- checked after every tick; the same seed replays the same views.
local test = require("test")
local util = require("core.util")
local session = require("core.session")
local canonical = require("support.canonical")
local realmPlay = require("support.realm_play")

local play = realmPlay.play

return {
  ["a scripted player goes through the whole game"] = function()
    local bot = play(7, 20000, true)
    local seen = bot.seen
    local names = {}
    for k, n in pairs(seen) do names[#names + 1] = k .. "=" .. n end
    table.sort(names)
    local at = session.snapshot().player
    local report = table.concat(bot.log, "; ") .. " | " .. table.concat(names, " ")
      .. string.format(" | at %d,%d,%d tick %d", at.x, at.y, at.z, bot.ticks)
    test.expect(bot.finished(), "all goals reached: " .. report)
    for _, what in ipairs({ "walkTo", "chase", "swing", "kill", "looted", "died", "respawned" }) do
      test.expect((seen[what] or 0) > 0, what .. " happened: " .. report)
    end
    for _, passage in ipairs({ "44,25,7", "44,25,8", "15,62,7", "15,62,8" }) do
      test.expect(seen["floor:" .. passage], "floor changed at " .. passage .. ": " .. report)
    end
    test.expect(bot.burned, "crossed the campfire: " .. report)
    local v = session.snapshot()
    test.eq({ v.flasks.life.charges, v.flasks.mana.charges }, { 60, 60 }, "rested to full charges")
  end,

  ["the same seed replays the same views, another seed does not"] = function()
    local _, a = play(7, 1500, false, true)
    local _, b = play(7, 1500, false, true)
    test.eq(#a, #b, "same length")
    for i = 1, #a do
      if a[i] ~= b[i] then test.eq(b[i], a[i], "view " .. i) end
    end
    local _, c = play(8, 1500, false, true)
    local differs = #c ~= #a
    for i = 1, math.min(#a, #c) do differs = differs or a[i] ~= c[i] end
    test.expect(differs, "seed 8 plays differently")
    local function still(view)
      local v = util.copy(view)
      v.events = nil
      return canonical.encode(v)
    end
    local one = still(session.step({ elapsedMs = 0 }))
    local last
    for _ = 1, 1000 do last = session.step({ elapsedMs = 0 }) end
    test.eq(still(last), one, "a thousand zero steps change nothing more")
  end,

  ["two script hosts replay the same views"] = function()
    local a = realmPlay.playInHost(7, 600)
    local b = realmPlay.playInHost(7, 600)
    test.eq(#a, #b, "same length")
    for i = 1, #a do
      if a[i] ~= b[i] then test.eq(b[i], a[i], "view " .. i) end
    end
  end,
}
