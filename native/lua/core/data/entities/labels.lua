-- core/data/entities/labels.lua: fallback labels (DEFAULT_LABEL) and variant letters.
local elements = require("core.map.elements")

local M = {}

M.DEFAULT_LABEL = {
  grass = "Grama", dirt = "Terra", cobblestone = "Calçamento", stone = "Piso de pedra",
  wood = "Piso de madeira", carpet = "Tapete", cave = "Caverna", water = "Água", lava = "Lava",
  hole = "Buraco", ["stairs-up"] = "Escada ↑", ["stairs-down"] = "Escada ↓", sand = "Areia",
  snow = "Neve", gravel = "Cascalho", crypt = "Parede da cripta", sewer = "Parede do esgoto",
  bush = "Arbusto", ["grass-tuft"] = "Tufo de grama", flowers = "Flores", rocks = "Pedras",
  ["small-rocks"] = "Pedrinhas", bones = "Ossos", mushroom = "Cogumelo", chest = "Baú",
  crate = "Caixote", barrel = "Vaso", table = "Mesa", chair = "Cadeira", bed = "Cama",
  bookshelf = "Estante", statue = "Estátua", sign = "Placa", tombstone = "Lápide", web = "Teia",
  ["torch-lit"] = "Tocha", ["candle-lit"] = "Velas", campfire = "Fogueira", door = "Porta",
  ["door-open"] = "Porta aberta", ["wall-decoration"] = "Enfeite de parede",
  ladder = "Escada de mão", rat = "Rato", bat = "Morcego", wolf = "Lobo", spider = "Aranha",
  skeleton = "Esqueleto", goblin = "Goblin", hero = "Herói",
  rat_king = "Rato Rei", giant_spider = "Aranha Gigante",
}

local ABSENT = "—"

function M.humanize(key)
  if key == nil or key == false or key == "" then return ABSENT end
  local fixed = M.DEFAULT_LABEL[key]
  if fixed then return fixed end
  local s = type(key) == "string" and key or tostring(key)
  if s:sub(1, 5) == "pack-" then s = s:sub(6) end
  return (s:gsub("%-", " "))
end

local LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
local CAP = 2 ^ 53

function M.variantLetter(index)
  if type(index) ~= "number" or index ~= index or index == math.huge or index == -math.huge then
    return "A"
  end
  local n = math.max(0, math.floor(index + 0.5))
  if n <= 25 then
    local i = math.tointeger(n) + 1
    return LETTERS:sub(i, i)
  end
  n = math.min(n, CAP)
  return string.format("%d", math.tointeger(n) + 1)
end

function M.groundVariantLabel(base, variant)
  local def = elements.GROUNDS[base]
  local label = def and def.label
  if type(label) ~= "string" or label == "" then label = M.humanize(base) end
  return label .. " · " .. M.variantLetter(variant)
end

return M
