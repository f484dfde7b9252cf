-- core/map/codec/guards.lua: shape checks of the map document.
local util = require("core.util")
local constants = require("core.constants")

local M = {}

-- A value as it appears in a message: never a table address.
function M.show(v)
  local kind = type(v)
  if kind == "number" then
    local i = math.tointeger(v)
    if i then return tostring(i) end
    if v == math.floor(v) and util.finite(v) then return string.format("%.0f", v) end
    return tostring(v)
  end
  if kind == "string" then return v end
  if kind == "nil" or kind == "boolean" then return tostring(v) end
  return kind
end

function M.isPlainObject(v)
  return type(v) == "table" and not util.isArray(v)
end

function M.inZRange(z)
  return util.integer(z) and z >= 0 and z <= constants.MAP_MAX_Z
end

function M.assertExit(exit, where)
  if not M.isPlainObject(exit) then error(where .. ": objeto {dx,dy} esperado") end
  if not (util.safeInteger(exit.dx) and util.safeInteger(exit.dy)) then
    error(where .. ": \"dx\"/\"dy\" inteiros obrigatórios")
  end
end

function M.assertRotation(v, where)
  if not (util.integer(v) and v >= 0 and v <= 3) then
    error(where .. ": \"rotation\" deve ser um quarter-turn 0..3")
  end
end

function M.assertPosition(p, where, opts)
  if not M.isPlainObject(p) then error(where .. ": posição esperada") end
  if not (util.safeInteger(p.x) and util.safeInteger(p.y)) then
    error(where .. ": \"x\"/\"y\" inteiros obrigatórios")
  end
  if not M.inZRange(p.z) then error(where .. ": \"z\" fora do intervalo 0..15") end
  if opts and opts.dir and p.dir ~= nil then
    if not (util.integer(p.dir) and p.dir >= 0 and p.dir <= 7) then
      error(where .. ": \"dir\" deve ser uma das 8 direções (0–7)")
    end
  end
end

return M
