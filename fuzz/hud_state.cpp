// The HUD over a busy context whose fields the input rewrites: each pair of bytes picks a
// field path and a replacement (-1, 0, 0.5, 2.0, 10^12, 2^53, "", a table, a list, missing);
// the first byte picks the scene (every window, a confirmation, settings, death; desktop or
// touch). The HUD's list, wrapped as a Frame's UI layer, must decode and pass validation;
// a script error or a refused frame aborts.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

// The embedded script builds one busy context, then for each input copies it, sets the scene,
// overwrites fields and returns the HUD's command list inside a Frame; the C++ entry below turns
// the bytes into a JSON array and calls it. Working on a copy keeps one input's edits out of the
// next. Table replacements are copied too, because a later pair can write inside one, for example
// state.party replaced by {} and then state.party.bonusPct set. A path that meets a non-table on
// its way is dropped without an error. The raw string ends at its closing delimiter, so the script
// must not contain that sequence.
constexpr const char* kDriver = R"lua(
local util = require("core.util")
local hud = require("view.ui.hud")
local minimap = require("view.ui.minimap")
local layout = require("view.layout")
local bestiary = require("core.bestiary")
local M = {}

local PATHS = {
  "state.player.health", "state.player.maxHealth", "state.player.mana", "state.player.maxMana", "state.player.level",
  "state.player.experience", "state.player.experienceForLevel", "state.player.experienceForNextLevel",
  "state.player.x", "state.player.z", "state.player.skills.sword.level", "state.player.skills.sword.percent",
  "state.player.skills.sword.bonus", "state.player.skills", "state.player.name", "state.player.chase",
  "state.flasks.life.charges", "state.flasks.life.maxCharges", "state.flasks.life.cost", "state.flasks.life.activeMs",
  "state.flasks.life.durationMs", "state.flasks.life.recovery", "state.flasks.mana", "state.flasks",
  "state.spells.1.remainingMs", "state.spells.1.cooldownMs", "state.spells.1.mana", "state.spells.1.level",
  "state.spells.1.name", "state.spells.1.kind", "state.spells.1.unlocked", "state.spells.1", "state.spells",
  "state.party.members.1.x", "state.party.members.1.name", "state.party.members.1.id", "state.party.members.1",
  "state.party.members", "state.party.bonusPct", "state.party.reason", "state.party.invites.1.id",
  "state.party.invites", "state.party.leaderId", "state.party", "state.partyInvites.1.partyId",
  "state.partyInvites.1.leaderName", "state.partyInvites.1", "state.partyInvites", "state.observed.count",
  "state.observed.remainingMs", "state.observed", "state.bestiaryBonus.xp", "state.bestiaryBonus.xpMax",
  "state.bestiaryBonus.dropPctMax", "state.bestiaryBonus", "state.bestiary.rat.tier", "state.bestiary.rat.kills",
  "state.bestiary.rat.next", "state.bestiary.rat.legend", "state.bestiary.rat", "state.bestiary", "state.titles.1",
  "state.titles", "state.targetId", "state.creatures.1.health", "state.creatures.1.maxHealth",
  "state.creatures.1.name", "state.creatures.1", "state.walkTarget.x", "state.walkTarget.z", "state.walkTarget",
  "state.openCorpse.items.1.count", "state.openCorpse.items", "state.openCorpse.name", "state.inventory.gold",
  "bestiary.sheets.rat.sheet.tier", "bestiary.sheets.rat.sheet.loot.1.chanceMin",
  "bestiary.sheets.rat.sheet.loot.1.chanceMax", "bestiary.sheets.rat.sheet.loot.1.countMin",
  "bestiary.sheets.rat.sheet.loot.1.rarity", "bestiary.sheets.rat.sheet.loot.1.base",
  "bestiary.sheets.rat.sheet.loot.1", "bestiary.sheets.rat.sheet.loot", "bestiary.sheets.rat.sheet.rewards.1.tier",
  "bestiary.sheets.rat.sheet.rewards.1", "bestiary.sheets.rat.sheet.attacks.1.intervalMs",
  "bestiary.sheets.rat.sheet.attacks.1.max", "bestiary.sheets.rat.sheet.attacks", "bestiary.sheets.rat.sheet.resistances",
  "bestiary.sheets.rat.sheet.voices.1", "bestiary.sheets.rat.sheet.kills", "bestiary.sheets.rat.sheet.legend",
  "bestiary.sheets.rat.sheet.bonuses", "bestiary.sheets.rat.sheet", "bestiary.sheets", "bestiary.listScroll",
  "bestiary.sheetScroll", "bestiary.selected", "bestiary.tab", "bestiary.pin", "messages.1.at", "messages.1.text",
  "messages.1.color", "messages.1.kind", "messages.1", "announcement.durationMs", "announcement.at",
  "announcement.text", "banner.at", "banner.text", "cityTitle.at", "cityTitle.text", "menu.x", "menu.options.1.label",
  "menu.options.1", "menu.options", "partyPage", "spellbook.page", "spellbook.bindingsBySlot.1", "spellbook.bindSlot",
  "spellbook.selected", "spellbook.bindingsBySlot", "spellbook", "latencyMs", "fps", "clockMs", "joystick.dx",
  "hover.x", "hover.y", "hover", "lostExperience", "held", "held.slot", "loot.anchor", "loot.anchor.x",
}
local VALUES = { -1, 0, 0.5, 2.0, 1e12, 2 ^ 53, "", {}, util.array({ 1, "x" }) }

