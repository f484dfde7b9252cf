-- view/app.lua: script da aplicação; o único módulo que o lado nativo chama.
-- Esqueleto: uma tela vazia de 240 x 176 pontos, sem estado e sem pedidos.
local util = require("core.util")

local M = {}

local function empty_frame()
  return { width = 240, height = 176, commands = util.array() }
end

function M.load(_)
  return empty_frame()
end

function M.step(_)
  return empty_frame()
end

function M.input(_)
  return empty_frame()
end

function M.receiveWorld(_)
end

return M
