-- The long end-to-end run: the scripted player plays thornmere round after round for 20,000
-- ticks with the realm's invariants checked after every tick.
local test = require("test")
local realmPlay = require("support.realm_play")

return {
  ["twenty thousand ticks of scripted play keep the realm sound"] = function()
    local bot, _, ticks = realmPlay.play(7, 20000, true, false, true)
    test.eq(ticks, 20000, "played to the end: " .. table.concat(bot.log, "; "))
    test.expect((bot.seen.walkTo or 0) > 0, "the last round was playing")
  end,
}
