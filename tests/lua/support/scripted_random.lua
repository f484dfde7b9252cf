-- Scripted stand-in for the seeded generator: answers uniform/float from a queue
-- and raises when the queue is empty or the next answer is of the other kind.
-- Like the real one, uniform(lo, hi) with hi <= lo answers lo without drawing.
local M = {}

-- script: list of { "uniform", n } or { "float", x }; once it is used up, a
-- fallback generator (when given) answers the rest.
function M.new(script, fallback)
  local queue = {}
  for i, step in ipairs(script or {}) do queue[i] = step end
  local r = { draws = 0 }
  local function take(kind, ...)
    if not queue[1] and fallback then return fallback[kind](...) end
    local step = table.remove(queue, 1)
    if not step then error("scripted random: unexpected " .. kind .. " draw", 3) end
    if step[1] ~= kind then
      error("scripted random: " .. kind .. " drawn where " .. tostring(step[1]) .. " was scripted", 3)
    end
    r.draws = r.draws + 1
    return step[2]
  end
  function r.uniform(lo, hi)
    if hi <= lo then return lo end
    local v = take("uniform", lo, hi)
    if v < lo or v > hi then
      error(string.format("scripted random: uniform(%s, %s) cannot answer %s", tostring(lo), tostring(hi), tostring(v)), 2)
    end
    return v
  end
  function r.float()
    return take("float")
  end
  function r.left() return #queue end
  return r
end

-- A generator that must not be touched.
function M.raising()
  return M.new({})
end

return M
