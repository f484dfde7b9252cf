-- editor/map_document.lua: public face of map-document editing (base, paint, query, variants).
local elements = require("core.map.elements")
local base = require("editor.document.base")
local paint = require("editor.document.paint")
local query = require("editor.document.query")
local variants = require("editor.document.variants")

local M = {}

for _, part in ipairs({ base, paint, query, variants }) do
  for name, value in pairs(part) do M[name] = value end
end

M.groundVariants = elements.groundVariants
M.splitGroundKey = elements.splitGroundKey
M.isExactGroundKey = elements.isExactGroundKey

return M
