-- core/data/pack_category.lua: public face of the art-pack classifiers and ground migrations.
local classify = require("core.data.pack.classify")
local transitions = require("core.data.pack.transitions")

local M = {}

for _, part in ipairs({ classify, transitions }) do
  for name, value in pairs(part) do M[name] = value end
end

return M
