local test = require("test")
local animated = require("core.animated_text")

local function hitOn(x, damage)
  return { ok = true, damage = damage, target = { x = x, y = 2, z = 7 } }
end

local function amounts(texts)
  local out = {}
  for i, h in ipairs(texts.hits) do out[i] = h.amount end
  return out
end

local function near(got, want, message)
  test.expect(math.abs(got - want) < 1e-9, message .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end

return {
  ["hits on a tile merge inside the window"] = function()
    local cases = { { 0, { 12 } }, { 300, { 12 } }, { 399, { 12 } }, { 400, { 7, 5 } }, { 700, { 7, 5 } } }
    for _, c in ipairs(cases) do
      local texts = animated.createHitTexts()
      texts.add(hitOn(1, 7), 1000)
      texts.add(hitOn(1, 5), 1000 + c[1])
      test.eq(amounts(texts), c[2], c[1] .. " ms apart")
    end
    local texts = animated.createHitTexts()
    texts.add(hitOn(1, 7), 0)
    texts.add(hitOn(2, 5), 100)
    texts.add(hitOn(1, 1), 450)
    texts.add(hitOn(1, 2), 500)
    test.eq(amounts(texts), { 7, 5, 3 }, "the newer number on the tile takes the later hit")
    test.eq(texts.hits[1], { x = 1, y = 2, z = 7, amount = 7, startedAt = 0 })
    local floats = animated.createHitTexts()
    floats.add({ ok = true, damage = 7.5, target = { x = 1.0, y = 2.0, z = 7.0 } }, 0)
    floats.add({ ok = true, damage = 4.5, target = { x = 1, y = 2, z = 7 } }, 10)
    test.eq(test.native.toJson(floats.hits), '[{"amount":12,"startedAt":0,"x":1,"y":2,"z":7}]')
  end,

  ["results that show no number"] = function()
    local texts = animated.createHitTexts()
    local ignored = {
      { { ok = false, damage = 5, target = { x = 1, y = 1, z = 7 } }, 0 },
      { { ok = true, damage = 0, target = { x = 1, y = 1, z = 7 } }, 0 },
      { { ok = true, damage = 0 / 0, target = { x = 1, y = 1, z = 7 } }, 0 },
      { { ok = true, damage = 5 }, 0 },
      { { ok = true, damage = 5, target = { x = 1, y = 1 } }, 0 },
      { { ok = true, damage = 5, target = { x = 1, y = 0 / 0, z = 7 } }, 0 },
      { hitOn(1, 5), 0 / 0 },
      { hitOn(1, 5), math.huge },
    }
    for _, c in ipairs(ignored) do texts.add(c[1], c[2]) end
    test.eq(#texts.hits, 0)
  end,

  ["a number rises, fades and goes away"] = function()
    local hit = { x = 0, y = 0, z = 7, amount = 3, startedAt = 0 }
    local poses = { { 0, 0, 1 }, { 500, 0.75, 1 }, { 900, 1.35, 0.6 }, { 1000, 1.5, 0 }, { 2000, 1.5, 0 }, { -100, 0, 1 } }
    for _, c in ipairs(poses) do
      local pose = animated.hitTextPose(hit, c[1])
      near(pose.rise, c[2], "rise at " .. c[1])
      near(pose.opacity, c[3], "opacity at " .. c[1])
    end
    local texts = animated.createHitTexts()
    texts.add(hitOn(1, 4), 0)
    texts.add(hitOn(2, 4), 500)
    texts.update(999)
    test.eq(#texts.hits, 2)
    texts.update(1000)
    test.eq(amounts(texts), { 4 })
    texts.update(0 / 0)
    test.eq(#texts.hits, 1)
  end,
}
