-- core/data/labels/catalog.lua: catalog builders of the art-pack tooling.
local util = require("core.util")
local lang = require("core.data.labels.lang")
local words = require("core.data.labels.words")
local slice = require("core.data.labels.slice")

local M = {}

local function set(v)
  return v ~= nil and v ~= false and v ~= 0 and v ~= ""
end

local function section(manifest, name)
  local s = type(manifest) == "table" and manifest[name] or nil
  return type(s) == "table" and s or {}
end

local function copyIfSet(out, entry, fields)
  for _, f in ipairs(fields) do
    if set(entry[f]) then out[f] = util.copy(entry[f]) end
  end
end

local function labelOr(entry, id)
  if type(entry.label) == "string" and entry.label ~= "" then return entry.label end
  return words.labelFromId(id)
end

local function asList(v)
  if type(v) == "table" then return util.copy(v) end
  return util.array({})
end

local function first(list)
  if type(list) == "table" then return list[1] end
  return nil
end

function M.buildPackCatalog(manifest)
  local out = {
    grounds = util.object({}), walls = util.object({}), doodads = util.object({}),
    creatures = util.object({}), hidden = util.array({}),
  }
  local grounds = section(manifest, "grounds")
  for _, id in ipairs(util.keys(grounds)) do
    local entry = type(grounds[id]) == "table" and grounds[id] or {}
    local key = "pack-full-ground-" .. lang.text(id)
    local g = { vesk = key, z = entry.z or 0, items = util.array(asList(entry.slices)),
      friends = util.array({}), borders = util.array({}) }
    if set(entry.anim) then
      g.anim = entry.anim
      g.frameMs = entry.frameMs or 380
    end
    copyIfSet(g, entry, { "flipX", "flipY", "blocking", "action", "hideBelow" })
    g.label = labelOr(entry, id)
    out.grounds[key] = g
  end
  local walls = section(manifest, "walls")
  for _, material in ipairs(util.keys(walls)) do
    local entry = type(walls[material]) == "table" and walls[material] or {}
    local key = "pack-full-wall-" .. lang.text(material)
    out.walls[key] = {
      vesk = key, friends = util.array({}),
      horizontal = first(entry.h), vertical = first(entry.v),
      variants = { horizontal = asList(entry.h), vertical = asList(entry.v) },
      label = labelOr(entry, "wall-" .. lang.text(material)),
    }
  end
  local doodads = section(manifest, "doodads")
  for _, id in ipairs(util.keys(doodads)) do
    local entry = type(doodads[id]) == "table" and doodads[id] or {}
    local key = "pack-full-" .. lang.text(id)
    local items = entry.slices
    if items == nil then items = entry.items end
    if items == nil then items = entry.directions end
    local d = { items = util.array(asList(items)) }
    if set(entry.anim) and #d.items > 1 then
      d.anim = entry.anim
      d.frameMs = entry.frameMs or 220
    end
    copyIfSet(d, entry, { "flipX", "flipY", "directions", "itemsOpen", "appearanceOpen", "door" })
    local rule = {}
    copyIfSet(rule, entry, { "layer", "blocking", "blockProjectile", "light", "rotate",
      "action", "hideBelow", "baseGround" })
    if next(rule) ~= nil then d.rule = rule end
    d.label = labelOr(entry, id)
    if set(entry.hidden) then
      d.hidden = entry.hidden
      out.hidden[#out.hidden + 1] = key
    end
    out.doodads[key] = d
  end
  local creatures = section(manifest, "creatures")
  for _, base in ipairs(util.keys(creatures)) do
    local name = lang.text(base)
    out.creatures["pack-full-" .. name] = {
      name = name, outfit = creatures[base], w = 1, h = 1, label = words.labelFromId(name),
    }
  end
  return out
end

function M.fillLabels(catalog)
  if type(catalog) ~= "table" then return catalog end
  for _, name in ipairs({ "grounds", "walls", "doodads", "creatures" }) do
    local entries = catalog[name]
    if type(entries) == "table" then
      for _, key in ipairs(util.keys(entries)) do
        local entry = entries[key]
        if type(entry) == "table" and (entry.label == nil or entry.label == "") then
          local label = slice.labelFromSlice(key)
          if label == "" then label = lang.text(key) end
          entry.label = label
        end
      end
    end
  end
  return catalog
end

return M
