local test = require("test")
local spells = require("core.player_spells")

return {
  ["the book lists thirteen spells in order and get finds only their ids"] = function()
    local ids = {}
    for i, d in ipairs(spells.DEFS) do ids[i] = d.id end
    test.eq(ids, { "exura", "exura_gran", "exura_vita", "exori", "exori_gran", "exori_flam", "exori_vis",
      "exori_frigo", "exori_mort", "exevo_flam_hur", "exevo_gran_mas_flam", "exiva", "exiva_visio" })
    test.eq(spells.get("exiva_visio").words, "exiva visio")
    test.eq(spells.get("exiva_visio").name, "Exiva Visão")
    test.eq(spells.get("exevo_gran_mas_flam").words, "exevo gran mas flam")
    for _, id in ipairs({ "nope", 1, {}, nil }) do test.eq(spells.get(id), nil, tostring(id)) end
  end,

  ["power grows with the levels above the spell's and the magic level"] = function()
    local exura = spells.get("exura")
    local cases = {
      { { level = 12, magicLevel = 0 }, 30 },
      { { level = 13, magicLevel = 2 }, 34 },
      { { level = 1 }, 25 },
      { {}, 25 },
      { { level = 0 / 0, magicLevel = math.huge }, 25 },
      { { level = 2.5 }, 25 },
    }
    for i, c in ipairs(cases) do test.eq(spells.power(exura, c[1]), c[2], "case " .. i) end
  end,

  ["view shows the longest of the spell and group cooldowns"] = function()
    local v = spells.view({ level = 5 }, { exori = 12000, exura = 10500 }, 10000, { attack = 11000, healing = 9000 })
    local byId = {}
    for _, s in ipairs(v) do byId[s.id] = s end
    test.eq(#v, 13)
    test.eq({ byId.exori.remainingMs, byId.exori_flam.remainingMs, byId.exura.remainingMs,
      byId.exiva.remainingMs }, { 2000, 1000, 500, 0 })
    test.eq({ byId.exori_vis.unlocked, byId.exori_frigo.unlocked }, { true, false })
    test.eq(byId.exori, { id = "exori", name = "Exori", words = "exori", level = 3, mana = 10,
      cooldownMs = 4000, kind = "area", description = "Golpe físico nos oito tiles ao redor.",
      unlocked = true, remainingMs = 2000 })
    -- nothing recorded, or a clock past every end, is ready
    for _, s in ipairs(spells.view({}, nil, 50000, nil)) do test.eq(s.remainingMs, 0, s.id) end
  end,

  ["locate names direction, distance and floor"] = function()
    local from = { x = 100, y = 100, z = 7 }
    local cases = {
      { { x = 105, y = 105, z = 8 }, "Ana está sudeste, a 5 sqm, abaixo de você." },
      { { x = 100, y = 100, z = 7 }, "Ana está aqui, a 0 sqm, no mesmo andar." },
      { { x = 100, y = 90, z = 6 }, "Ana está norte, a 10 sqm, acima de você." },
      { { x = 90, y = 100, z = 7 }, "Ana está oeste, a 10 sqm, no mesmo andar." },
      { { x = 110, y = 99, z = 7 }, "Ana está leste, a 10 sqm, no mesmo andar." },
      { { x = 110, y = 95, z = 7 }, "Ana está nordeste, a 10 sqm, no mesmo andar." },
      { { x = 97, y = 110, z = 7 }, "Ana está sul, a 10 sqm, no mesmo andar." },
      { { x = 96, y = 104, z = 7 }, "Ana está sudoeste, a 4 sqm, no mesmo andar." },
      { { x = 96, y = 96, z = 7 }, "Ana está noroeste, a 4 sqm, no mesmo andar." },
    }
    for _, c in ipairs(cases) do test.eq(spells.locate(from, c[1], "Ana"), c[2]) end
  end,
}
