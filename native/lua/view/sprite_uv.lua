-- view/sprite_uv.lua: texture coordinates of atlas sprites, plain, mirrored or rotated.
local M = {}

local DEFAULT_SIZE = 16

-- Corners top-left, top-right, bottom-left, bottom-right; V counted from the bottom.
local function uvOf(x, y, w, h, aw, ah, flipX, flipY)
  local u0, u1 = x / aw, (x + w) / aw
  local v1, v0 = 1 - y / ah, 1 - (y + h) / ah
  if flipX then u0, u1 = u1, u0 end
  if flipY then v0, v1 = v1, v0 end
  return { u0, v1, u1, v1, u0, v0, u1, v0 }
end

function M.rectToUV(r, atlasW, atlasH, flipX, flipY)
  return uvOf(r.x, r.y, r.w, r.h, atlasW, atlasH, flipX, flipY)
end

local function isNumber(v)
  return type(v) == "number" and v == v and v > -math.huge and v < math.huge
end

-- The sprite's x, y, w, h and the atlas width and height, or nothing when the sprite is
-- unknown or does not lie wholly inside the atlas.
function M.lookup(catalog, id)
  local sprites = catalog.sprites
  local s = type(sprites) == "table" and sprites[id]
  if type(s) ~= "table" then return nil end
  local atlas = catalog.atlas
  if type(atlas) ~= "table" then return nil end
  local aw, ah = atlas.width, atlas.height
  if not (isNumber(aw) and isNumber(ah) and aw > 0 and ah > 0) then return nil end
  local x, y, w, h = s.x, s.y, s.w, s.h
  if w == nil or h == nil then
    local size = catalog.spriteSize
    if not isNumber(size) then size = DEFAULT_SIZE end
    if w == nil then w = size end
    if h == nil then h = size end
  end
  if not (isNumber(x) and isNumber(y) and isNumber(w) and isNumber(h)) then return nil end
  if not (w > 0 and h > 0 and x >= 0 and y >= 0 and x + w <= aw and y + h <= ah) then return nil end
  return x, y, w, h, aw, ah
end
local lookup = M.lookup

-- The same corners with V counted from the top, as draw commands want them.
function M.topUV(x, y, w, h, aw, ah, flipX, flipY)
  local u0, u1 = x / aw, (x + w) / aw
  local v0, v1 = y / ah, (y + h) / ah
  if flipX then u0, u1 = u1, u0 end
  if flipY then v0, v1 = v1, v0 end
  return { u0, v0, u1, v0, u0, v1, u1, v1 }
end

function M.spriteUV(catalog, id, flipX, flipY)
  local x, y, w, h, aw, ah = lookup(catalog, id)
  if not x then return nil end
  return uvOf(x, y, w, h, aw, ah, flipX, flipY)
end

-- `sample` (x, y, side) answers the source pixel that lands on destination pixel (x, y);
-- each output corner takes the coordinates of the source corner it samples.
function M.orientedSpriteUV(catalog, id, sample, flipX, flipY)
  local x, y, w, h, aw, ah = lookup(catalog, id)
  if not x then return nil end
  local uv = uvOf(x, y, w, h, aw, ah, flipX, flipY)
  local right, bottom = w - 1, h - 1
  local corners = { 0, 0, right, 0, 0, bottom, right, bottom }
  local out = {}
  for i = 1, 7, 2 do
    local sx, sy = sample(corners[i], corners[i + 1], w)
    local from
    for j = 1, 7, 2 do
      if sx == corners[j] and sy == corners[j + 1] then
        from = j
        break
      end
    end
    if not from then error("Orientação não preserva os cantos da sprite", 0) end
    out[i], out[i + 1] = uv[from], uv[from + 1]
  end
  return out
end

return M
