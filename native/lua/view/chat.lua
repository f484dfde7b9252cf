-- view/chat.lua: the client's chat model: tabs with histories and unread counters, the
-- input field with mode prefixes and item links, speech balloons, rare-drop notices and
-- the friends list. No drawing and no input or output: events, keys, text and clicks come
-- in, realm commands go out. Events come from a server, so every field is read defensively.
local util = require("core.util")
local items = require("core.items")
local core_chat = require("core.chat")
local kit = require("view.ui.kit")
local chat_layout = require("view.ui.chat_layout")

local M = {}

local floor = math.floor
local find, sub, lower = string.find, string.sub, string.lower

M.MAX_LINES = 200
M.MAX_TEXT = 255
M.MAX_LINKS = 3
M.MAX_NAME = 29
M.MAX_PRIVATE_TABS = 8
M.MAX_SENT = 30
M.MAX_BALLOONS = 3
-- Speakers with balloons at once: past them a flood of speakers would bury the view and the
-- frame; the nearest to the player win, and on a tie those already shown keep theirs.
M.MAX_BALLOON_SPEAKERS = 8
M.MAX_NOTES = 4
M.NOTE_MS = 3200
M.PIN_MS = 4000
M.BALLOON_MIN_MS = 6000
M.BALLOON_MAX_MS = 9000
M.BALLOON_BASE_MS = 5000
M.BALLOON_PER_CHAR_MS = 70
M.BALLOON_FADE_MS = 1500
M.FRIEND_ROWS = 7
-- Longest text taken from an event; the realm's own limit is 255 characters.
M.MAX_EVENT_TEXT = 1024

local function rgba(r, g, b) return kit.rgba({ r, g, b, 255 }) end

M.COLORS = util.object({
  self = rgba(240, 196, 92), player = rgba(130, 205, 255), monster = rgba(255, 150, 80),
  say = rgba(238, 226, 110), yell = rgba(255, 120, 70), whisper = rgba(165, 170, 182),
  monsterSay = rgba(255, 190, 90), global = rgba(200, 225, 255), private = rgba(150, 235, 235),
  warn = rgba(255, 176, 72), time = rgba(120, 126, 138), gold = rgba(240, 196, 92),
})
local COLORS = M.COLORS

M.TONES = util.object({
  normal = rgba(222, 218, 208), good = rgba(140, 222, 130), bad = rgba(236, 104, 94), warn = rgba(255, 190, 90),
})

-- Lower-case rarity labels of the notices, as core.loot writes them.
M.NOTICE_LABELS = util.object({ normal = "normal", magic = "mágico", rare = "raro", unique = "único" })

M.itemLabel = chat_layout.itemLabel
M.fit = kit.fit

local function str(v, default)
  if type(v) == "string" then return v end
  return default
end

local function finite(v) return util.finite(v) end

local function newTab(id, label, kind, name)
  return { id = id, label = label, kind = kind, name = name, lines = util.array(), unread = 0, hot = false,
    scroll = 0, maxScroll = 0 }
end

function M.create()
  return {
    tabs = util.array({ newTab("local", "Local", "local"), newTab("global", "Global", "global"),
      newTab("logs", "Logs", "logs") }),
    active = "local", collapsed = false, focus = nil, input = "", links = util.array(), sent = util.array(),
    sentIndex = nil,
    balloons = util.array(), notes = util.array(), lastId = 0, nextLine = 1, now = 0,
    width = 220, size = 1, showTime = false, visibleRows = 4, rects = util.array(), pinned = nil, center = nil,
    friends = { open = false, list = util.array(), signature = "", input = "", confirm = nil, status = nil,
      scroll = 0, maxScroll = 0 },
  }
end

local function setNow(chat, now)
  if finite(now) then chat.now = now end
  return chat.now
end

