-- fuzz/lua/realm_save.lua: the realm_save target's driver (see fuzz/realm_save.cpp).
local realm = require("core.realm")
local helpers = require("fuzz.helpers")
local M = {}
local map

function M.run(save)
  map = map or helpers.smallMap()
  local first = realm.create({ map = map })
  first.join("a", save)
  local once = first.save("a")
  local second = realm.create({ map = map })
  second.join("a", once)
  if not helpers.same(second.save("a"), once) then error("save(join(save(x))) differs from save(join(x))") end
  return once
end

return M
