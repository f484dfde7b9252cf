local test = require("test")
local util = require("core.util")

-- Beyond the clock, a case reaches realm.internal to make a creature speak on cue.
local function newRealm()
  local realm = require("core.realm")
  return realm.create({ map = test.fixtureJson("fixtures/realm/realm_small.json"), seed = 1 })
end

local function at(x, y, name, z)
  return { name = name, position = { x = x, y = y, z = z or 7 } }
end

local function last(r, id, kind)
  local found
  for _, e in ipairs(r.view(id).events) do
    if e.type == kind then found = e end
  end
  return found
end

return {
  ["six messages in five seconds mute the sender for five seconds"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, "Ana"))
    for i = 1, 5 do
      r.internal.state.clock = i * 100
      test.eq(r.command("a", { type = "chat", text = "oi " .. i }).ok, true)
    end
    r.view("a")
    local answer = r.command("a", { type = "chat", text = "de novo" })
    test.eq(answer, { ok = false, reason = "muted", retryMs = 5000 })
    local line = last(r, "a", "chat")
    test.eq({ line.text, line.channel, line.reason }, { "Você está silenciado por 5 s (mensagens demais).", "system",
      "muted" })
  end,

  ["a second yell within 30 s is refused and still counts for the limiter"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, "Ana"))
    r.join("b", at(5, 12, "Bia"))
    test.eq(r.command("a", { type = "chat", mode = "yell", text = "EI" }), { ok = true, heard = 1 })
    test.eq(last(r, "b", "chat").mode, "yell")
    r.internal.state.clock = 1000
    local answer = r.command("a", { type = "chat", mode = "yell", text = "EI" })
    test.eq(answer, { ok = false, reason = "exhausted", retryMs = 29000 })
    test.eq(last(r, "a", "chat").text, "Você está exausto: aguarde 29 s para gritar de novo.")
    for i = 1, 3 do r.command("a", { type = "chat", text = "x" .. i }) end
    test.eq(r.command("a", { type = "chat", text = "y" }).reason, "muted", "the refused yell counted")
  end,

  ["local, global and private chat reach the right listeners"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, "Ana"))
    r.join("b", at(6, 5, "Bia"))
    r.join("c", at(14, 14, "Caio", 8))
    for _, id in ipairs({ "a", "b", "c" }) do r.view(id) end
    test.eq(r.command("a", { type = "chat", text = "olá" }), { ok = true, heard = 1 })
    local heard = last(r, "b", "chat")
    test.eq({ heard.channel, heard.from, heard.fromId, heard.floor }, { "local", "Ana", "p:a", 7 })
    test.eq(last(r, "a", "chat").self, true)
    test.eq(last(r, "c", "chat"), nil)
    test.eq(r.command("a", { type = "chat", channel = "global", text = "todos" }), { ok = true, heard = 2 })
    test.eq(last(r, "c", "chat").channel, "global")
    test.eq(r.command("a", { type = "chat", channel = "private", to = "caio", text = "psiu" }), { ok = true, heard = 1 })
    test.eq(last(r, "c", "chat").to, "Caio")
    test.eq(r.command("a", { type = "chat", channel = "private", to = "Zé", text = "x" }).reason, "not-online")
    test.eq(last(r, "a", "chat").text, "O jogador 'Zé' não está online.")
    test.eq(r.command("a", { type = "chat", channel = "private", to = "ANA", text = "x" }).reason, "self")
    test.eq(r.command("a", { type = "chat", text = "\255" }).reason, "control")
    test.eq(last(r, "a", "chat").text, "A mensagem tem caracteres inválidos.")
  end,

  ["a monster heard from another floor speaks as someone unseen"] = function()
    local r = newRealm()
    r.join("a", at(8, 5, "Ana", 8))
    r.join("b", at(8, 7, "Bia"))
    local rat = r.internal.ops.creatureById("creature-1")
    r.internal.ops.monsterSay(rat, "Meep!", "yell")
    local far, near = last(r, "a", "chat"), last(r, "b", "chat")
    test.eq({ far.from, far.fromId, far.unseen }, { "Alguém", nil, true })
    test.eq({ near.from, near.fromId, near.source }, { "Rato", "creature-1", "monster" })
  end,

  ["friends are added, refused and removed with their log lines"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, "Ana"))
    r.join("b", at(6, 5, "Bia"))
    r.view("a")
    local cases = {
      { { name = "Zé", verified = false }, { ok = false, reason = "not-found" }, "Jogador não encontrado." },
      { { name = "Zé", verified = false, reason = "BAD reason" }, { ok = false, reason = "not-found" } },
      { { name = "Zé", verified = false, reason = "banned" }, { ok = false, reason = "banned" },
        "Não foi possível alterar a lista de amigos." },
      { { name = "ana" }, { ok = false, reason = "self" }, "Você não pode adicionar a si mesmo." },
      { { name = "a\nb" }, { ok = false, reason = "bad-name" }, "Nome inválido." },
      { { name = "Zé" }, { ok = false, reason = "not-found" } },
      { { name = " bia " }, { ok = true, name = "Bia" }, "Bia foi adicionado à lista de amigos." },
      { { name = "BIA" }, { ok = false, reason = "already" } },
      { { name = "Zé", verified = true }, { ok = true, name = "Zé" } },
      { { name = "caio", verified = true }, { ok = true, name = "caio" } },
    }
    for i, c in ipairs(cases) do
      local input = util.assign({ type = "friendAdd" }, c[1])
      test.eq(r.command("a", input), c[2], "case " .. i)
      if c[3] then test.eq(last(r, "a", "log").text, c[3], "case " .. i .. " text") end
    end
    local names = {}
    for i, f in ipairs(r.view("a").friends) do names[i] = f.name .. ":" .. tostring(f.online) end
    test.eq(names, { "Bia:true", "caio:false", "Zé:false" })
    test.eq(r.command("a", { type = "friendRemove", name = "ZÉ" }).reason, "not-friend", "lower case is ASCII only")
    test.eq(r.command("a", { type = "friendRemove", name = "CAIO" }), { ok = true, name = "caio" })
    test.eq(last(r, "a", "log").text, "caio foi removido da lista de amigos.")
    r.leave("b")
    test.eq(last(r, "a", "log").text, "Bia saiu do jogo.")
  end,

  ["party invitations check the target, range and rate"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, "Ana"))
    r.join("b", at(6, 5, "Bia"))
    r.join("c", at(7, 5, "Caio"))
    r.view("a")
    test.eq(r.command("a", { type = "partyInvite", id = "p:a" }), { ok = false, reason = "member" })
    test.eq(r.command("a", { type = "partyInvite", id = "p:zz" }), { ok = false, reason = "not-online" })
    test.eq(last(r, "a", "chat").text, "Esse jogador não está online.")
    r.player("c").entity.z = 9
    test.eq(r.command("a", { type = "partyInvite", id = "p:c" }), { ok = false, reason = "range" })
    r.player("c").entity.z = 7
    test.eq(r.command("a", { type = "partyInvite", id = "p:b" }), { ok = true })
    test.eq(last(r, "b", "chat").text, "Ana convidou você para um grupo.")
    test.eq(r.command("a", { type = "partyInvite", id = "p:c" }), { ok = false, reason = "rate" })
    test.eq(last(r, "a", "chat").text, "Não foi possível alterar o grupo.")
    test.eq(r.command("a", { type = "partyRevoke", id = "p:c" }), { ok = false, reason = "leader" })
    test.eq(r.command("b", { type = "partyAccept", partyId = 5 }), { ok = false, reason = "expired" })
    local invite = r.view("b").partyInvites[1]
    test.eq(invite.leaderName, "Ana")
    test.eq(r.command("b", { type = "partyAccept", partyId = invite.partyId }), { ok = true })
    local party = r.view("a").party
    test.eq({ party.leaderId, #party.members, party.sharedEnabled, party.reason }, { "p:a", 2, false, "inactive" })
    test.eq(r.command("b", { type = "partyShared", enabled = true }), { ok = false, reason = "leader" })
    test.eq(r.command("a", { type = "partyShared", enabled = "yes" }), { ok = false, reason = "invalid" })
    test.eq(r.command("a", { type = "partyPassLeadership", id = "p:b" }), { ok = true })
    test.eq(r.view("b").party.leaderId, "p:b")
    test.eq(r.command("a", { type = "partyLeave" }), { ok = true })
    test.eq(r.view("a").party, nil)
  end,
}