local function timeText(now)
  local total = floor(now / 1000)
  return string.format("%02d:%02d", floor(total // 60) % 100, floor(total % 60))
end

-- Tabs ----------------------------------------------------------------------------------

function M.tab(chat, id)
  for _, t in ipairs(chat.tabs) do
    if t.id == id then return t end
  end
  return nil
end

function M.activeTab(chat)
  return M.tab(chat, chat.active) or chat.tabs[1]
end

function M.activate(chat, id)
  local t = M.tab(chat, id)
  if not t then return false end
  chat.active = t.id
  t.unread, t.hot = 0, false
  return true
end

local function removeTab(chat, index)
  table.remove(chat.tabs, index)
end

function M.privateTab(chat, name)
  local id = "pm:" .. lower(name)
  local existing = M.tab(chat, id)
  if existing then return existing end
  local private = {}
  for i, t in ipairs(chat.tabs) do
    if t.kind == "private" then private[#private + 1] = i end
  end
  if #private >= M.MAX_PRIVATE_TABS then
    for _, i in ipairs(private) do
      if chat.tabs[i].id ~= chat.active then
        removeTab(chat, i)
        break
      end
    end
  end
  local t = newTab(id, name, "private", name)
  chat.tabs[#chat.tabs + 1] = t
  return t
end

function M.closeTab(chat, id)
  for i, t in ipairs(chat.tabs) do
    if t.id == id then
      if t.kind ~= "private" then return false end
      removeTab(chat, i)
      if chat.active == id then M.activate(chat, "local") end
      return true
    end
  end
  return false
end

function M.setCollapsed(chat, collapsed)
  chat.collapsed = collapsed == true
end

function M.totalUnread(chat)
  local n = 0
  for _, t in ipairs(chat.tabs) do n = n + t.unread end
  return n
end

-- Lines ---------------------------------------------------------------------------------

local function rowsKey(width, size, showTime)
  return string.format("%.3f:%.3f:%s", kit.num(width) and width or 0, kit.num(size) and size or 1,
    showTime and "1" or "0")
end

-- `key` (the measure's cache key) may be passed by callers that wrap many lines at once.
function M.lineRows(line, width, size, showTime, key)
  key = key or rowsKey(width, size, showTime)
  if line.rowsKey == key then return line.rows end
  local segs = line.segs
  if showTime and line.time then
    segs = util.array({ { text = line.time .. " ", color = COLORS.time } })
    for _, s in ipairs(line.segs) do segs[#segs + 1] = s end
  end
  line.rows = chat_layout.wrap(segs, width, size)
  line.rowsKey = key
  return line.rows
end
local lineRows = M.lineRows

local function addLine(chat, t, line, silent, hot)
  line.id = chat.nextLine
  chat.nextLine = chat.nextLine + 1
  if not line.time then line.time = timeText(chat.now) end
  if t.scroll > 0 then
    t.scroll = t.scroll + #lineRows(line, chat.width, chat.size, chat.showTime)
  end
  t.lines[#t.lines + 1] = line
  if #t.lines > M.MAX_LINES then table.remove(t.lines, 1) end
  if not silent and (t.id ~= chat.active or chat.collapsed) then
    t.unread = t.unread + 1
    if hot then t.hot = true end
  end
end

function M.system(chat, text)
  local t = M.activeTab(chat)
  addLine(chat, t, { kind = "system", segs = util.array({ { text = kit.clean(text), color = COLORS.warn } }),
    hot = false, at = chat.now }, true)
end

-- The row total of a tab's lines at one measure, kept per tab until its lines or the measure
-- change (lines are whole when added; only adding one or dropping the oldest changes them).
local totals = setmetatable({}, { __mode = "k" })

local function rowTotal(t, width, size, showTime, key)
  local lines = t.lines
  local n = #lines
  local known = totals[t]
  if known and known.key == key and known.lines == lines and known.n == n and known.first == lines[1]
      and known.last == lines[n] then
    return known.total
  end
  local total = 0
  for _, line in ipairs(lines) do total = total + #lineRows(line, width, size, showTime, key) end
  totals[t] = { key = key, lines = lines, n = n, first = lines[1], last = lines[n], total = total }
  return total
end

function M.visible(chat, t, width, size, count, showTime)
  local n = kit.num(count) and math.max(0, math.min(floor(count), 16384)) or 0
  local key = rowsKey(width, size, showTime)
  local total = rowTotal(t, width, size, showTime, key)
  local maxScroll = math.max(0, total - n)
  local scroll = kit.num(t.scroll) and math.max(0, math.min(floor(t.scroll), maxScroll)) or 0
  t.scroll, t.maxScroll = scroll, maxScroll
  local picked = {}
  local skip = scroll
  for i = #t.lines, 1, -1 do
    if #picked >= n then break end
    local line = t.lines[i]
    local rows = lineRows(line, width, size, showTime, key)
    for r = #rows, 1, -1 do
      if skip > 0 then
        skip = skip - 1
      elseif #picked < n then
        picked[#picked + 1] = { row = rows[r], line = line }
      end
    end
  end
  local out = util.array()
  for i = #picked, 1, -1 do out[#out + 1] = picked[i] end
  return { rows = out, total = total, maxScroll = maxScroll }
end

function M.scroll(chat, rows)
  if not kit.num(rows) then return end
  local t = M.activeTab(chat)
  t.scroll = math.max(0, math.min(t.scroll + floor(rows), t.maxScroll))
end

-- Events --------------------------------------------------------------------------------

-- Event text: cleaned of invalid bytes and cut at a character boundary past 1,024 characters.
local function eventText(v)
  local t = kit.clean(str(v, ""))
  if #t > M.MAX_EVENT_TEXT and (utf8.len(t) or 0) > M.MAX_EVENT_TEXT then
    t = kit.head(t, M.MAX_EVENT_TEXT) .. "..."
  end
  return t
end

local function listOf(v)
  if type(v) == "table" and (util.isArray(v) or rawget(v, 1) ~= nil) then return v end
  return nil
end

local function position(p)
  if type(p) == "table" and finite(p.x) and finite(p.y) and finite(p.z) then
    return { x = p.x, y = p.y, z = p.z }
  end
  return nil
end

-- Distance of a balloon's tile from the player as the panel last drew it (`center`); another
-- floor is farthest, and with no player drawn yet every balloon is at 0.
local function balloonDistance(chat, pos)
  local c = chat.center
  if type(c) ~= "table" or not (finite(c.x) and finite(c.y)) then return 0 end
  if pos.z ~= c.z then return math.huge end
  return math.max(math.abs(pos.x - c.x), math.abs(pos.y - c.y))
end

-- Keeps the balloons of at most MAX_BALLOON_SPEAKERS speakers: the player first, then by the
-- distance of their newest balloon, then by their oldest (those already shown keep their
-- place); the lines of the others stay in the local tab.
local function boundSpeakers(chat)
  local list = chat.balloons
  local speakers, byKey = {}, {}
  for i, b in ipairs(list) do
    local sp = byKey[b.key]
    if not sp then
      sp = { first = i }
      byKey[b.key] = sp
      speakers[#speakers + 1] = sp
    end
    -- The player's own balloons come first.
    sp.distance = b.self and -1 or balloonDistance(chat, b.pos)
  end
  if #speakers <= M.MAX_BALLOON_SPEAKERS then return end
  table.sort(speakers, function(a, b)
    if a.distance ~= b.distance then return a.distance < b.distance end
    return a.first < b.first
  end)
  for i = M.MAX_BALLOON_SPEAKERS + 1, #speakers do speakers[i].dropped = true end
  local kept = util.array()
  for _, b in ipairs(list) do
    if not byKey[b.key].dropped then kept[#kept + 1] = b end
  end
  chat.balloons = kept
end

function M.receive(chat, e, now)
  setNow(chat, now)
  if type(e) ~= "table" then return end
  local text = eventText(e.text)
  if e.channel == "system" then
    M.system(chat, text)
    return
  end
  local from = kit.clean(str(e.from, "?"))
  local to = kit.clean(str(e.to, "?"))
  local mine = e.self == true
  local monster = e.source == "monster"
  local muffled = e.muffled == true
  local channel = e.channel
  local mode = e.mode
  local nameColor = mine and COLORS.self or (monster and COLORS.monster or COLORS.player)
  local body
  if channel == "global" then
    body = COLORS.global
  elseif channel == "private" then
    body = COLORS.private
  elseif muffled or mode == "whisper" then
    body = COLORS.whisper
  elseif mode == "yell" then
    body = COLORS.yell
  elseif monster then
    body = COLORS.monsterSay
  else
    body = COLORS.say
  end
  local segs = chat_layout.parseMarkers(text, listOf(e.items), body)
  if mode == "yell" and not muffled then
    for _, s in ipairs(segs) do
      if s.item == nil then s.text = chat_layout.upper(s.text) end
    end
  end
  local verb = ""
  if channel ~= "global" and channel ~= "private" then
    if mode == "yell" then verb = " grita" elseif mode == "whisper" then verb = " sussurra" end
  end
  local line = { kind = "chat", segs = util.array({ { text = from .. verb .. ": ", color = nameColor } }),
    hot = false, at = chat.now }
  for _, s in ipairs(segs) do line.segs[#line.segs + 1] = s end

  local target, hot = nil, false
  if channel == "global" then
    target = M.tab(chat, "global")
  elseif channel == "private" then
    local other = mine and to or from
    target = M.privateTab(chat, other)
    target.name, target.label = other, other
    hot = not mine
  else
    target = M.tab(chat, "local")
    local pos = position(e.position)
    if pos and e.unseen ~= true and (e.source == "player" or monster) then
      local plain = chat_layout.flat(segs)
      local ms = M.BALLOON_BASE_MS + (utf8.len(plain) or 0) * M.BALLOON_PER_CHAR_MS
      ms = math.max(M.BALLOON_MIN_MS, math.min(M.BALLOON_MAX_MS, ms))
      local key = e.fromId
      if type(key) ~= "string" and not finite(key) then key = nil end
      key = key ~= nil and tostring(key) or from
      local seen = 0
      for i = #chat.balloons, 1, -1 do
        if chat.balloons[i].key == key then
          seen = seen + 1
          if seen >= M.MAX_BALLOONS then table.remove(chat.balloons, i) end
        end
      end
      chat.balloons[#chat.balloons + 1] = { key = key, text = plain, mode = str(mode, "say"),
        source = str(e.source, "player"), self = mine, muffled = muffled, pos = pos, at = chat.now, ms = ms }
      boundSpeakers(chat)
    end
  end
  addLine(chat, target, line, false, hot)
end

local function rarityLabel(rarity)
  return M.NOTICE_LABELS[rarity] or "raro"
end

function M.log(chat, e, now)
  setNow(chat, now)
  if type(e) ~= "table" then return end
  local color = M.TONES[str(e.tone, "normal")] or M.TONES.normal
  local text = eventText(e.text)
  local entries = listOf(e.items)
  local segs = entries and chat_layout.fromEntries(text, entries, color)
    or util.array({ { text = text, color = color } })
  local category = str(e.category)
  addLine(chat, M.tab(chat, "logs"), { kind = "log", segs = segs, hot = e.highlight == true, at = chat.now,
    category = category }, false, false)

  if e.highlight == true and (category == "loot" or category == "item") and entries then
    local names, first = {}, nil
    local i = 1
    while rawget(entries, i) ~= nil do
      local entry = entries[i]
      if type(entry) == "table" and entry.highlight == true then
        local name = str(entry.name) or str(entry.base)
        if name then
          names[#names + 1] = name
          first = first or entry
        end
      end
      i = i + 1
    end
    if #names > 0 then
      local rarity = str(e.rarity) or (first and str(first.rarity)) or "rare"
      if not rawget(items.RARITIES, rarity) then rarity = "rare" end
      local label = rarityLabel(rarity)
      local shown = names[1] .. (names[2] and (", " .. names[2]) or "")
      local noteText = (category == "loot" and "Drop " or "Item ") .. label .. ": " .. shown
      if #names > 2 then noteText = noteText .. " +" .. (#names - 2) end
      chat.notes[#chat.notes + 1] = { text = noteText, color = kit.rgba(items.RARITIES[rarity].color),
        at = chat.now }
      while #chat.notes > M.MAX_NOTES do table.remove(chat.notes, 1) end
    end
  end
  if category == "friend" then
    chat.friends.status = { text = text, warn = e.tone == "warn", at = chat.now }
  end
end

function M.ingest(chat, e, now)
  if type(e) ~= "table" or (e.type ~= "chat" and e.type ~= "log") then return false end
  local id = e.id
  if not finite(id) or id <= chat.lastId then return false end
  chat.lastId = id
  if e.type == "chat" then M.receive(chat, e, now) else M.log(chat, e, now) end
  return true
end

function M.prune(chat, now)
  now = setNow(chat, now)
  for i = #chat.balloons, 1, -1 do
    local b = chat.balloons[i]
    if now - b.at >= b.ms then table.remove(chat.balloons, i) end
  end
  for i = #chat.notes, 1, -1 do
    if now - chat.notes[i].at >= M.NOTE_MS then table.remove(chat.notes, i) end
  end
  if chat.pinned and now - chat.pinned.at >= M.PIN_MS then chat.pinned = nil end
end

-- Friends -------------------------------------------------------------------------------

local function friendScrollMax(chat)
  return math.max(0, #chat.friends.list - M.FRIEND_ROWS)
end

function M.setFriends(chat, list)
  local f = chat.friends
  local entries = {}
  local source = type(list) == "table" and list or {}
  local i = 1
  while rawget(source, i) ~= nil and i <= 16384 do
    local e = source[i]
    if type(e) == "table" and type(e.name) == "string" then
      local level = finite(e.level) and floor(e.level) or nil
      entries[#entries + 1] = { name = kit.clean(e.name), online = e.online == true, level = level }
    end
    i = i + 1
  end
  local parts = {}
  for k, e in ipairs(entries) do
    parts[k] = e.name .. (e.online and "+" or "-") .. (e.level and tostring(e.level) or "")
  end
  local signature = table.concat(parts, "|")
  if signature == f.signature then return end
  f.signature = signature
  table.sort(entries, function(a, b)
    if a.online ~= b.online then return a.online end
    local la, lb = lower(a.name), lower(b.name)
    if la ~= lb then return la < lb end
    return a.name < b.name
  end)
  f.list = util.array(entries)
  if f.confirm then
    local still = false
    for _, e in ipairs(entries) do if e.name == f.confirm then still = true end end
    if not still then f.confirm = nil end
  end
  f.maxScroll = friendScrollMax(chat)
  f.scroll = math.max(0, math.min(f.scroll, f.maxScroll))
end

function M.scrollFriends(chat, rows)
  if not kit.num(rows) then return end
  local f = chat.friends
  f.maxScroll = friendScrollMax(chat)
  f.scroll = math.max(0, math.min(f.scroll + floor(rows), f.maxScroll))
end

function M.toggleFriends(chat)
  local f = chat.friends
  f.open = not f.open
  if not f.open then
    if chat.focus == "friend" then chat.focus = nil end
    f.confirm = nil
  end
end

-- Input ---------------------------------------------------------------------------------

function M.setFocus(chat, which)
  if which == "chat" then
    chat.focus = "chat"
    chat.collapsed = false
    M.activeTab(chat).unread = 0
  elseif which == "friend" then
    chat.focus = "friend"
  else
    chat.focus = nil
  end
end

local function dropStaleLinks(chat)
  local kept = util.array()
  for _, l in ipairs(chat.links) do
    if find(chat.input, l.label, 1, true) then kept[#kept + 1] = l end
  end
  chat.links = kept
end

local function isControl(cp)
  return cp < 0x20 or cp == 0x7F or (cp >= 0x80 and cp <= 0x9F)
end

function M.text(chat, text)
  if chat.focus == nil or type(text) ~= "string" or not utf8.len(text) then return end
  local field = chat.focus == "friend" and "friendInput" or "input"
  local limit = field == "input" and M.MAX_TEXT or M.MAX_NAME
  local current = field == "input" and chat.input or chat.friends.input
  local count = utf8.len(current) or 0
  local parts = { current }
  for _, cp in utf8.codes(text) do
    if count >= limit then break end
    if not isControl(cp) then
      parts[#parts + 1] = utf8.char(cp)
      count = count + 1
    end
  end
  if field == "input" then chat.input = table.concat(parts) else chat.friends.input = table.concat(parts) end
end

local function dropLastChar(s)
  local n = utf8.len(s)
  if not n or n == 0 then return "" end
  return kit.head(s, n - 1)
end

function M.backspace(chat)
  if chat.focus == "friend" then
    chat.friends.input = dropLastChar(chat.friends.input)
  elseif chat.focus == "chat" then
    chat.input = dropLastChar(chat.input)
    dropStaleLinks(chat)
  end
end

local function isBlankEnd(s)
  return s == "" or find(s, "%s$") ~= nil
end

function M.linkItem(chat, item, loc)
  if type(item) ~= "table" or type(item.name) ~= "string" or type(loc) ~= "table" then
    return false, "invalid"
  end
  local ref
  if loc.equip ~= nil then
    ref = { equip = loc.equip }
  elseif loc.tab ~= nil and loc.slot ~= nil then
    ref = { tab = loc.tab, slot = loc.slot }
  else
    return false, "invalid"
  end
  M.setFocus(chat, "chat")
  dropStaleLinks(chat)
  local label = "[" .. kit.clean(item.name) .. "]"
  for _, l in ipairs(chat.links) do
    if l.label == label then return false, "duplicate" end
  end
  if #chat.links >= M.MAX_LINKS then return false, "max" end
  local sep = isBlankEnd(chat.input) and "" or " "
  local length = (utf8.len(chat.input) or 0) + #sep + (utf8.len(label) or 0) + 1
  if length > M.MAX_TEXT then return false, "long" end
  chat.input = chat.input .. sep .. label .. " "
  chat.links[#chat.links + 1] = { label = label, ref = ref }
  return true
end

local function defuse(t)
  return (t:gsub("%[%[", "[ ["):gsub("%]%]", "] ]"))
end

-- The text with typed markers defused and each link's label turned into its marker. Labels
-- are searched in their defused form too, so a name with brackets still links.
function M.compose(text, links)
  local t = defuse(kit.clean(text))
  local refs = util.array()
  local used = {}
  local list = type(links) == "table" and links or {}
  local out, pos = {}, 1
  while true do
    local best, bestEnd, bestLink = nil, nil, nil
    for i, l in ipairs(list) do
      if not used[i] and type(l.label) == "string" and l.label ~= "" then
        local s, e = find(t, defuse(l.label), pos, true)
        if s and (best == nil or s < best) then best, bestEnd, bestLink = s, e, i end
      end
    end
    if not best then break end
    used[bestLink] = true
    out[#out + 1] = sub(t, pos, best - 1)
    out[#out + 1] = "[[" .. #refs .. "]]"
    refs[#refs + 1] = list[bestLink].ref
    pos = bestEnd + 1
  end
  out[#out + 1] = sub(t, pos)
  return table.concat(out), refs
end

local function trim(s)
  return (s:gsub("^%s+", ""):gsub("%s+$", ""))
end

function M.parse(chat, raw)
  local text = trim(kit.clean(raw))
  local out = { channel = "local", mode = "say", to = nil, text = text }
  local t = M.activeTab(chat)
  if t.kind == "global" then
    out.channel = "global"
  elseif t.kind == "private" then
    out.channel, out.to = "private", t.name
  end
  local prefix, rest = text:match("^(#[%a])%s+(.*)$")
  local mode = prefix and core_chat.MODE_PREFIXES[lower(prefix)]
  if mode then
    out.channel, out.mode, out.to, out.text = "local", mode, nil, trim(rest)
    return out
  end
  local name, message = text:match("^%*([^%*]+)%*(.*)$")
  if name and trim(name) ~= "" then
    out.channel, out.mode, out.to, out.text = "private", "say", trim(name), trim(message)
  end
  return out
end

local function clearInput(chat)
  chat.input, chat.links, chat.sentIndex = "", util.array(), nil
  chat.focus = nil
end

function M.submit(chat)
  local commands = util.array()
  local raw = chat.input
  if trim(raw) ~= "" then
    local p = M.parse(chat, raw)
    dropStaleLinks(chat)
    if p.channel == "private" then
      local t = M.privateTab(chat, p.to)
      M.activate(chat, t.id)
    elseif M.activeTab(chat).kind == "logs" then
      M.activate(chat, "local")
    end
    if p.text ~= "" then
      local text, refs = M.compose(p.text, chat.links)
      if (utf8.len(text) or 0) > M.MAX_TEXT then
        M.system(chat, "Mensagem longa demais (máximo " .. M.MAX_TEXT .. " caracteres).")
      else
        local cmd = { type = "chat", channel = p.channel, text = text }
        if p.channel == "local" and p.mode ~= "say" then cmd.mode = p.mode end
        if p.channel == "private" then cmd.to = p.to end
        if #refs > 0 then cmd.items = refs end
        commands[#commands + 1] = cmd
      end
    end
    if chat.sent[#chat.sent] ~= raw then
      chat.sent[#chat.sent + 1] = raw
      while #chat.sent > M.MAX_SENT do table.remove(chat.sent, 1) end
    end
  end
  clearInput(chat)
  return commands
end

local function browse(chat, step)
  local n = #chat.sent
  if n == 0 then return end
  local i = chat.sentIndex
  if step < 0 then
    i = i and math.max(1, i - 1) or n
  else
    if i then i = i + 1 end
    if i and i > n then i = nil end
  end
  chat.sentIndex = i
  chat.input = i and chat.sent[i] or ""
  chat.links = util.array()
end

local function addFriend(chat)
  local f = chat.friends
  local name = trim(f.input)
  if name == "" then
    f.status = { text = "Digite o nome do jogador.", warn = true, at = chat.now }
    return util.array()
  end
  f.input = ""
  f.status = { text = "Adicionando " .. name .. "...", warn = false, at = chat.now }
  return util.array({ { type = "friendAdd", name = name } })
end

function M.key(chat, key)
  local none = util.array()
  if chat.focus == nil then
    if key == "enter" then
      M.setFocus(chat, "chat")
      return true, none
    end
    return false, none
  end
  if key == "escape" then
    chat.focus = nil
    return true, none
  elseif key == "backspace" then
    M.backspace(chat)
    return true, none
  elseif key == "enter" then
    if chat.focus == "friend" then return true, addFriend(chat) end
    return true, M.submit(chat)
  elseif key == "f10" then
    chat.focus = nil
    return false, none
  end
  if chat.focus == "chat" then
    if key == "up" then
      browse(chat, -1)
    elseif key == "down" then
      browse(chat, 1)
    elseif key == "pageup" or key == "pagedown" then
      local rows = math.max(1, (kit.num(chat.visibleRows) and floor(chat.visibleRows) or 1) - 1)
      M.scroll(chat, key == "pageup" and rows or -rows)
    elseif key == "tab" then
      local index = 1
      for i, t in ipairs(chat.tabs) do if t.id == chat.active then index = i end end
      M.activate(chat, chat.tabs[index % #chat.tabs + 1].id)
    end
  end
  return true, none
end

local function prefixed(id, prefix)
  if type(id) == "string" and sub(id, 1, #prefix) == prefix and #id > #prefix then return sub(id, #prefix + 1) end
  return nil
end

function M.press(chat, id, data)
  local none = util.array()
  local name = type(data) == "table" and str(data.name) or nil
  local f = chat.friends
  local tabId = prefixed(id, "chat:tab:")
  local closeId = prefixed(id, "chat:close:")
  if tabId then
    M.activate(chat, tabId)
  elseif closeId then
    M.closeTab(chat, closeId)
  elseif id == "chat:collapse" then
    M.setCollapsed(chat, true)
  elseif id == "chat:expand" then
    M.setCollapsed(chat, false)
  elseif id == "chat:input" then
    M.setFocus(chat, "chat")
  elseif id == "chat:bottom" then
    M.activeTab(chat).scroll = 0
  elseif id == "friends:close" then
    f.open, f.confirm = false, nil
    if chat.focus == "friend" then chat.focus = nil end
  elseif id == "friends:field" then
    M.setFocus(chat, "friend")
  elseif id == "friends:add" then
    return addFriend(chat)
  elseif id == "friends:open" and name then
    local t = M.privateTab(chat, name)
    M.activate(chat, t.id)
    M.setFocus(chat, "chat")
  elseif id == "friends:remove" and name then
    f.confirm = name
  elseif id == "friends:no" then
    f.confirm = nil
  elseif id == "friends:yes" and f.confirm then
    local confirmed = f.confirm
    f.confirm = nil
    return util.array({ { type = "friendRemove", name = confirmed } })
  end
  return none
end

function M.pin(chat, x, y)
  local item = chat_layout.itemAt(chat.rects, x, y)
  if item ~= nil then
    chat.pinned = { item = item, at = chat.now }
    return true
  end
  chat.pinned = nil
  return false
end

return M
