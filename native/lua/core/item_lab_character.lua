-- core/item_lab_character.lua: the lab's "character" action: experience, training, wounds and regeneration.
local util = require("core.util")
local progression = require("core.progression")
local V = require("core.item_lab_validation")

local M = {}

M.MAX_SKILL = 100

local function recorder()
  local events = util.array({})
  return events, function(name, data) events[#events + 1] = { name = name, data = util.copy(data) } end
end

local function experience(p, amount)
  local limit = progression.expForLevel(101)
  local scratch = util.copy(p)
  progression.gainExperience(scratch, amount)
  -- checked after the world rate
  if scratch.experience >= limit then return nil end
  local events, emit = recorder()
  progression.gainExperience(p, amount, emit)
  return "Experiência concedida pela regra nativa.", events
end

local function train(p, skill, amount)
  local events, emit = recorder()
  progression.addSkillTries(p, skill, amount, emit)
  local s = p.skills[skill]
  if s.level >= M.MAX_SKILL then
    s.level, s.tries = M.MAX_SKILL, 0
    progression.addSkillTries(p, skill, 0)
  end
  progression.applyEquipment(p, p.bonus)
  return "Tentativas de treino aplicadas.", events
end

function M.apply(state, request)
  local p = state.player
  local mode = request.mode
  local message, events, amount
  if mode == "experience" then
    amount = V.field(request.amount, 1, 1000000, nil)
    if amount then message, events = experience(p, amount) end
    if not message then
      return V.refuse("experience-limit", "Use de 1 a 1.000.000 XP, sem ultrapassar o nível 100.")
    end
  elseif mode == "train" then
    amount = V.field(request.amount, 1, 1000000, nil)
    local skill = request.skill
    if not amount or type(skill) ~= "string" or rawget(progression.SKILLS, skill) == nil then
      return V.refuse("training-limit", "Escolha uma proficiência e de 1 a 1.000.000 tentativas.")
    end
    message, events = train(p, skill, amount)
  elseif mode == "damage" then
    amount = V.field(request.amount, 1, 100000, nil)
    if not amount then return V.refuse("damage-limit") end
    p.health = math.max(1, p.health - amount)
    message = "Ferimento de ensaio aplicado; o laboratório não mata o personagem."
  elseif mode == "regenerate" then
    amount = V.field(request.amount, 1, 600000, nil)
    if not amount then return V.refuse("time-limit") end
    local inCombat = request.inCombat == true
    progression.regenerate(p, amount, inCombat)
    message = inCombat and "Em combate: regeneração pausada." or "Tempo de regeneração simulado."
  else
    return V.refuse("character-action")
  end
  return {
    ok = true, message = message,
    result = { mode = mode, amount = amount, message = message, events = events or util.array({}),
      level = p.level, experience = p.experience, health = p.health, mana = p.mana },
  }
end

return M
