local test = require("test")
local prng = require("core.ai.prng")

local function draws(creature, n)
  local out = {}
  for i = 1, n do
    prng.nextRandom(creature)
    out[i] = creature.aiSeed
  end
  return out
end

return {
  ["32-bit integer helpers"] = function()
    local cases = {
      { "u32", { -1 }, 4294967295 }, { "u32", { 4294967296 }, 0 }, { "u32", { 2.9 }, 2 },
      { "u32", { -0.5 }, 4294967295 }, { "u32", { 2 ^ 70 + 2 ^ 40 }, 0 }, { "u32", { 2 ^ 63 + 2 ^ 11 }, 2048 }, { "u32", { -(2 ^ 64) - 2 ^ 12 }, 4294963200 },
      { "u32", { 0 / 0 }, 0 }, { "u32", { math.huge }, 0 }, { "u32", { -math.huge }, 0 },
      { "toInt32", { 2147483648 }, -2147483648 }, { "toInt32", { 2147483647 }, 2147483647 },
      { "toInt32", { -1 }, -1 }, { "toInt32", { 4294967295.5 }, -1 },
      { "imul", { 65536, 65536 }, 0 }, { "imul", { 4294967295, 4294967295 }, 1 },
      { "imul", { 2654435761, 2246822519 }, 2654435761 * 2246822519 & 0xFFFFFFFF },
      { "imul", { -1, 3 }, 4294967293 },
    }
    for _, c in ipairs(cases) do
      local got = prng[c[1]](table.unpack(c[2]))
      test.eq(got, c[3], c[1] .. "(" .. tostring(c[2][1]) .. ")")
      test.eq(math.type(got), "integer", c[1] .. " answers an integer")
    end
  end,

  ["kind hashes"] = function()
    local cases = {
      { nil, 2827317589 }, { "creature", 2827317589 }, { "rat", 4090527059 }, { 5, 889213807 }, { "5", 889213807 },
      { 5.0, 889213807 }, { {}, 2827317589 }, { 0 / 0, 2827317589 }, { math.huge, 2827317589 },
      { print, 2827317589 },
    }
    for i, c in ipairs(cases) do test.eq(prng.kindHash(c[1]), c[2], "case " .. i) end
    test.eq(prng.kindHash(1.5), prng.kindHash("1.5"))
    test.eq(prng.kindHash(true), prng.kindHash("true"))
    test.eq(prng.kindHash(1e20), prng.kindHash("100000000000000000000"))
    test.eq(prng.kindHash("\xff"), prng.kindHash("\u{FFFD}"), "an invalid byte hashes as U+FFFD")
    test.eq(prng.kindHash("a\xc3"), prng.kindHash("a\u{FFFD}"), "a cut sequence")
    test.eq(prng.kindHash("\u{1F600}"), prng.imul(0xD83D, 16777619), "astral code points hash their high surrogate")
    test.expect(prng.kindHash("ã") ~= prng.kindHash("a"))
  end,

  ["creature seeds and the xorshift sequence"] = function()
    test.eq(draws({ aiSeed = 0x6d2b79f5 }, 3), { 1085196063, 2447379481, 2618286376 })
    local rat = { kind = "rat", seed = 0, x = 10, y = 10 }
    local r = prng.nextRandom(rat)
    test.eq(rat.aiSeed, 3477347940)
    test.eq(r, 3477347940 / 4294967296)
    test.eq(draws({ aiSeed = 2549877122 }, 1), { 3477347940 }, "the rat's mixed seed")
    test.eq(draws({ kind = "rat", seed = 3, x = 10, y = 10 }, 1), draws({ aiSeed = 1897305847 }, 1))
    test.eq(draws({ kind = "rat", seed = 3, x = 10, y = 10 }, 1), { 3670852979 })
    test.eq(draws({ kind = "rat", seed = 3995993446, x = 0, y = 0 }, 3), { 1085196063, 2447379481, 2618286376 },
      "a mixed seed of 0 is replaced")
    test.eq(draws({ aiSeed = 0 }, 1), { 1085196063 }, "a stored 0 is replaced")
    test.eq(draws({ aiSeed = 2549877122.0 }, 1), { 3477347940 }, "a whole float state")
    test.eq(draws({ aiSeed = 2549877122 + 4294967296 }, 1), { 3477347940 }, "a state beyond 32 bits")
    test.eq(draws({ aiSeed = 0.5, kind = "rat", seed = 0, x = 10, y = 10 }, 1), { 3477347940 },
      "a fractional state reseeds")
    test.eq(draws({ kind = "rat", x = 10, y = 10 }, 2), draws({ kind = "rat", seed = 0, x = 10, y = 10 }, 2),
      "an absent seed is 0")
    test.eq(draws({ kind = "rat", seed = 0 }, 2), draws({ kind = "rat", seed = 0, x = 0, y = 0 }, 2))
    for _ = 1, 1000 do
      local v = prng.nextRandom(rat)
      test.expect(v >= 0 and v < 1)
    end
  end,

  ["identity and moves before the first draw shape the sequence"] = function()
    local a = { kind = "wolf", seed = 0, x = 4, y = 9 }
    local b = { kind = "wolf", seed = 3, x = 4, y = 9 }
    test.expect(draws(a, 1)[1] ~= draws(b, 1)[1], "different seeds draw differently")

    local stay = { kind = "wolf", seed = 6, x = 4, y = 9 }
    local moved = { kind = "wolf", seed = 6, x = 4, y = 9 }
    moved.x = 5
    test.expect(draws(stay, 1)[1] ~= draws(moved, 1)[1], "moving before the first draw changes the sequence")

    local later = { kind = "wolf", seed = 6, x = 4, y = 9 }
    local twin = { kind = "wolf", seed = 6, x = 4, y = 9 }
    prng.nextRandom(later)
    prng.nextRandom(twin)
    later.x, later.y = 40, -3
    test.eq(draws(later, 5), draws(twin, 5), "moving after the first draw does not")
    local negative = { kind = "wolf", seed = 6, x = -4, y = -9 }
    test.expect(draws(negative, 1)[1] ~= draws({ kind = "wolf", seed = 6, x = 4, y = 9 }, 1)[1])
  end,

  ["choose draws once, or not at all for an empty list"] = function()
    local c = { kind = "bat", seed = 9, x = 1, y = 2 }
    test.eq(prng.choose({}, c), nil)
    test.eq(c.aiSeed, nil, "still unseeded")
    test.eq(prng.choose(nil, c), nil)
    local twin = { kind = "bat", seed = 9, x = 1, y = 2 }
    local list = { "a", "b", "c", "d" }
    for _ = 1, 50 do
      local picked = prng.choose(list, c)
      test.eq(picked, list[math.floor(prng.nextRandom(twin) * 4) + 1])
    end
    test.eq(c.aiSeed, twin.aiSeed)
    test.eq(prng.choose({ "only" }, c), "only")
  end,
}
