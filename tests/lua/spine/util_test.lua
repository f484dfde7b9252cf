local test = require("test")
local util = require("core.util")

local function marker(t)
  local mt = getmetatable(t)
  if mt == nil then return "none" end
  if mt.__json_object then return "object" end
  if mt.__json_array then return "array" end
  return "other"
end

return {
  ["markers survive the boundary"] = function()
    test.eq(test.native.toJson(util.array()), "[]")
    test.eq(test.native.toJson(util.object()), "{}")
    test.eq(test.native.toJson(util.array(false)), "[]")
    local t = { 1 }
    test.expect(util.array(t) == t, "array marks the table it is given")
    test.eq(test.native.toJson(util.object({ 1, 2 })), '{"1":1,"2":2}')
  end,

  ["isArray"] = function()
    local cases = {
      { "empty", {}, false },
      { "marked empty", util.array({}), true },
      { "list", { 1, 2 }, true },
      { "hole", { [1] = 1, [3] = 3 }, false },
      { "odd keys whose length is 3", { [1] = 1, [2] = 2, [3] = 3, [5] = 5 }, false },
      { "mixed", { 1, x = 2 }, false },
      { "object-marked list", util.object({ 1, 2 }), false },
      { "both markers", setmetatable({}, { __json_array = true, __json_object = true }), false },
      { "fractional key", { [1] = 1, [1.5] = 2 }, false },
      { "string", "abc", false },
      { "nil", nil, false },
    }
    for _, c in ipairs(cases) do
      test.eq(util.isArray(c[2]), c[3], c[1])
    end
    -- {1, 3, 5} with # of 3 in some layouts: still not an array, as the boundary agrees.
    local t = { 1, 2, 3 }
    t[2] = nil
    t[5] = 5
    test.eq(util.isArray(t), false, "holed list")
    test.eq(test.native.toJson(t), '{"1":1,"3":3,"5":5}')
  end,

  ["keys orders registered keys first, then numbers and strings"] = function()
    test.eq(util.keys({ b = 1, a = 2, [2] = 3, [1] = 4 }), { 1, 2, "a", "b" })
    local t = util.setOrder({ a = 1, m = 2, z = 3 }, { "z", "gone", "a" })
    test.eq(util.keys(t), { "z", "a", "m" })
    util.setOrder(t, { "a", "a" })
    test.eq(util.keys(t), { "a", "a", "m", "z" }, "a key listed twice comes twice")
    util.setOrder(t, nil)
    test.eq(util.keys(t), { "a", "m", "z" }, "nil forgets the order")
    test.eq(marker(util.keys({})), "array")
  end,

  ["keys is total over mixed numbers and strings"] = function()
    -- With tostring alone 9 < 10, "10" < "5" and "5" < "9" would make a cycle.
    local got = util.keys({ [9] = true, [10] = true, ["5"] = true })
    test.eq(got, { "5", 9, 10 }, "numbers by value, merged with strings by text")
    local many = {}
    for i = 1, 40 do many[i] = true; many[tostring(i * 7)] = true end
    local first = util.keys(many)
    for _ = 1, 5 do test.eq(util.keys(many), first) end
    test.eq(#first, 80)
  end,

  ["copy keeps shape, sharing and order"] = function()
    local shared = { 1 }
    local src = util.object({ a = shared, b = shared, f = print, list = { 1, 2 } })
    src.self = src
    util.setOrder(src, { "b", "a" })
    local c = util.copy(src)
    test.expect(c ~= src, "a new table")
    test.expect(c.self == c, "the cycle points at the copy")
    test.expect(c.a == c.b and c.a ~= shared, "shared stays shared, as a copy")
    test.expect(c.f == print, "functions are shared")
    test.eq(marker(c), "object")
    test.eq(marker(c.list), "array", "an unmarked 1..n table comes out marked")
    test.eq(util.keys(c), { "b", "a", "f", "list", "self" })
    test.eq(util.copy(5), 5)
  end,

  ["numbers"] = function()
    local cases = {
      { "finite", util.finite, 1, true }, { "finite string", util.finite, "1", false },
      { "finite nan", util.finite, 0 / 0, false }, { "finite inf", util.finite, -math.huge, false },
      { "integer 3.0", util.integer, 3.0, true }, { "integer 3.5", util.integer, 3.5, false },
      { "integer inf", util.integer, math.huge, false },
      { "safe max", util.safeInteger, 9007199254740991, true },
      { "safe above", util.safeInteger, 9007199254740992, false },
      { "safe min", util.safeInteger, -9007199254740991, true },
      { "safe below", util.safeInteger, -9007199254740992, false },
      { "safe mininteger", util.safeInteger, math.mininteger, false },
      { "safe maxinteger", util.safeInteger, math.maxinteger, false },
    }
    for _, c in ipairs(cases) do
      test.eq(c[2](c[3]), c[4], c[1])
    end
    local rounds = { { 0.5, 1 }, { -0.5, 0 }, { 1.49, 1 }, { 2.5, 3 }, { -2.5, -2 }, { 7, 7 } }
    for _, r in ipairs(rounds) do
      local got = util.round(r[1])
      test.eq(got, r[2], "round " .. r[1])
      test.eq(math.type(got), "integer", "round " .. r[1] .. " is an integer")
    end
  end,

  ["assign and includes"] = function()
    local t = util.assign({ keep = 1 }, nil, { a = 1 }, false, { a = 2 })
    test.eq(t, { keep = 1, a = 2 })
    test.eq(util.includes({ 1, 2, nil, 4 }, 4), false)
    test.eq(util.includes({ 1, 2, nil, 4 }, 2), true)
    test.eq(util.includes(nil, 1), false)
  end,
}
