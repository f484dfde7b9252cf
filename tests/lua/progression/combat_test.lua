local test = require("test")
local vocabulary = require("support.vocabulary")

local function setup()
  vocabulary.load(vocabulary.fixture(test))
  return require("core.combat")
end

local function rat(x, y, z, health)
  return { kind = "rat", x = x, y = y, z = z or 7, health = health or 20, maxHealth = 20 }
end

return {
  ["strikes and refusals"] = function()
    local combat = setup()
    local cases = {
      { "a hit", rat(0, 0), rat(1, 1), 7, { ok = true, damage = 7, health = 13, maxHealth = 20, killed = false } },
      { "damage is floored, then clamped", rat(0, 0), rat(0, 1, 7, 4), 9.8,
        { ok = true, damage = 4, health = 0, maxHealth = 20, killed = true } },
      { "a zero strike is a blocked hit", rat(0, 0), rat(0, 1), 0,
        { ok = true, damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "negative damage heals nothing", rat(0, 0), rat(0, 1), -5,
        { ok = true, damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "non-finite damage is 0", rat(0, 0), rat(0, 1), 0 / 0,
        { ok = true, damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "missing target", rat(0, 0), nil, 5, { ok = false, reason = "invalid-creature", damage = 0, killed = false } },
      { "missing attacker", nil, rat(0, 1), 5,
        { ok = false, reason = "invalid-creature", damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "bad coordinates", rat(0 / 0, 0), rat(0, 1), 5,
        { ok = false, reason = "invalid-position", damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "two tiles away", rat(0, 0), rat(2, 0), 5,
        { ok = false, reason = "out-of-range", damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "same x, y on another floor", rat(0, 0, 7), rat(0, 1, 6), 5,
        { ok = false, reason = "out-of-range", damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "the same tile", rat(0, 0), rat(0, 0), 5,
        { ok = false, reason = "out-of-range", damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "a dead attacker", rat(0, 0, 7, 0.6), rat(0, 1), 5,
        { ok = false, reason = "attacker-dead", damage = 0, health = 20, maxHealth = 20, killed = false } },
      { "a dead target", rat(0, 0), rat(0, 1, 7, 0), 5,
        { ok = false, reason = "target-dead", damage = 0, health = 0, maxHealth = 20, killed = true } },
    }
    for _, c in ipairs(cases) do
      local answer = combat.strike(c[2], c[3], c[4])
      local want = c[5]
      want.target = c[3]
      if want.ok then want.attacker = c[2] end
      test.eq(answer, want, c[1])
    end
    local self = rat(0, 0)
    test.eq(combat.strike(self, self, 5).reason, "self-target")
    local fresh = { kind = "rat", x = 1, y = 0, z = 7 }
    test.eq(combat.attackMelee(rat(0, 0), fresh).damage, 5, "vitals are settled before the strike")
    test.eq({ fresh.health, fresh.maxHealth, fresh.name }, { 15, 20, "rat" })
    test.eq({ combat.MELEE_RANGE, combat.MELEE_DAMAGE, combat.ATTACK_INTERVAL_MS }, { 1, 5, 1000 })
  end,
}
