-- view/ui/theme.lua: the two UI palettes, as RGBA arrays with alpha 255.
local util = require("core.util")

local M = {}

local function hex(h)
  return util.array({ tonumber(h:sub(1, 2), 16), tonumber(h:sub(3, 4), 16), tonumber(h:sub(5, 6), 16), 255 })
end

local function palette(list)
  local out, order = {}, {}
  for i = 1, #list, 2 do
    out[list[i]] = hex(list[i + 1])
    order[#order + 1] = list[i]
  end
  return util.setOrder(out, order)
end

-- "Obsidian & Ember": only health and mana reach the kit.
M.colors = palette({
  "canvas", "0c0e0e", "surface", "141817", "raised", "1c211e", "inset", "090c0b",
  "border", "34392e", "borderStrong", "786348", "text", "eee8d9", "muted", "b4b4a5",
  "subtle", "8d9788", "gold", "c5a572", "goldBright", "ead3a3", "ember", "d9804d",
  "success", "9cba91", "danger", "e49187", "health", "a95049", "mana", "6189a7",
})

-- The pixel palette every kit role is drawn from.
M.pixel = palette({
  "void", "070304", "crypt", "100607", "tomb", "1b0b0c", "inset", "040102",
  "line", "3b1214", "lineStrong", "6b1015", "outline", "0d0203", "abyss", "340306",
  "gore", "560408", "clot", "80040a", "blood", "a3040b", "bloodHover", "8a030a",
  "flare", "f0040c", "glare", "ff5a4a", "bone", "eadfce", "ash", "b8a69a",
  "dust", "9a897f", "gold", "e0a84a", "moss", "8ec36a", "stone1", "262022",
  "stone2", "423a3c", "stone3", "665c5e", "stone4", "8c8282",
})

return M
