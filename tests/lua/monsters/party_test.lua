local test = require("test")
local util = require("core.util")
local party = require("core.party")

local function members(reg, id)
  local p = reg.party(id)
  if not p then return nil end
  local list = {}
  for m in pairs(p.members) do list[#list + 1] = m end
  table.sort(list)
  return { leader = p.leader, members = list }
end

-- A party of the given players led by the first, formed at time 0.
local function formed(reg, ids)
  local t = 0
  for i = 2, #ids do
    test.expect(reg.invite(ids[1], ids[i], t, ids[1], ids[i]), "invite " .. ids[i])
    local p = reg.party(ids[1])
    test.expect(reg.accept(ids[i], p.id, t), "accept " .. ids[i])
    t = t + 1000
  end
  return t
end

return {
  ["an invitation accepted forms a party; refusals change nothing"] = function()
    local reg = party.create()
    local ok, p = reg.invite("a", "b", 0, "Ana", "Bia")
    test.eq({ ok, p.id, p.leader }, { true, "1", "a" })
    test.eq(reg.invitesFor("b", 10), { { partyId = "1", leaderId = "p:a", leaderName = "Ana" } })
    test.eq(reg.invitedMembers("a", 10), { { id = "p:b", name = "Bia" } })
    local cases = {
      { "self", { "a", "a", 5000 }, "member" },
      { "not a string", { "a", 7, 5000 }, "member" },
      { "too soon", { "a", "c", 500 }, "rate" },
    }
    for _, c in ipairs(cases) do
      test.eq({ reg.invite(table.unpack(c[2])) }, { false, c[3] }, c[1])
    end
    test.eq({ reg.accept("b", "9", 20) }, { false, "expired" })
    test.eq(reg.accept("b", "1", 20), true)
    test.eq(members(reg, "b"), { leader = "a", members = { "a", "b" } })
    test.eq(reg.invitesFor("b", 30), util.array())
    test.eq({ reg.invite("a", "b", 5000) }, { false, "member" })
    test.eq({ reg.invite("b", "c", 5000) }, { false, "leader" })
    -- a refused invitation spends no party id
    local reg2 = party.create()
    reg2.invite("x", "x", 0)
    test.eq(reg2.party("x"), nil)
    local _, p2 = reg2.invite("x", "y", 0)
    test.eq(p2.id, "1")
    test.eq(reg2.create("x"), p2, "a player in a party keeps it")
    test.eq(reg2.create("w").id, "2")
  end,

  ["a leader leaving hands the lead to the smallest id or dissolves a pair"] = function()
    local reg = party.create()
    formed(reg, { "m", "c", "k" })
    reg.invite("m", "z", 5000)
    reg.leave("m")
    test.eq(members(reg, "c"), { leader = "c", members = { "c", "k" } })
    test.eq(reg.invitesFor("z", 5000), util.array(), "the old leader's invitations are gone")
    test.eq(reg.party("m"), nil)

    local pair = party.create()
    formed(pair, { "a", "b" })
    pair.leave("b")
    test.eq(pair.party("a"), nil, "a member leaving a pair without invitations dissolves it")

    local pending = party.create()
    formed(pending, { "a", "b" })
    pending.invite("a", "c", 5000)
    pending.leave("b")
    test.eq(members(pending, "a"), { leader = "a", members = { "a" } }, "kept while an invitation is pending")
    pending.prune(64999)
    test.expect(pending.party("a"))
    pending.prune(65000)
    test.eq(pending.party("a"), nil, "pruned once the invitation expires")

    local led = party.create()
    formed(led, { "a", "b" })
    led.invite("a", "c", 5000)
    led.leave("a")
    test.eq(led.party("b"), nil, "the leader leaving a pair dissolves it, invitations and all")
    test.eq(led.invitesFor("c", 5000), util.array())
  end,

  ["twenty invitations per player and per party"] = function()
    local reg = party.create()
    for i = 1, 20 do test.expect(reg.invite("l" .. i, "t", i * 10), "invite " .. i) end
    test.eq({ reg.invite("l21", "t", 1000) }, { false, "limit" })
    test.eq(reg.party("l21"), nil, "no party made for a refused invitation")
    test.expect(reg.invite("l1", "t", 2000), "renewing an invitation is not a new one")
    test.eq(#reg.invitesFor("t", 2000), 20)
    local order = {}
    for i, inv in ipairs(reg.invitesFor("t", 2000)) do if i <= 3 then order[i] = inv.partyId end end
    test.eq(order, { "1", "10", "11" }, "sorted by party id as text")

    local one = party.create()
    for i = 1, 20 do test.expect(one.invite("L", "t" .. i, i * 1000)) end
    test.eq({ one.invite("L", "t21", 21000) }, { false, "limit" })
    one.revoke("L", "t5")
    test.expect(one.invite("L", "t21", 22000))
  end,

  ["revoke, decline, pass and shared only work for the right players"] = function()
    local reg = party.create()
    formed(reg, { "a", "b" })
    reg.invite("a", "c", 5000, "Ana", "Caio")
    reg.invite("a", "d", 6000, "Ana", "Caio")
    test.eq(reg.invitedMembers("a", 6000), { { id = "p:c", name = "Caio" }, { id = "p:d", name = "Caio" } })
    test.eq({ reg.revoke("b", "c"), reg.revoke("a", "x"), reg.revoke("a", "c") }, { false, false, true })
    test.eq(reg.decline("d", "1"), true)
    test.eq(reg.decline("d", "1"), true)
    test.eq(reg.invitedMembers("a", 6000), util.array())
    test.eq({ reg.shared("b", true), reg.shared("a", true) }, { false, true })
    test.eq(reg.party("a").requested, true)
    reg.invite("a", "e", 7000)
    test.eq({ reg.pass("a", "a"), reg.pass("b", "a"), reg.pass("a", "z") }, { false, false, false })
    test.eq(reg.party("a").leader, "a")
    test.eq(reg.pass("a", "b"), true)
    test.eq(reg.party("a").leader, "b")
    test.eq(reg.invitesFor("e", 7000), util.array(), "passing the lead drops the invitations")
  end,

  ["distribute splits a pool with the party bonus"] = function()
    local reg = party.create()
    local function amounts(pool, n)
      local eligible = {}
      for i = 1, n do eligible[i] = "p" .. i end
      local out = {}
      for i, r in ipairs(reg.distribute(pool, eligible)) do
        test.eq(r.member, eligible[i])
        out[i] = r.amount
      end
      return out
    end
    local cases = {
      { 100, 3, { 40, 40, 40 } },
      { 100, 1, { 100 } },
      { 10.2, 1, { 11 } },
      { 100, 2, { 55, 55 } },
      { 101, 8, { 19, 19, 19, 19, 19, 19, 19, 19 } },
      { 0, 3, {} }, { -5, 3, {} }, { 0 / 0, 2, {} }, { math.huge, 2, {} }, { 100, 0, {} },
    }
    for _, c in ipairs(cases) do
      test.eq(amounts(c[1], c[2]), c[3], c[1] .. " over " .. c[2])
    end
  end,
}
