// Sequences of party operations, three bytes each (operation, player, other player or
// party), run against one core.party registry in the real script host. No operation raises,
// and after each one every member's party exists, holds it and is led by a member; no player
// or party has more than 20 pending invitations; after a prune no party of one is left
// without an invitation.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

// Observes the registry only through its public answers: party(id) for
// membership, invitesFor for each player, invitedMembers for each leader.
constexpr const char* kDriver = R"lua(
local party = require("core.party")
local ops = ...
local reg = party.create()
local players = {}
for i = 1, 24 do players[i] = "p" .. i end
local now = 0
local function check(pruned)
  local perParty, partiesSeen = {}, {}
  for _, id in ipairs(players) do
    local p = reg.party(id)
    if p then
      if not p.members[id] then error("member without its party: " .. id) end
      if not p.members[p.leader] then error("leader outside its party " .. p.id) end
      if reg.party(p.leader) ~= p then error("leader in another party") end
      partiesSeen[p.id] = p
    end
    local invites = reg.invitesFor(id, now)
    if #invites > 20 then error("more than 20 invitations for " .. id) end
    for _, inv in ipairs(invites) do perParty[inv.partyId] = (perParty[inv.partyId] or 0) + 1 end
  end
  for id, p in pairs(partiesSeen) do
    if #reg.invitedMembers(p.leader, now) > 20 then error("more than 20 invitations by party " .. id) end
    local n = 0
    for _ in pairs(p.members) do n = n + 1 end
    if pruned and n == 1 and #reg.invitedMembers(p.leader, now) == 0 then
      error("party of one without invitations: " .. id)
    end
  end
end
for i = 1, #ops - 2, 3 do
  local op, a, b = ops:byte(i, i + 2)
  local who, other = players[a % #players + 1], players[b % #players + 1]
  local partyId = tostring(b % 8 + 1)
  now = now + (op >> 4) * 300
  local kind = op % 10
  if kind == 0 then reg.invite(who, other, now, "L" .. who, "T" .. other)
  elseif kind == 1 then reg.accept(who, partyId, now)
  elseif kind == 2 then reg.decline(who, partyId)
  elseif kind == 3 then reg.revoke(who, other)
  elseif kind == 4 then reg.pass(who, other)
  elseif kind == 5 then reg.shared(who, b % 2 == 0)
  elseif kind == 6 then reg.leave(who)
  elseif kind == 7 then reg.prune(now)
  elseif kind == 8 then reg.create(who)
  else reg.distribute(a - 128, { who, other }) end
  check(false)
  reg.prune(now)
  check(true)
end
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 3 * 512) size = 3 * 512;
    auto error = fuzz::run_chunk(kDriver, "=party_ops", fuzz::as_text(data, size));
    if (!error) fuzz::fail("party_ops", error.error().text);
    if (!error->empty()) fuzz::fail("party_ops", *error);
    return 0;
}
