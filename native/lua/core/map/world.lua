-- core/map/world.lua: mundo de tiles indexado por posição; chave "x,y,z".
local M = {}

-- Whole floats are written as integers, so 3.0 and 3 share a key.
local function part(v)
  local i = math.tointeger(v)
  if i then return tostring(i) end
  return tostring(v)
end

function M.tileKey(x, y, z)
  return part(x) .. "," .. part(y) .. "," .. part(z)
end

return M
