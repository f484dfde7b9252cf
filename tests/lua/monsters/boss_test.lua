local test = require("test")
local boss = require("core.boss")

local HOME = { x = 50, y = 50, z = 8 }
local WEST, EAST = { x = 46, y = 50 }, { x = 54, y = 50 }

-- A recording realm: players stand where the test puts them; minions are counted.
local function realm(opts)
  opts = opts or {}
  local r = { now = 0, players = {}, emits = {}, fxs = {}, logs = {}, summons = 0, dismissed = 0,
    minions = opts.minions or 0, resets = 0, teleports = 0, canTeleport = opts.canTeleport ~= false,
    offline = {} }
  r.king = { id = "creature-9", kind = "rat_king", x = HOME.x, y = HOME.y, z = HOME.z, health = 1500, maxHealth = 1500 }
  local env = {}
  function env.clock() return r.now end
  function env.homeOf(c) if opts.noHome then return nil end return { x = HOME.x, y = HOME.y, z = HOME.z } end
  function env.playerAt(x, y, z)
    for _, P in ipairs(r.players) do
      local e = P.entity
      if e.x == x and e.y == y and e.z == z and e.health > 0 then return P end
    end
  end
  function env.players() return r.players end
  function env.online(P) return not r.offline[P.id] end
  function env.emit(position, type_, data) r.emits[#r.emits + 1] = { at = r.now, type = type_, data = data } end
  function env.fx(position, data) r.fxs[#r.fxs + 1] = { at = r.now, reason = data.reason, position = position } end
  function env.log(P, category, text, extra)
    r.logs[#r.logs + 1] = { at = r.now, id = P.id, category = category, text = text, extra = extra }
  end
  function env.summon() r.summons = r.summons + 1; r.minions = r.minions + 1 end
  function env.dismiss() r.dismissed = r.dismissed + 1; r.minions = r.minions - 1 end
  function env.minionsOf()
    local list = {}
    for i = 1, r.minions do list[i] = { id = "pup-" .. i } end
    return list
  end
  function env.teleportHome(c)
    r.teleports = r.teleports + 1
    if not r.canTeleport then return false end
    c.x, c.y, c.z = HOME.x, HOME.y, HOME.z
    return true
  end
  function env.onReset() r.resets = r.resets + 1 end
  r.ctl = boss.create(env)
  r.ctl.register(r.king)
  function r.join(id, at)
    local P = { id = id, entity = { x = at.x, y = at.y, z = HOME.z, health = 100 } }
    r.players[#r.players + 1] = P
    return P
  end
  function r.move(P, at) P.entity.x, P.entity.y = at.x, at.y end
  function r.tick(ms)
    local stop = r.now + (ms or 50)
    repeat
      r.now = r.now + 50
      r.ctl.update(r.king, 50)
    until r.now >= stop
  end
  function r.count(type_, field, value)
    local n = 0
    for _, e in ipairs(r.emits) do if e.type == type_ and e.data[field] == value then n = n + 1 end end
    return n
  end
  function r.fxCount(reason)
    local n = 0
    for _, f in ipairs(r.fxs) do if f.reason == reason then n = n + 1 end end
    return n
  end
  return r
end

return {
  ["the shield drops only for two players on the two plates, once per stand"] = function()
    local r = realm()
    local a, b = r.join("a", { x = 48, y = 50 }), r.join("b", { x = 52, y = 52 })
    r.move(a, WEST); r.tick(500)
    test.expect(r.king.shield, "one player alone")
    r.move(a, EAST); r.tick(500); r.move(a, WEST); r.tick(500)
    test.expect(r.king.shield, "one player switching plates")
    test.eq(r.fxCount("plate"), 3)
    r.move(b, EAST); r.tick()
    test.eq(r.king.shield, false)
    test.eq(r.emits[1].data, { targetId = "creature-9", shield = false, durationMs = 8000, cycle = 1 })
    test.eq(#r.logs, 2)
    test.eq(r.logs[1].text, "O Escudo da Colmeia caiu! O Rato Rei está vulnerável por 8 s.")
    test.eq(r.logs[2].extra, { tone = "good", highlight = true })
    test.eq(r.summons, 3)
    r.tick(8000)
    test.expect(r.king.shield, "rises after 8000 ms")
    test.eq(r.emits[2].data, { targetId = "creature-9", shield = true, cycle = 1 })
    r.tick(5000)
    test.expect(r.king.shield, "holding the plates after the rise does not drop it")
    r.move(b, { x = 55, y = 50 }); r.tick()
    r.move(b, EAST); r.tick()
    test.eq(r.king.shield, false, "a release and a return start the next cycle")
    test.eq(r.ctl.state(r.king).cycles, 2)
    test.eq(r.fxCount("shield_down"), 2)
  end,

  ["the vulnerable phase runs out with nobody near"] = function()
    local r = realm()
    local a, b = r.join("a", WEST), r.join("b", EAST)
    r.tick()
    test.eq(r.king.shield, false)
    r.move(a, { x = 100, y = 100 }); r.move(b, { x = 100, y = 101 })
    r.tick(7950)
    test.eq(r.king.shield, false)
    r.tick(50)
    test.eq(r.king.shield, true)
    test.eq(r.ctl.state(r.king).idleMs, 8000, "the idle clock counted through the phase")
  end,

  ["a shielded hit does nothing and warns a player at most every 2500 ms"] = function()
    local r = realm()
    local a, b = r.join("a", { x = 49, y = 50 }), r.join("b", { x = 51, y = 50 })
    local warned = {}
    for t = 0, 6000, 500 do
      r.now = t
      test.eq(r.ctl.absorb(r.king, a, 40), 0)
      if t == 1000 then r.ctl.absorb(r.king, b, 40) end
    end
    for _, l in ipairs(r.logs) do warned[#warned + 1] = l.id .. "@" .. l.at end
    test.eq(warned, { "a@0", "b@1000", "a@2500", "a@5000" })
    test.eq(r.logs[1].extra, { tone = "warn", boss = "rat_king" })
    test.eq(r.fxCount("shield"), 4)
    r.king.shield = false
    test.eq(r.ctl.absorb(r.king, a, 40), 40)
    test.eq(r.ctl.absorb({ id = "creature-1", kind = "rat", shield = true }, a, 7), 7)
  end,

  ["pups fill up to the most allowed alive"] = function()
    for _, c in ipairs({ { 0, 3 }, { 5, 1 }, { 6, 0 }, { 7, 0 } }) do
      local r = realm({ minions = c[1] })
      r.join("a", WEST); r.join("b", EAST)
      r.tick()
      test.eq(r.summons, c[2], c[1] .. " alive")
    end
  end,

  ["participants dealt five percent and are online, by damage then id"] = function()
    local r = realm()
    local P = {}
    for _, id in ipairs({ "d", "c", "b", "a", "off" }) do P[id] = { id = id, entity = {} } end
    r.ctl.noteDamage(r.king, P.a, 70)
    r.ctl.noteDamage(r.king, P.b, 70); r.ctl.noteDamage(r.king, P.b, 5)
    r.ctl.noteDamage(r.king, P.c, 300)
    r.ctl.noteDamage(r.king, P.d, 75)
    r.ctl.noteDamage(r.king, P.off, 900)
    for _, bad in ipairs({ 0, -50, 0 / 0, math.huge }) do r.ctl.noteDamage(r.king, P.a, bad) end
    r.ctl.noteDamage({ id = "creature-1", kind = "rat" }, P.a, 500)
    r.offline.off = true
    local got = {}
    for _, p in ipairs(r.ctl.participants(r.king)) do got[#got + 1] = { p.id, p.damage, p.P == P[p.id] } end
    test.eq(got, { { "c", 300, true }, { "b", 75, true }, { "d", 75, true } })
    r.ctl.clearPlayer("c")
    test.eq(#r.ctl.participants(r.king), 2)
  end,

  ["an abandoned boss resets only when something changed"] = function()
    local clean = realm()
    clean.tick(25000)
    test.eq(clean.resets, 0)

    local cases = {
      { "hurt", function(r) r.king.health = 900 end },
      { "damage recorded", function(r) r.ctl.noteDamage(r.king, { id = "a" }, 10) end },
      { "away from home", function(r) r.king.x = 52 end },
    }
    for _, c in ipairs(cases) do
      local r = realm({ minions = 2 })
      local a = r.join("a", { x = 60, y = 60 })
      c[2](r)
      r.tick(5000)
      test.eq(r.resets, 0, c[1] .. ": a player is near")
      r.move(a, { x = 67, y = 50 })
      r.tick(19950)
      test.eq(r.resets, 0, c[1] .. ": not yet")
      r.tick(50)
      test.eq(r.resets, 1, c[1])
      test.eq({ r.king.health, r.king.shield, r.king.x, r.dismissed }, { 1500, true, 50, 2 }, c[1])
      test.eq(r.emits[#r.emits].data, { targetId = "creature-9", shield = true, cycle = 0 }, c[1])
      test.eq(#r.ctl.participants(r.king), 0, c[1])
    end
  end,

  ["a boss that cannot get home retries each tick; no home skips plates"] = function()
    local r = realm({ canTeleport = false })
    r.king.x = 40
    r.tick(20000)
    test.eq({ r.teleports, r.resets }, { 1, 0 })
    r.tick(100)
    test.eq(r.teleports, 3)
    r.canTeleport = true
    r.tick()
    test.eq({ r.resets, r.king.x }, { 1, 50 })

    local lost = realm({ noHome = true })
    lost.king.health = 1
    lost.join("a", WEST); lost.join("b", EAST)
    lost.tick(30000)
    test.eq({ lost.king.shield, lost.resets, #lost.fxs }, { true, 0, 0 })

    -- a dead boss does nothing; an unregistered one is registered first
    local r2 = realm()
    r2.join("a", WEST); r2.join("b", EAST)
    r2.king.health = 0
    r2.tick()
    test.eq(#r2.emits, 0)
    local fresh = { id = "creature-3", kind = "rat_king", x = 50, y = 50, z = 8, health = 10, maxHealth = 10 }
    r2.ctl.update(fresh, 50)
    test.eq({ fresh.boss, fresh.shield == false }, { true, true }, "registered and then pressed")
  end,

  ["helpers: boss kinds, plates and pressing"] = function()
    test.eq({ boss.isBoss("rat_king"), boss.isBoss("rat"), boss.isBoss(nil) }, { true, false, false })
    test.eq(boss.platePositions(boss.DEFS.rat_king, { x = 10, y = 20, z = 8 }),
      { { x = 6, y = 20, z = 8 }, { x = 14, y = 20, z = 8 } })
    test.eq({ boss.pressedBy("a", "b"), boss.pressedBy("a", "a"), boss.pressedBy("a", nil),
      boss.pressedBy(nil, nil) }, { true, false, false, false })
  end,
}
