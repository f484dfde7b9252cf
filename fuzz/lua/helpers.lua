-- fuzz/lua/helpers.lua: what the fuzz drivers share.
local M = {}

-- The realm tests' small map: 16 x 16 grass on floor 7 with a door, a city, stairs down to a
-- cave floor 8, a rat, a spider and the rat king.
function M.smallMap()
  return require("fuzz.fixtures").json("fixtures/realm/realm_small.json")
end

-- Deep equality of values; NaN equals NaN, so a value that comes back unchanged is the same
-- even when it holds one.
function M.same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  for k, v in pairs(a) do
    if not M.same(v, b[k]) then return false end
  end
  for k in pairs(b) do
    if a[k] == nil then return false end
  end
  return true
end

return M
