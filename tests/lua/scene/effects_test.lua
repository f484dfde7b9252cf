-- Effects from realm events: slashes, spell bursts, projectiles, telegraphs and level-ups.
local test = require("test")
local util = require("core.util")
local effects = require("view.effects")

local function builtin() return test.fixtureJson("fixtures/assets/atlas.json") end

local CAMERA = { x = 10, y = 10, z = 7 }

local function fx(id, name, kind, fields)
  local e = { type = "fx", id = id, fx = name, kind = kind }
  for k, v in pairs(fields or {}) do e[k] = v end
  return e
end

local function count(list, role)
  local n = 0
  for _, c in ipairs(list) do if role == nil or c.role == role then n = n + 1 end end
  return n
end

return {
  ["the effect table"] = function()
    test.eq(#util.keys(effects.FX), 31)
    test.eq(effects.FX.fireball, { ball = "tiny_dungeon_fx_fireball", anim = "tiny_dungeon_fx_fireimpact_1",
      impact = "fireimpact" })
    test.eq(effects.FX.lightning, { anim = "tiny_dungeon_fx_lightning_1", impact = "zap" })
    test.eq(effects.FX.zap, { anim = "tiny_dungeon_fx_zap_1" })
    test.eq(effects.FX.warning, {})
    local dirs = {
      { 1, 0, "e" }, { 1, 1, "se" }, { 0, 1, "s" }, { -1, 1, "sw" }, { -1, 0, "w" }, { -1, -1, "nw" },
      { 0, -1, "n" }, { 1, -1, "ne" }, { 0, 0, "e" }, { 3, 0, "e" },
    }
    for _, c in ipairs(dirs) do test.eq(effects.direction(c[1], c[2]), c[3], c[1] .. "," .. c[2]) end
  end,

  ["the remembered id window"] = function()
    local isNew = effects.idWindow(3)
    local got = {}
    for _, id in ipairs({ 1, 2, 1, 3, 4, 1, 2, {}, "2", 1 }) do got[#got + 1] = isNew(id) end
    test.eq(got, { true, true, false, true, true, true, true, true, true, false })
  end,

  ["telegraphs"] = function()
    local cases = {
      { "radius 1", { position = { x = 10, y = 10, z = 7 }, radius = 1 }, 9 },
      { "radius 2", { position = { x = 10, y = 10, z = 7 }, radius = 2 }, 21 },
      { "radius 10 is limited to 4", { position = { x = 10, y = 10, z = 7 }, radius = 10 }, 69 },
      { "radius 1.9 counts as 1", { position = { x = 10, y = 10, z = 7 }, radius = 1.9 }, 9 },
      { "negative radius", { position = { x = 10, y = 10, z = 7 }, radius = -1 }, 0 },
      { "no position", { radius = 1 }, 0 },
      { "tiles win over the radius", { position = { x = 10, y = 10, z = 7 }, radius = 3,
        tiles = { { x = 10, y = 10, z = 7 }, { x = "a", y = 1, z = 7 }, { x = 11, y = 10, z = 7 } } }, 2 },
    }
    for _, c in ipairs(cases) do
      local e = effects.create(builtin())
      e.consume({ fx(1, "warning", "telegraph", c[2]) }, 0)
      local list = e.commands(CAMERA, 100)
      test.eq(#list, c[3] * 5, c[1])
    end
    local many = util.array()
    for i = 1, 100 do many[i] = { x = i % 15, y = 10, z = 7 } end
    local e = effects.create(builtin())
    e.consume({ fx(1, "warning", "telegraph", { tiles = many }) }, 0)
    test.eq(#e.commands({ x = 7, y = 10, z = 7 }, 10), 81 * 5, "at most 81 tiles")

    -- one tile's fill and frame
    e = effects.create(builtin())
    e.consume({ fx(1, "warning", "telegraph", { position = { x = 10, y = 10, z = 7 }, radius = 0, durationMs = 1200 }) }, 0)
    local list = e.commands(CAMERA, 0)
    local shape = {}
    for i, c in ipairs(list) do shape[i] = { c.x, c.y, c.w, c.h, c.color[2], c.role, c.floor } end
    test.eq(shape, {
      { 113, 81, 14, 14, 150, "effect", 7 }, { 112, 80, 16, 1, 120, "effect", 7 }, { 112, 95, 16, 1, 120, "effect", 7 },
      { 112, 81, 1, 14, 120, "effect", 7 }, { 127, 81, 1, 14, 120, "effect", 7 },
    })
  end,

  ["a real area cast draws its tiles"] = function()
    local spells = require("core.monster_spells")
    local sent = {}
    local player = { id = "player", x = 12, y = 10, z = 7, health = 50 }
    local caster = { id = "creature-1", kind = "rat_king", x = 10, y = 10, z = 7, health = 100 }
    local caster_spells = spells.create({
      targets = function() return { { entity = player } } end,
      fx = function(_, data) sent[#sent + 1] = data end,
      say = function() end, hurt = function() end,
      random = { uniform = function(a) return a end },
    })
    caster_spells.update(caster, 6000)
    caster_spells.update(caster, 0)
    local telegraph
    for _, data in ipairs(sent) do if data.kind == "telegraph" then telegraph = data end end
    test.expect(telegraph ~= nil, "the rat king telegraphed")
    local e = effects.create(builtin())
    local event = util.assign({ type = "fx", id = 9 }, telegraph)
    e.consume({ event }, 0)
    local list = e.commands(CAMERA, 10)
    test.eq(#telegraph.tiles, 37)
    test.eq(count(list, "effect"), 37 * 5)
    caster_spells.update(caster, telegraph.durationMs)
    local burst
    for _, data in ipairs(sent) do if data.fx == "fireburn" then burst = data end end
    test.expect(burst ~= nil, "the area burst")
    e.consume({ util.assign({ type = "fx", id = 10 }, burst) }, telegraph.durationMs)
    local sprites = 0
    for _, c in ipairs(e.commands(CAMERA, telegraph.durationMs + 10)) do
      if c.kind == "sprite" then sprites = sprites + 1 end
    end
    test.eq(sprites, 37, "the burst covers the same tiles")
  end,

  ["projectiles and their impact"] = function()
    local e = effects.create(builtin())
    e.consume({ fx(1, "fireball", "projectile", { from = { x = 10, y = 10, z = 7 }, to = { x = 13, y = 10, z = 7 },
      durationMs = 400 }) }, 1000)
    local early = e.commands(CAMERA, 1200)
    test.eq(#early, 1)
    test.eq(early[1].sprite, "tiny_dungeon_fx_fireball_e")
    test.eq(early[1].x, 112 + 24, "half way along")
    test.eq(#e.commands(CAMERA, 1399), 1, "no impact before the landing")
    local landed = e.commands(CAMERA, 1400)
    test.eq(#landed, 1)
    test.eq(landed[1].sprite, "tiny_dungeon_fx_fireimpact_1")
    test.eq(landed[1].x, 112 + 48)
    test.eq(#e.commands(CAMERA, 1819), 1)
    test.eq(#e.commands(CAMERA, 1820), 0, "the impact lasts 420 ms")
    e.update(1820)
    test.eq(#e.commands(CAMERA, 1500), 0, "update removed both")
  end,

  ["events that add nothing"] = function()
    local cases = {
      { "unknown fx", fx(1, "glitter", "burst", { position = { x = 10, y = 10, z = 7 } }) },
      { "unknown kind", fx(2, "fireburn", "spiral", { position = { x = 10, y = 10, z = 7 } }) },
      { "fx of a table", fx(3, {}, "burst", { position = { x = 10, y = 10, z = 7 } }) },
      { "invalid position", fx(4, "fireburn", "burst", { position = { x = 1 / 0, y = 10, z = 7 } }) },
      { "projectile without to", fx(5, "fireball", "projectile", { from = { x = 10, y = 10, z = 7 } }) },
      { "warning as a burst", fx(6, "warning", "burst", { position = { x = 10, y = 10, z = 7 } }) },
      { "attack without target", { type = "attack", ok = true, id = 7 } },
      { "failed attack", { type = "attack", ok = false, id = 8, target = { x = 10, y = 10, z = 7 } } },
      { "not a table", "attack" },
    }
    for _, c in ipairs(cases) do
      local e = effects.create(builtin())
      e.consume({ c[2] }, 0)
      test.eq(#e.commands(CAMERA, 10), 0, c[1])
    end
  end,

  ["slashes, level-ups and limits"] = function()
    local cat = builtin()
    local e = effects.create(cat)
    local target = { x = 10, y = 10, z = 7 }
    e.consume({
      { type = "attack", ok = true, attackerId = "player", targetId = "creature-1", target = target,
        attacker = { x = 11, y = 10, z = 7 } },
      { type = "attack", ok = true, attackerId = "creature-1", targetId = "player", target = target,
        attacker = { x = "x" } },
      { type = "attack", ok = true, attackerId = "player", targetId = "creature-1", target = target },
    }, 500)
    local list = e.commands(CAMERA, 500)
    test.eq(#list, 2, "the same attacker, target and clock make one key")
    test.eq({ list[1].sprite, list[2].sprite }, { effects.PLAYER_SLASH, effects.MONSTER_SLASH })
    test.expect(list[1].uv[1] > list[1].uv[3], "the player's slash from the east is mirrored")
    test.expect(list[2].uv[1] < list[2].uv[3], "a bad attacker means no flip")

    e = effects.create(cat)
    e.consume({ { type = "level_up", id = 1, level = 3.0 }, { type = "skill_up", id = 2 } }, 0, { x = 10, y = 10, z = 7 })
    local glow = e.commands(CAMERA, 300)
    local texts = {}
    for _, c in ipairs(glow) do if c.kind == "text" then texts[#texts + 1] = c.text end end
    test.eq(texts, { "Nível 3!", "Nível 3!" }, "shadow and text, a whole level as an integer")
    e = effects.create(cat)
    e.consume({ { type = "level_up", id = 1, level = 0 / 0 } }, 0, { x = 10, y = 10, z = 7 })
    for _, c in ipairs(e.commands(CAMERA, 300)) do test.expect(c.kind ~= "text", "no level, no text") end

    e = effects.create(cat)
    local burst = util.array()
    for i = 1, 600 do burst[i] = fx(i, "fireburn", "burst", { position = { x = 10, y = 10, z = 7 }, durationMs = 1e12 }) end
    e.consume(burst, 0)
    test.eq(#e.commands(CAMERA, 9999), 512, "at most 512 live effects")
    test.eq(#e.commands(CAMERA, 10000), 0, "durations are capped at 10 s")
    test.eq(#e.commands({ x = 10, y = 10, z = 6 }, 10), 0, "other floors are kept but not drawn")
  end,
}
