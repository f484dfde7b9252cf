-- Two players through the world server's facade on the boss map: the plates call the pups,
-- dead pups leave for good, and a player who leaves mid-fight comes back clean.
local test = require("test")
local host = require("core.realm_host")

local BOSS = "fixtures/session/realm_boss.json"
local PLATE_A, PLATE_B = { x = 6, y = 6, z = 7 }, { x = 14, y = 6, z = 7 }

local function number(id) return tonumber(id:match("^creature%-(%d+)$")) end

local function ofType(view, kind)
  local out = {}
  for _, e in ipairs(view.events) do
    if e.type == kind then out[#out + 1] = e end
  end
  return out
end

-- Each player hits the nearest pup next to it; they stay on their plates.
local function fight(views)
  for _, id in ipairs({ "1", "2" }) do
    local v = views[id]
    if v and not v.targetId then
      for _, c in ipairs(v.creatures) do
        if c.summoned and c.health > 0 and math.max(math.abs(c.x - v.player.x), math.abs(c.y - v.player.y)) == 1 then
          host.command(id, { type = "select", id = c.id })
          break
        end
      end
    end
  end
end

return {
  ["two players call the pups, kill them and one rejoins mid-fight"] = function()
    test.eq(host.create({ map = test.fixtureJson(BOSS), seed = 5 }), true)
    host.join("1", { name = "Ana", position = PLATE_A })
    host.join("2", { name = "Bia", position = PLATE_B })
    local pups, gone, highest = {}, {}, 0
    local died, views = nil, nil
    local hurt = 0
    local function tick()
      views = host.tick(50)
      hurt = hurt + #ofType(views["2"], "player_hurt")
      for _, c in ipairs(views["1"].creatures) do
        if c.summoned then
          if not pups[c.id] then
            test.expect(number(c.id) > highest, c.id .. " is a new number")
            highest = math.max(highest, number(c.id))
          end
          pups[c.id] = true
          test.expect(not gone[c.id], c.id .. " seen after its purge")
        end
      end
      if died then
        local still = false
        for _, c in ipairs(views["1"].creatures) do still = still or c.id == died end
        test.expect(not still, died .. " purged the tick after its death")
        gone[died], died = true, nil
      end
      for _, e in ipairs(ofType(views["1"], "creature_died")) do
        if pups[e.targetId] then died = e.targetId end
      end
    end
    for _ = 1, 400 do
      tick()
      if next(pups) then break end
    end
    test.expect(next(pups) ~= nil, "the plates called pups")
    for _ = 1, 50 do
      tick()
      fight(views)
    end
    test.expect(hurt > 0, "the field burns Bia on her plate")

    -- Mid-fight: Ana targets Bia, Bia leaves while burning and comes back a while later.
    host.command("1", { type = "setPvp", enabled = true })
    host.command("2", { type = "setPvp", enabled = true })
    test.eq({ views["1"].health > 0, views["2"].health > 0 }, { true, true }, "both alive")
    test.eq(host.command("1", { type = "select", id = "p:2" }), { ok = true })
    local save = host.leave("2")
    test.eq(save.name, "Bia")
    test.eq(save.position.x, PLATE_B.x, "left from the plate")
    for _ = 1, 45 do host.tick(50) end
    test.eq(host.join("2", save), true)
    hurt = 0
    tick()
    test.eq(hurt, 0, "no field hit carried over the rejoin")
    test.eq(views["1"].targetId, nil, "Ana's old target is not the new Bia")

    for _ = 1, 1200 do
      tick()
      fight(views)
      if next(gone) then break end
    end
    tick()
    test.expect(next(gone) ~= nil, "a pup died and was purged")

    local ok, displaced = host.join("2", save)
    test.eq(ok, true)
    test.eq(displaced.name, "Bia", "the displaced save comes back")
    local all = host.saveAll()
    test.eq({ all["1"].name, all["2"].name }, { "Ana", "Bia" })
  end,
}
