local test = require("test")
local speech = require("core.monster_speech")

-- A generator answering from a script of values (the low bound once it runs out),
-- recording each range asked for.
local function scripted(values)
  local r = { asked = {} }
  local i = 0
  function r.uniform(lo, hi)
    r.asked[#r.asked + 1] = { lo, hi }
    if hi <= lo then return lo end
    i = i + 1
    local v = values[i]
    if v == nil then return lo end
    return v
  end
  return r
end

local function speakTimes(voice, kind, ms, step)
  local out, t = {}, 0
  while t < ms do
    t = t + step
    local line = voice.advance("creature-1", kind, step)
    if line then out[#out + 1] = { t, line.text, line.yell } end
  end
  return out
end

return {
  ["a creature checks once per interval from its random start"] = function()
    -- start at 4000 of 5000; chance draws 10 (speaks), 11 (silent), 1, 100 (silent)
    local r = scripted({ 4000, 10, 11, 1, 100 })
    local voice = speech.create(r)
    test.eq(speakTimes(voice, "rat", 16000, 100), { { 1000, "Meep!", false }, { 11000, "Meep!", false } })
    test.eq(r.asked[1], { 0, 4999 })
    test.eq(r.asked[2], { 1, 100 })
    test.eq(r.asked[3], { 1, 1 }, "one line needs no draw but is asked for")
  end,

  ["lines are picked by a draw and only marked lines are yelled"] = function()
    local r = scripted({ 0, 1, 2, 1, 1 })
    local voice = speech.create(r)
    test.eq(voice.advance("w", "wolf", 6000), { text = "Yoooohhuuuu!", yell = true })
    test.eq(voice.advance("w", "wolf", 6000), { text = "Grrrrr...", yell = false })
    test.eq(speech.create(scripted({ 0, 1 })).advance("k", "rat_king", 8000),
      { text = "Curvem-se diante do rei!", yell = true })
  end,

  ["a long step keeps what lies past the interval for the next checks"] = function()
    local r = scripted({ 0, 1, 1, 1, 1, 1 })
    local voice = speech.create(r)
    test.expect(voice.advance("a", "rat", 23000), "speaks after the long step")
    for i = 1, 3 do
      test.expect(voice.advance("a", "rat", 50), "check " .. i .. " of the 18000 left")
    end
    test.eq(voice.advance("a", "rat", 1849), nil, "3150 + 1849 stays below the interval")
    test.expect(voice.advance("a", "rat", 1), "the clock kept 3150 of the 23150")
  end,

  ["unknown kinds stay silent; bad steps count as 0; forget restarts the clock"] = function()
    local r = scripted({ 4999, 1, 2000, 1 })
    local voice = speech.create(r)
    test.eq(voice.advance("x", "ghost", 99999), nil)
    test.eq(voice.advance("x", 7, 99999), nil)
    test.eq(#r.asked, 0)
    test.eq(speech.voicesOf("ghost"), nil)
    test.eq(speech.voicesOf("goblin").chance, 12)
    for _, dt in ipairs({ -100000, 0 / 0, math.huge }) do
      test.eq(voice.advance("a", "rat", dt), nil, tostring(dt))
    end
    test.expect(voice.advance("a", "rat", 1), "4999 + 1 reaches the interval")
    voice.forget("a")
    test.eq(voice.advance("a", "rat", 0), nil)
    test.eq(r.asked[#r.asked], { 0, 4999 }, "a new start is drawn")
  end,
}
