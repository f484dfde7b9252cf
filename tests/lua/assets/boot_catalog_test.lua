local test = require("test")
local util = require("core.util")

-- The built-in atlas index as view.app load receives it ("catalog"): parsed JSON through
-- json_to_lua, which is what fixtureJson hands over.
local function index()
  return test.fixtureJson("fixtures/assets/atlas.json")
end

local function marker(t)
  local mt = getmetatable(t)
  return mt and (mt.__json_array and "array" or mt.__json_object and "object") or "none"
end

return {
  ["sprite rectangles are integers"] = function()
    local catalog = index()
    local size = catalog.spriteSize
    test.eq(math.type(size), "integer")
    for _, id in ipairs(util.keys(catalog.sprites)) do
      local s = catalog.sprites[id]
      for _, k in ipairs({ "x", "y" }) do
        test.eq(math.type(s[k]), "integer", id .. "." .. k)
      end
      for _, k in ipairs({ "w", "h" }) do
        if s[k] ~= nil then test.eq(math.type(s[k]), "integer", id .. "." .. k) end
      end
    end
  end,

  ["lists are arrays and objects stay objects"] = function()
    local catalog = index()
    test.eq(marker(catalog.sprites), "object")
    for _, name in ipairs(util.keys(catalog.items)) do
      test.eq(marker(catalog.items[name].sprites), "array", name)
    end
    for _, name in ipairs(util.keys(catalog.outfits)) do
      local outfit = catalog.outfits[name]
      test.eq(marker(outfit.sprites), "array", name)
      if outfit.patterns ~= nil then test.eq(marker(outfit.patterns), "array", name .. " patterns") end
    end
    test.eq(test.native.toJson(util.object()), "{}")
  end,
}
