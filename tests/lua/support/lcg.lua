-- A tiny linear congruential generator for seeded test runs that must repeat exactly.
local M = {}

function M.new(seed)
  local state = seed
  local r = {}
  function r.float()
    state = (state * 1103515245 + 12345) % 2147483648
    return state / 2147483648
  end
  function r.int(lo, hi) return lo + math.floor(r.float() * (hi - lo + 1)) end
  function r.pick(list) return list[r.int(1, #list)] end
  return r
end

return M
