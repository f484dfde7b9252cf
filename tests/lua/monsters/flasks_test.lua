local test = require("test")
local flasks = require("core.flasks")

local function hero(health, mana) return { health = health, maxHealth = 500, mana = mana or 0, maxMana = 300 } end

-- Runs 50 ms ticks until the flask stops (or ms run out); answers the ticks taken.
local function run(f, p, ms)
  local t = 0
  while t < ms and f.life.activeMs + f.mana.activeMs > 0 do
    flasks.step(f, p, 50)
    t = t + 50
  end
  return t
end

return {
  ["a dose spreads its recovery evenly over its duration"] = function()
    local f, p = flasks.new(), hero(100, 0)
    test.eq({ flasks.use(f, "life", p) }, { true, 120 })
    test.eq({ flasks.use(f, "mana", p) }, { true, 80 })
    local seen = {}
    for tick = 1, 80 do
      flasks.step(f, p, 50)
      if tick == 1 or tick == 40 or tick == 60 or tick == 80 then seen[#seen + 1] = { p.health, p.mana } end
    end
    test.eq(seen, { { 101, 1 }, { 160, 53 }, { 190, 80 }, { 220, 80 } })
    test.eq({ f.life.activeMs, f.life.delivered, f.mana.activeMs, f.life.charges }, { 0, 0, 0, 40 })
  end,

  ["a dose stops when the resource is full"] = function()
    local f, p = flasks.new(), hero(450)
    flasks.use(f, "life", p)
    local t = run(f, p, 10000)
    test.eq(p.health, 500)
    test.eq(t, 1700, "50 of 120 take 1700 ms")
    test.eq(f.life.activeMs, 0)
    -- filled from outside: the next step stops it without adding
    local f2, p2 = flasks.new(), hero(100)
    flasks.use(f2, "life", p2)
    flasks.step(f2, p2, 1000)
    p2.health = 500
    flasks.step(f2, p2, 50)
    test.eq({ p2.health, f2.life.activeMs }, { 500, 0 })
  end,

  ["use refuses in order invalid, dead, full, active, empty"] = function()
    local f = flasks.new()
    local cases = {
      { "life", { health = 0, maxHealth = 500 }, "dead" },
      { "life", { dead = true, health = 20, maxHealth = 500 }, "dead" },
      { "stamina", hero(1), "invalid" },
      { 7, hero(1), "invalid" },
      { "life", hero(500), "full" },
      { "mana", { health = 1, maxHealth = 5, mana = 0, maxMana = 0 }, "full" },
    }
    for _, c in ipairs(cases) do
      test.eq({ flasks.use(f, c[1], c[2]) }, { false, c[3] }, tostring(c[1]) .. " " .. c[3])
    end
    test.eq(f.life.charges, 60, "refusals keep the charges")
    local p = hero(10)
    test.expect(flasks.use(f, "life", p))
    test.eq({ flasks.use(f, "life", p) }, { false, "active" })
    run(f, p, 4000)
    test.expect(flasks.use(f, "life", p)); run(f, p, 4000)
    test.expect(flasks.use(f, "life", p)); run(f, p, 4000)
    test.eq({ flasks.use(f, "life", p) }, { false, "empty" })
    test.eq(f.life.charges, 0)
  end,

  ["bad and huge steps neither lower health nor loop"] = function()
    local f, p = flasks.new(), hero(100)
    flasks.use(f, "life", p)
    for _, dt in ipairs({ -4000, 0 / 0, math.huge, -math.huge }) do
      flasks.step(f, p, dt)
      test.eq({ p.health, f.life.activeMs }, { 100, 4000 }, tostring(dt))
    end
    flasks.step(f, p, 1e300)
    test.eq({ p.health, f.life.activeMs }, { 220, 0 })
    -- a death stops the dose
    flasks.use(f, "life", p)
    p.health = 0
    flasks.step(f, p, 50)
    test.eq({ p.health, f.life.activeMs }, { 0, 0 })
  end,

  ["charges load clamped, gain whole charges and refill"] = function()
    local cases = {
      { nil, 60, 60 }, { { life = 12.9, mana = -3 }, 12, 0 }, { { life = 99, mana = "x" }, 60, 60 },
      { { life = 0 / 0, mana = math.huge }, 60, 60 },
    }
    for i, c in ipairs(cases) do
      test.eq(flasks.save(flasks.new(c[1])), { life = c[2], mana = c[3] }, "case " .. i)
    end
    local f = flasks.new({ life = 10, mana = 58 })
    for _, n in ipairs({ 3.7, 0 / 0, -5, 0, math.huge }) do flasks.gain(f, n) end
    test.eq(flasks.save(f), { life = 13, mana = 60 })
    flasks.use(f, "life", hero(1))
    flasks.refill(f)
    test.eq(flasks.save(f), { life = 60, mana = 60 })
    test.eq(f.life.activeMs, 0)
    test.eq(flasks.view(f).life, { maxCharges = 60, cost = 20, recovery = 120, durationMs = 4000,
      charges = 60, activeMs = 0 })
  end,
}