local base, index

local function smallMap()
  local tiles = {}
  for y = 0, 19 do
    for x = 0, 19 do tiles[#tiles + 1] = { x = x, y = y, ground = (x + y) % 5 == 0 and "water" or "grass" } end
  end
  return { format = "tarnwick.map", version = 2, name = "fuzz", start = { x = 8, y = 8, z = 7, dir = 4 },
    floors = { { z = 7, tiles = tiles } }, spawns = { { x = 10, y = 8, z = 7, kind = "rat", dir = 4 } } }
end

local function setup()
  local session = require("core.session")
  local state = session.load({ map = smallMap(), nativeCombat = true, progression = true, seed = 3 })
  index = minimap.index(session.describeWorld())
  local p = state.player
  state.targetId = state.creatures[1] and state.creatures[1].id
  state.walkTarget = { x = p.x + 2, y = p.y, z = p.z }
  state.observed = { count = 2, remainingMs = 2500 }
  state.openCorpse = { id = "corpse-1", x = p.x + 1, y = p.y, z = p.z, name = "rato", kind = "rat",
    items = { { base = "gold", count = 3 } } }
  state.party = { id = "1", selfId = "player", leaderId = "player", bonusPct = 10, sharedRequested = true,
    reason = "range", members = { { id = "player", name = "Eu", x = p.x, y = p.y, z = p.z, eligible = true },
      { id = "p:b", name = "Bia", x = p.x + 1, y = p.y + 1, z = p.z } }, invites = { { id = "p:c", name = "Caio" } } }
  state.partyInvites = { { partyId = "2", leaderId = "p:d", leaderName = "Duda" } }
  local b = bestiary.new({})
  for _ = 1, 40 do bestiary.record(b, "rat", {}) end
  state.bestiary, state.bestiaryBonus, state.titles = bestiary.view(b), bestiary.bonusView(b), { "Caça-Ratos" }
  base = {
    state = state, name = "Fuzz", clockMs = 1000, online = true, latencyMs = 20, fps = 60, minimap = index,
    messages = { { text = "olá", color = { 255, 255, 255 }, at = 900 }, { text = "um rato", at = 950, kind = "look" } },
    banner = { text = "Nível 2", at = 900 }, cityTitle = { text = "Cidade", at = 900 },
    announcement = { text = "Aviso do reino", at = 0, durationMs = 5000 },
    menu = { x = 20, y = 20, options = { { label = "Olhar" }, { label = "Cancelar alvo", danger = true } } },
    bestiary = { selected = "rat", tab = "sheet", listScroll = 0, sheetScroll = 0,
      sheets = { rat = { key = "3:0", sheet = bestiary.sheet(b, "rat") } }, pending = {}, pin = 1 },
    spellbook = { page = 1, bindingsBySlot = { "exura", "exori" }, bindSlot = "exura", selected = "exura" },
    joystick = { dx = 5, dy = 3 }, hover = { x = 100, y = 100 }, held = { tab = 1, slot = 1 },
    loot = { selected = 1, anchor = { x = 50, y = 50 } }, partyPage = 1, lostExperience = 5, showSkills = true,
    settings = { barMode = "arc", showFps = true, showPing = true }, chat = { collapsed = false },
  }
end

local function put(ctx, path, value)
  local parts = {}
  for part in path:gmatch("[^.]+") do parts[#parts + 1] = tonumber(part) or part end
  local t = ctx
  for i = 1, #parts - 1 do
    t = t[parts[i]]
    if type(t) ~= "table" then return end
  end
  t[parts[#parts]] = value
end

function M.run(bytes)
  if not base then setup() end
  local ctx = util.copy(base)
  local scene = #bytes > 0 and bytes[1] or 0
  local touch = scene & 8 ~= 0
  local size = ({ { 960, 704 }, { 359, 299 }, { 40, 30 }, { 1, 1 } })[(scene >> 4) % 4 + 1]
  local L = layout.compute({ width = size[1], height = size[2], touch = touch })
  ctx.layout, ctx.screen, ctx.touch = L, L.screen, touch
  local mode = scene % 4
  ctx.inventoryOpen, ctx.bestiaryOpen, ctx.spellbookOpen, ctx.partyOpen = true, true, true, true
  if mode == 1 then ctx.confirm = { text = "Sim?" } end
  if mode == 2 then ctx.settingsOpen = true end
  if mode == 3 then ctx.state.player.health = 0 end
  for i = 2, #bytes - 1, 2 do
    local path = PATHS[bytes[i] % #PATHS + 1]
    local pick = bytes[i + 1] % (#VALUES + 1) + 1
    local value = VALUES[pick]
    if type(value) == "table" then value = util.copy(value) end
    put(ctx, path, value)
  end
  local list = hud.build(ctx)
  return { width = 240, height = 176, commands = util.array({}),
    ui = { width = math.max(1, L.screen.width), height = math.max(1, L.screen.height), commands = util.array(list) } }
end

return M
)lua";

}  // namespace

// The script splits the first byte into parts: its value modulo 4 is the scene, the bit worth 8
// turns touch on, and the two bits above that choose one of four screen sizes, the smallest 1 by
// 1. For 43 (32 + 8 + 3) this gives the death scene, touch, and a 40 by 30 screen. The scene is
// applied before the pairs, so a pair can overwrite the zero health that the death scene set.
// Pairs run in input order and the last write to a path wins, while replacing a parent first
// decides whether its children can still be reached.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The cap leaves room for (4096 - 1) / 2 = 2047 replacements, and longer inputs return before
    // the script is involved. There is no lower bound: an empty input counts as scene 0 with no
    // replacements and still builds the HUD. A last byte without a partner is ignored.
    if (size > 4096) return 0;
    // This comes before the call below, which asks for the same module name; the two literals have
    // to stay equal, and "run" has to match the function the script puts in its returned table.
    fuzz::host("fuzz.hud_state", kDriver);
    // Lua lists start at 1, so data[0] is read as bytes[1] and the first pair, data[1] and
    // data[2], as bytes[2] and bytes[3].
    JsonArray bytes;
    // Both bytes of a pair are reduced modulo a list length. The pair 0, 4 picks the first path,
    // state.player.health, and the fifth value, 10^12. A second byte of 9 picks index 10, one past
    // the nine values, which reads as nil and removes the field. Adding or reordering entries in
    // either list changes what saved inputs mean, and paths after the 256th could not be reached
    // by one byte.
    for (std::size_t i = 0; i < size; ++i) bytes.emplace_back(static_cast<int>(data[i]));
    // The returned Frame has a fixed 240 by 176 size and an empty command list of its own, so what
    // varies is the ui layer holding the HUD's commands. That layer takes its size from the
    // computed layout, raised to at least 1 in each direction. The array is moved because nothing
    // reads it afterwards.
    fuzz::call_frame("hud_state", "fuzz.hud_state", "run", JsonValue(std::move(bytes)));
    return 0;
}
