-- core/party.lua: the realm's transient parties: invitations, membership, leadership,
-- the shared-experience request and the split of an experience pool.
local util = require("core.util")

local M = {}

M.RANGE_XY = 30
M.RANGE_FLOOR = 1
M.ACTIVE_MS = 60000
M.INVITE_MS = 60000
M.INVITE_GAP_MS = 1000
M.MAX_INVITES = 20
M.MAX_PARTY_INVITES = 20
M.MAX_BONUS_PCT = 50

-- Numbers by value, strings by bytes, numbers first; anything else by its text.
local function before(a, b)
  local ta, tb = type(a), type(b)
  if ta == tb and (ta == "number" or ta == "string") then return a < b end
  if ta == "number" then return true end
  if tb == "number" then return false end
  if ta == "string" and tb ~= "string" then return true end
  if tb == "string" and ta ~= "string" then return false end
  return tostring(a) < tostring(b)
end

local function count(set)
  local n = 0
  for _ in pairs(set) do n = n + 1 end
  return n
end

function M.create()
  local parties = {}   -- id -> {id, leader, members (set), requested}
  local partyOf = {}   -- player id -> party id
  local invites = {}   -- invited player id -> party id -> invitation
  local lastInvite = {} -- leader id -> time of its last invitation
  local nextId = 0
  local reg = {}

  local function dropInvite(target, partyId)
    local list = invites[target]
    if not list then return end
    list[partyId] = nil
    if next(list) == nil then invites[target] = nil end
  end

  local function dropPartyInvites(partyId)
    for target, list in pairs(invites) do
      if list[partyId] then dropInvite(target, partyId) end
    end
  end

  local function outstanding(partyId)
    local n = 0
    for _, list in pairs(invites) do
      if list[partyId] then n = n + 1 end
    end
    return n
  end

  local function dissolve(p)
    for member in pairs(p.members) do
      if partyOf[member] == p.id then partyOf[member] = nil end
    end
    parties[p.id] = nil
    dropPartyInvites(p.id)
  end

  local function ledBy(leader)
    local p = parties[partyOf[leader]]
    if p and p.leader == leader then return p end
    return nil
  end

  function reg.party(id)
    return parties[partyOf[id]]
  end

  -- A player already in a party keeps it: two parties would both claim it.
  function reg.create(leader)
    local current = parties[partyOf[leader]]
    if current then return current end
    nextId = nextId + 1
    local id = tostring(nextId)
    local p = { id = id, leader = leader, members = { [leader] = true }, requested = false }
    parties[id] = p
    partyOf[leader] = id
    return p
  end

  function reg.prune(now)
    for target, list in pairs(invites) do
      for partyId, inv in pairs(list) do
        local p = parties[partyId]
        if inv.expires <= now or not p or p.leader ~= inv.leader then list[partyId] = nil end
      end
      if next(list) == nil then invites[target] = nil end
    end
    local lonely = {}
    for _, p in pairs(parties) do
      if count(p.members) == 1 and outstanding(p.id) == 0 then lonely[#lonely + 1] = p end
    end
    for _, p in ipairs(lonely) do dissolve(p) end
  end

  function reg.invite(leader, target, now, leaderName, targetName)
    reg.prune(now)
    if type(target) ~= "string" or target == leader or partyOf[target] then return false, "member" end
    local last = lastInvite[leader]
    if last and now - last < M.INVITE_GAP_MS then return false, "rate" end
    local p = parties[partyOf[leader]]
    if p and p.leader ~= leader then return false, "leader" end
    local held = invites[target]
    local renewal = p and held and held[p.id] ~= nil
    if not renewal then
      if held and count(held) >= M.MAX_INVITES then return false, "limit" end
      if p and outstanding(p.id) >= M.MAX_PARTY_INVITES then return false, "limit" end
    end
    p = p or reg.create(leader)
    invites[target] = held or {}
    invites[target][p.id] = {
      expires = now + M.INVITE_MS, leader = leader, leaderName = leaderName,
      name = targetName or target,
    }
    lastInvite[leader] = now
    return true, p
  end

  function reg.accept(id, partyId, now)
    reg.prune(now)
    local inv = invites[id] and invites[id][partyId]
    local p = parties[partyId]
    if not inv or not p then return false, "expired" end
    if partyOf[id] then return false, "member" end
    p.members[id] = true
    partyOf[id] = p.id
    invites[id] = nil
    return true
  end

  function reg.decline(id, partyId)
    dropInvite(id, partyId)
    return true
  end

  function reg.revoke(leader, target)
    local p = ledBy(leader)
    if not p or not (invites[target] and invites[target][p.id]) then return false end
    dropInvite(target, p.id)
    return true
  end

  function reg.pass(leader, target)
    local p = ledBy(leader)
    if not p or target == leader or target == nil or partyOf[target] ~= p.id then return false end
    p.leader = target
    dropPartyInvites(p.id)
    return true
  end

  function reg.shared(leader, enabled)
    local p = ledBy(leader)
    if not p then return false end
    p.requested = enabled == true
    return true
  end

  function reg.leave(id)
    local p = parties[partyOf[id]]
    if p then
      local led = p.leader == id
      p.members[id] = nil
      partyOf[id] = nil
      local left = count(p.members)
      if left == 0 or (left == 1 and led) or (left == 1 and outstanding(p.id) == 0) then
        dissolve(p)
      elseif led then
        local ids = {}
        for member in pairs(p.members) do ids[#ids + 1] = member end
        table.sort(ids, before)
        p.leader = ids[1]
        dropPartyInvites(p.id)
      end
    end
    invites[id] = nil
    lastInvite[id] = nil
    for target, list in pairs(invites) do
      for partyId, inv in pairs(list) do
        if inv.leader == id then list[partyId] = nil end
      end
      if next(list) == nil then invites[target] = nil end
    end
  end

  function reg.invitesFor(id, now)
    reg.prune(now)
    local out = util.array({})
    if partyOf[id] or not invites[id] then return out end
    for partyId, inv in pairs(invites[id]) do
      out[#out + 1] = { partyId = partyId, leaderId = "p:" .. tostring(inv.leader), leaderName = inv.leaderName }
    end
    table.sort(out, function(a, b) return a.partyId < b.partyId end)
    return out
  end

  function reg.invitedMembers(leader, now)
    reg.prune(now)
    local out = util.array({})
    local p = ledBy(leader)
    if not p then return out end
    local rows = {}
    for target, list in pairs(invites) do
      if list[p.id] then rows[#rows + 1] = { target = target, name = list[p.id].name } end
    end
    table.sort(rows, function(a, b)
      if a.name ~= b.name then return before(a.name, b.name) end
      return before(a.target, b.target)
    end)
    for i, r in ipairs(rows) do out[i] = { id = "p:" .. r.target, name = r.name } end
    return out
  end

  -- Every member gets the same share, raised by 10% per extra member (at most 50%).
  function reg.distribute(pool, eligible)
    local out = util.array({})
    local n = type(eligible) == "table" and #eligible or 0
    if not util.finite(pool) or pool <= 0 or n == 0 then return out end
    local bonus = math.min(M.MAX_BONUS_PCT, math.max(0, n - 1) * 10)
    local share
    if math.type(pool) == "integer" then
      local num, den = pool * (100 + bonus), 100 * n
      share = (num + den - 1) // den
    else
      share = math.ceil(pool * (100 + bonus) / (100 * n))
    end
    for i = 1, n do out[i] = { member = eligible[i], amount = share } end
    return out
  end

  return reg
end

return M
