-- view/ui/announcement.lua: the realm announcement's timing and line breaking: fades in and out, at
-- most four lines.
local M = {}

M.DURATION_MS = 10000
M.FADE_IN_MS = 250
M.FADE_OUT_MS = 800
M.MAX_LINES = 4

local floor = math.floor

local function finite(v)
  return type(v) == "number" and v == v and v ~= math.huge and v ~= -math.huge
end

function M.alpha(elapsedMs, durationMs)
  local duration = (finite(durationMs) and durationMs > 0) and durationMs or M.DURATION_MS
  if not finite(elapsedMs) or elapsedMs < 0 or elapsedMs >= duration then return 0 end
  if elapsedMs < M.FADE_IN_MS then return floor(elapsedMs / M.FADE_IN_MS * 255) end
  local remaining = duration - elapsedMs
  if remaining < M.FADE_OUT_MS then return floor(remaining / M.FADE_OUT_MS * 255) end
  return 255
end

function M.from(event, clockMs)
  if type(event) ~= "table" or type(event.text) ~= "string" or event.text == "" then return nil end
  local duration = event.durationMs
  if not (finite(duration) and duration > 0) then duration = M.DURATION_MS end
  return { text = event.text, at = finite(clockMs) and clockMs or 0, durationMs = duration }
end

-- The wrapped lines; beyond four, the first four with "..." after the fourth.
function M.lines(text, width, wrap)
  local all = wrap(text, width)
  if #all <= M.MAX_LINES then return all end
  local out = {}
  for i = 1, M.MAX_LINES do out[i] = all[i] end
  out[M.MAX_LINES] = out[M.MAX_LINES] .. "..."
  return out
end

return M
