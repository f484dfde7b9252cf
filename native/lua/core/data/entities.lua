-- core/data/entities.lua: the public face of the entity definitions (normalise, apply, groups, schema).
local elements = require("core.map.elements")
local patterns = require("core.data.entities.patterns")
local labels = require("core.data.entities.labels")
local groups = require("core.data.entities.groups")
local coerce = require("core.data.entities.coerce")
local apply = require("core.data.entities.apply")
require("core.data.entities.lookup")
local schema = require("core.data.entities.schema")

local M = {}

for _, part in ipairs({ groups, coerce, schema }) do
  for name, value in pairs(part) do M[name] = value end
end

M.applyEntities = apply.applyEntities
M.restoreBase = apply.restoreBase
M.BASE = apply.BASE
M.DEFAULT_LABEL = labels.DEFAULT_LABEL
M.humanize = labels.humanize
M.variantLetter = labels.variantLetter
M.groundVariantLabel = labels.groundVariantLabel
M.isEntityName = patterns.isEntityName
M.groundBrush = elements.groundBrush
M.groundVariants = elements.groundVariants
M.splitGroundKey = elements.splitGroundKey
M.isExactGroundKey = elements.isExactGroundKey

return M
