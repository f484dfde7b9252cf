-- core/map/elements/ground.lua: builds GROUNDS from the catalog and answers the ground queries.
local util = require("core.util")
local state = require("core.map.elements.state")
local common = require("core.map.elements.common")
local rules = require("core.map.elements.rules")

local M = {}

local truthy, pick = common.truthy, common.pick
local GROUNDS = state.GROUNDS

local function section(name)
  local s = state.catalog[name]
  return type(s) == "table" and s or {}
end

local function firstImage(entry)
  if entry.appearance ~= nil then return entry.appearance end
  local items = entry.items
  if type(items) == "table" then return items[1] end
  return items
end

local function isImage(v)
  return type(v) == "string" and v ~= ""
end

local function copyOf(v)
  if v == nil then return nil end
  return util.copy(v)
end

local function listOf(v)
  if type(v) == "table" then return util.array(util.copy(v)) end
  return util.array({})
end

-- Members of a lettered brush share their images, sorted by letter then number.
local function brushImages(catalogGrounds, keys)
  local brushes, order = {}, {}
  for _, key in ipairs(keys) do
    local entry = catalogGrounds[key]
    if type(entry) == "table" and not truthy(entry.anim) then
      local token = common.pieceToken(key)
      if token then
        local members = brushes[token.brush]
        if not members then
          members = {}
          brushes[token.brush] = members
          order[#order + 1] = token.brush
        end
        members[#members + 1] = { image = firstImage(entry), token = token, key = key }
      end
    end
  end
  local byKey = {}
  for _, brush in ipairs(order) do
    local members = brushes[brush]
    if #members >= 2 then
      common.stableSort(members, function(a, b)
        if a.token.letter ~= b.token.letter then return a.token.letter < b.token.letter end
        return a.token.num < b.token.num
      end)
      local images = {}
      for _, m in ipairs(members) do
        if isImage(m.image) then images[#images + 1] = m.image end
      end
      if #images > 1 then
        for _, m in ipairs(members) do byKey[m.key] = images end
      end
    end
  end
  return byKey
end

local function build()
  local catalogGrounds = section("grounds")
  local migrations = section("groundMigrations")
  local keys = util.keys(catalogGrounds)
  local images = brushImages(catalogGrounds, keys)

  local dontHideOrder = state.GROUND_DONT_HIDE_ORDER
  local actions = {}
  for _, key in ipairs(keys) do
    local entry = catalogGrounds[key]
    if type(entry) == "table" then
      local rule = rules.GROUND_ACTION[key]
      actions[key] = rule and rule.action or entry.action
      if truthy(entry.dontHide) and not truthy(actions[key]) then
        state.GROUND_DONT_HIDE[key] = true
        dontHideOrder[#dontHideOrder + 1] = key
      end
    end
  end

  local order = {}
  for _, key in ipairs(keys) do
    local entry = catalogGrounds[key]
    if type(entry) == "table" then
      local rule = rules.GROUND_ACTION[key] or {}
      local action = actions[key]
      local def = {
        key = key,
        vesk = entry.vesk,
        z = entry.z or 0,
        label = common.labelOf(entry, key),
        layer = key:find("stair", 1, true) and "top" or "bottom",
        item = firstImage(entry),
        anim = truthy(entry.anim),
        friends = listOf(entry.friends),
        borders = listOf(entry.borders),
        soloOptional = truthy(entry.soloOptional),
        optional = copyOf(entry.optional),
        action = action,
        dontHide = state.GROUND_DONT_HIDE[key] == true,
        piece = migrations[key] ~= nil,
        useOnly = truthy(entry.useOnly),
        stepOpen = truthy(entry.stepOpen),
        directions = copyOf(entry.directions),
        baseGround = entry.baseGround,
        preview = entry.preview,
        openItem = entry.appearanceOpen,
      }
      if images[key] then
        def.items = util.array(util.copy(images[key]))
      else
        def.items = copyOf(entry.items)
      end
      if entry.blocking ~= nil then
        def.blocking = truthy(entry.blocking)
      else
        def.blocking = rules.GROUND_BLOCKING[key] == true
      end
      if entry.rotate ~= nil then
        def.rotate = entry.rotate
      elseif truthy(action) or common.rotatableGround(key) then
        def.rotate = 4
      else
        def.rotate = 0
      end
      if common.isFloorAction(action) then
        local senses = common.defaultSenses(action, key)
        def.up = util.copy(pick(rule.up, entry.up, entry.front, senses.up))
        def.down = util.copy(pick(rule.down, entry.down, entry.front, senses.down))
        def.exit = action == "up" and def.up or def.down
      end
      GROUNDS[key] = def
      order[#order + 1] = key
    end
  end
  util.setOrder(GROUNDS, order)
  util.setOrder(state.GROUND_DONT_HIDE, dontHideOrder)
end

build()

function M.isRotatableGround(key)
  local def = GROUNDS[key]
  return def ~= nil and truthy(def.rotate)
end

local MIGRATIONS = section("groundMigrations")

function M.isGroundPiece(key)
  if key == nil or key == false or key == "" then return false end
  return GROUNDS[key] ~= nil and MIGRATIONS[key] ~= nil
end

-- Base of the tile's ground piece; nothing for a ground that is no piece.
function M.groundBase(tile)
  if type(tile) ~= "table" then return nil end
  local key = tile.ground
  if not M.isGroundPiece(key) then return nil end
  local own = tile.baseGround
  if own ~= nil and GROUNDS[own] ~= nil and not M.isGroundPiece(own) then return own end
  local def = GROUNDS[key]
  if def.baseGround ~= nil and GROUNDS[def.baseGround] ~= nil then return def.baseGround end
  local hook = state.transitionBaseGround
  if hook == nil then
    -- the item module installs the hook when it loads
    require("core.map.elements.items")
    hook = state.transitionBaseGround
  end
  if hook then
    local base = hook(key)
    if base ~= nil and GROUNDS[base] ~= nil then return base end
  end
  return nil
end

function M.tilePassageOpen(tile, def)
  if type(tile) ~= "table" then return false end
  def = def or GROUNDS[tile.ground]
  if not def or not def.stepOpen then return false end
  if tile.passage == "open" then return true end
  if tile.passage == "closed" then return false end
  return truthy(tile.open)
end

function M.groundState(tile)
  if type(tile) ~= "table" then return nil end
  local def = GROUNDS[tile.ground]
  if not def then return nil end
  if M.tilePassageOpen(tile, def) then
    local open = util.assign({}, def)
    if def.openItem ~= nil then open.item = def.openItem end
    return open
  end
  return def
end

function M.groundHidesFloorAbove(key)
  local def = GROUNDS[key]
  if not def then return false end
  return not def.dontHide
end

-- "grass#2" is variant 2 of "grass"; the digits must read as a safe integer.
local function variantOf(key)
  if type(key) ~= "string" then return nil end
  local base, digits = key:match("^(.*)#([0-9]+)$")
  if not base then return nil end
  local n = math.tointeger(tonumber(digits))
  if n == nil or n > 9007199254740991 then return nil end
  return base, n
end

function M.splitGroundKey(key)
  local base, variant = variantOf(key)
  if base then return { key = base, variant = variant } end
  return { key = key, variant = 0 }
end

function M.isExactGroundKey(key)
  return variantOf(key) ~= nil
end

function M.groundVariants(key)
  local def = GROUNDS[key]
  if def and not def.anim and type(def.items) == "table" and #def.items > 1 then
    return def.items
  end
  return util.array({})
end

function M.isSemanticGround(key)
  local def = GROUNDS[key]
  local vesk = def and def.vesk
  return type(vesk) == "string" and vesk ~= "" and vesk:sub(1, 5) ~= "pack-"
end

function M.groundArtRoot(key)
  local entry = section("grounds")[key]
  if type(entry) ~= "table" then return "" end
  local items, art = entry.items, nil
  if type(items) == "table" then art = items[1] else art = items end
  if art == nil then art = entry.appearance end
  if art == nil then return "" end
  return common.stripArtSuffix(art)
end

M.groundBrush = common.groundBrush

function M.groundAction(key)
  local def = GROUNDS[key]
  return def and def.action or nil
end

return M
