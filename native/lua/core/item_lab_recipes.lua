-- core/item_lab_recipes.lua: the lab's experimental recipes turning salvage fragments into orbs.
local util = require("core.util")

local M = {}

M.LIST = util.array({
  { id = "orb_despertar", name = "Converter fragmentos em Despertar", cost = 3, output = "despertar" },
  { id = "orb_renovacao", name = "Converter fragmentos em Renovação", cost = 4, output = "renovacao" },
  { id = "orb_eco", name = "Converter fragmentos em Eco", cost = 5, output = "eco" },
})

function M.find(id)
  for _, recipe in ipairs(M.LIST) do
    if recipe.id == id then return recipe end
  end
  return nil
end

function M.catalog()
  local out = util.array({})
  for _, r in ipairs(M.LIST) do
    out[#out + 1] = { id = r.id, name = r.name, inputs = { salvage_basic = r.cost }, outputs = { [r.output] = 1 },
      experimental = true }
  end
  return out
end

return M
