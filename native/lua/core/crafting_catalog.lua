-- core/crafting_catalog.lua: the workbench operations with their display data and costs.
local util = require("core.util")

local M = {}

local ICON_FOLDER = "assets/items/slices/"

M.definitions = util.object({
  despertar = { name = "Despertar", cost = 100, icon = "orb-de-estrela-azul.png",
    description = "Adiciona afixo mágico; ao limite, refaz todas as linhas." },
  ascensao = { name = "Ascensão", cost = 2000, icon = "orb-de-estrela-dourada.png",
    description = "Eleva mágico a raro e adiciona linha; no limite, refaz todas." },
  renovacao = { name = "Renovação", cost = 14000, icon = "orb-de-circulo-violeta.png",
    description = "Refaz cada afixo não protegido, preservando quantidade e tipo." },
  precisao = { name = "Precisão", cost = 30000, icon = "orb-de-seta-lavanda.png",
    description = "Refaz a linha escolhida; proteção absorve a tentativa." },
  lapidacao = { name = "Lapidação", cost = 7000, icon = "orb-de-losango-ciano.png",
    description = "Sorteia novo valor da linha escolhida, mantendo afixo e tier." },
  preservacao = { name = "Preservação", cost = 30000, icon = "orb-de-coracao-negro.png",
    description = "Protege linha contra cinco tentativas de reroll; máximo duas." },
  transposicao = { name = "Transposição", cost = 50000, icon = "orb-de-setas-ciano.png",
    description = "Transfere afixos compatíveis do doador; exige confirmação e o sacrifica." },
  caos = { name = "Caos", cost = 4000, icon = "orb-de-raio-dourado.png",
    description = "Sorteia entre refazer uma linha ou seu valor; proteção absorve impacto." },
  vigor = { name = "Vigor", cost = 7000, icon = "orb-de-cruz-verde.png",
    description = "Gasta slot para reforçar +1 ataque, defesa ou armadura base." },
  eco = { name = "Eco", cost = 7000, icon = "orb-de-pulso-azul.png",
    description = "Gasta slot para reforçar +1 o valor da posição escolhida." },
  calamidade = { name = "Calamidade", cost = 4000, icon = "orb-de-tridente-vermelho.png",
    description = "Risco experimental: destruir, enfraquecer, reforçar ou ganhar um slot líquido." },
})
util.setOrder(M.definitions, { "despertar", "ascensao", "renovacao", "precisao", "lapidacao", "preservacao",
  "transposicao", "caos", "vigor", "eco", "calamidade" })

local LINE = { precisao = true, lapidacao = true, preservacao = true, eco = true }
local DANGER = { calamidade = true, transposicao = true }

function M.all()
  local ids = {}
  for _, id in ipairs(util.keys(M.definitions)) do ids[#ids + 1] = id end
  table.sort(ids)
  local out = util.array({})
  for _, id in ipairs(ids) do
    local d = M.definitions[id]
    local entry = {
      id = id, name = d.name, description = d.description, cost = d.cost,
      line = LINE[id] == true, donor = id == "transposicao", danger = DANGER[id] == true,
      icon = ICON_FOLDER .. d.icon, experimental = true,
    }
    if id == "calamidade" then
      entry.probabilities = { destroy = 5, weaken = 20, strengthen = 30, slot = 45 }
      entry.slotOutcome = "gasta 1 slot e recebe 2; saldo líquido +1"
    end
    out[#out + 1] = entry
  end
  return out
end

return M
