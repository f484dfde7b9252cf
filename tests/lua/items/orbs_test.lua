local test = require("test")
local util = require("core.util")
local orbs = require("core.orbs")
local progression = require("core.progression")
local scripted = require("support.scripted_random")

local function sword(over)
  local item = { uid = 7, base = "sword", name = "Espada da Furia", rarity = "magic", itemLevel = 10,
    mods = { { id = "damage", stat = "damagePct", value = 15, kind = "prefix", tier = 2 },
      { id = "lifeOnHit", stat = "lifeOnHit", value = 3, kind = "suffix", tier = 2 } } }
  for k, v in pairs(over or {}) do item[k] = v end
  return item
end

return {
  ["refused orbs leave the generator where it was"] = function()
    local cases = {
      { "precisao on a unique", "precisao", sword({ rarity = "unique", unique = "masters_edge" }), "unique-blocked" },
      { "eco without slots", "eco", sword({ crafting = { version = 1, slots = 0, baseUpgrades = {}, echoUpgrades = {} } }), "no-slots" },
      { "preservacao at the limit", "preservacao", sword({ mods = {
        { id = "damage", stat = "damagePct", value = 15, kind = "prefix", tier = 2, lockUses = 3 },
        { id = "lifeOnHit", stat = "lifeOnHit", value = 3, kind = "suffix", tier = 2, lockUses = 1 } } }), "protection-limit" },
      { "gold", "caos", { base = "gold", count = 3 }, "not-equipment" },
      { "unknown base", "caos", { base = "nope" }, "not-equipment" },
      { "not an item", "caos", "sword", "not-equipment" },
      { "despertar on rare", "despertar", sword({ rarity = "rare" }), "wrong-rarity" },
      { "eco on a normal item", "eco", sword({ rarity = "normal", mods = {} }), "wrong-rarity" },
      { "unknown orb", "forja", sword(), "unknown-operation" },
    }
    for _, c in ipairs(cases) do
      local used, fresh = progression.createRandom(77), progression.createRandom(77)
      local before = util.copy(c[3])
      test.eq(orbs.apply(c[2], c[3], used), { ok = false, reason = c[4] }, c[1])
      test.eq(used.float(), fresh.float(), c[1] .. " generator untouched")
      test.eq(c[3], before, c[1] .. " input unchanged")
    end
  end,

  ["line orbs draw a line when none is given"] = function()
    local res = orbs.apply("eco", sword(), scripted.new({ { "uniform", 2 } }))
    test.eq({ res.ok, res.item.echoUpgrades, res.item.uid }, { true, { ["2"] = 1 }, 7 })
    res = orbs.apply("orb_preservacao", sword(), scripted.new({ { "uniform", 1 } }))
    test.eq(res.item.mods[1].lockUses, 5, "base id accepted")
    res = orbs.apply("eco", sword(), scripted.raising(), 1)
    test.eq(res.item.echoUpgrades, { ["1"] = 1 }, "given line draws nothing")
    res = orbs.apply("precisao", sword({ mods = {} }), scripted.raising())
    test.eq(res, { ok = false, reason = "line-required" })
    res = orbs.apply("calamidade", sword(), scripted.new({ { "uniform", 3 } }))
    test.eq(res, { ok = true, destroyed = true, message = "O item foi destruído." })
    res = orbs.apply("calamidade", sword(), scripted.new({ { "uniform", 80 } }))
    test.eq({ res.message, res.item.crafting.slots }, { "Saldo líquido de +1 slot de reforço.", 4 })
    test.eq(orbs.apply("eco", sword(), {}), { ok = false, reason = "invalid-item" }, "no generator")
  end,

  ["orb texts fill their numbers"] = function()
    local d = orbs.detail("calamidade")
    test.eq(d.result, { "5%: o item é destruído.", "20%: a primeira linha enfraquece em 1.",
      "30%: a primeira linha é reforçada em +1.", "45%: o item gasta 1 slot e recebe 2 (saldo de +1)." })
    test.eq({ d.id, d.name, d.accepts, #d.restrictions, d.restrictions[4] },
      { "calamidade", "Orb da Calamidade", { "magic", "rare" }, 5, "Não funciona em itens Únicos." })
    test.eq(orbs.detail("vigor").result[2], "Gasta 1 slot de reforço. Todo item começa com 3.")
    test.eq(orbs.detail("ascensao").restrictions[1], "Raro: no máximo 2 prefixos e 2 sufixos.")
    test.eq(orbs.detail("preservacao").result[1], "Uma linha é sorteada e fica protegida por 5 usos que a alcançariam.")
    test.eq(orbs.detail("despertar").example, "Espada Normal vira Espada Mágica com \"+8% de dano\".")
    test.eq({ orbs.detail("transposicao"), orbs.detail("nope"), orbs.detail(5) }, {})
    test.eq({ orbs.acceptsText("vigor"), orbs.acceptsText("despertar"), orbs.acceptsText("nope") },
      { "Normal, Mágico, Raro", "Normal, Mágico", "" })
    test.eq({ orbs.description("caos"), orbs.description("transposicao"), orbs.description("nope") },
      { "Altera uma linha ao acaso: troca o modificador ou só o valor.",
        "Transfere afixos compatíveis do doador; exige confirmação e o sacrifica.", "" })
    for _, id in ipairs(util.keys(orbs.INFO)) do
      local detail = orbs.detail(id)
      for _, line in ipairs(detail.result) do test.expect(not line:find("[{}]"), id .. ": " .. line) end
      for _, line in ipairs(detail.restrictions) do test.expect(not line:find("[{}]"), id .. ": " .. line) end
    end
  end,
}
