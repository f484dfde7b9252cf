// Realm events as a peer sends them: the bytes decode as MessagePack into a value that crosses
// the data boundary into a script. It ingests the events into the chat model (the value is a
// list of events, or {events, friends, friendsOpen, confirm, collapsed, input, hover, pin,
// settings, player, size}), draws the chat panel, then the tooltip and cell of every item the
// events carried and of the hovered link, and answers a Frame. The frame must decode and
// validate; a script error aborts.
#include <cstdint>

#include "engine/assets.hpp"
#include "engine/frame.hpp"
#include "engine/text.hpp"
#include "msgpack.h"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr std::string_view kModule = "fuzz.ui_chat_items";
constexpr std::string_view kSource = R"lua(
local util = require("core.util")
local chat = require("view.chat")
local chat_panel = require("view.ui.chat_panel")
local itemview = require("view.ui.itemview")
local kit = require("view.ui.kit")
local view_layout = require("view.layout")

local M = {}

local SIZES = { { 960, 704 }, { 359, 299 }, { 200, 120 }, { 40, 30 } }
local MAX_ITEMS = 24

function M.setup(boot)
  kit.setFont(boot.font)
  kit.setCatalog(boot.catalog)
  return true
end

function M.accept() return true end

local function each(list, fn)
  if type(list) ~= "table" then return end
  local i = 1
  while rawget(list, i) ~= nil and i <= 4096 do
    fn(list[i])
    i = i + 1
  end
end

local function point(p)
  if type(p) == "table" and kit.num(p.x) and kit.num(p.y) then return p end
  return nil
end

function M.run(value)
  local v = type(value) == "table" and value or {}
  local events = rawget(v, 1) ~= nil and v or v.events
  local c = chat.create()
  local seen = {}
  local function see(it)
    if type(it) == "table" and #seen < MAX_ITEMS then seen[#seen + 1] = it end
  end
  local clock = 1000
  each(events, function(e)
    clock = clock + 250
    chat.ingest(c, e, type(e) == "table" and e.clockMs or clock)
    if type(e) == "table" then
      each(e.items, function(it)
        see(it)
        if type(it) == "table" then see(it.item) end
      end)
    end
  end)
  chat.setFriends(c, v.friends)
  if v.friendsOpen == true then c.friends.open = true end
  if type(v.confirm) == "string" then c.friends.confirm = v.confirm end
  if v.collapsed == true then chat.setCollapsed(c, true) end
  if type(v.input) == "string" then
    chat.setFocus(c, "chat")
    chat.text(c, v.input)
  end

  local size = SIZES[(math.type(v.size) == "integer" and v.size or 0) % #SIZES + 1]
  local L = view_layout.compute({ width = size[1], height = size[2] })
  local list, widgets = util.array(), kit.widgets()
  local ctx = { screen = L.screen, layout = L, state = { player = { x = 10, y = 10, z = 7 } },
    clockMs = clock, hover = point(v.hover) or { x = 40, y = L.screen.height - 40 }, settings = v.settings }
  local rect = view_layout.chatRect(L, c.collapsed)
  chat_panel.draw(list, widgets, rect, ctx, c)
  local pin = point(v.pin)
  if pin then
    chat.pin(c, pin.x, pin.y)
    chat_panel.draw(list, widgets, rect, ctx, c)
  end
  see(ctx.chatTip)
  for i, item in ipairs(seen) do
    itemview.tooltip(list, item, 30 * i, 12 * i, L.screen, v.player, "dica", seen[i + 1])
    itemview.cell(list, 4, 4, 18, item, i % 2 == 0 and "hover" or nil)
  end
  return { width = 240, height = 176, commands = util.array(),
    ui = { width = math.max(1, L.screen.width), height = math.max(1, L.screen.height), commands = list } }
end

return M
)lua";

// The host with the driver module, measuring with the project font and its atlas index.
ScriptRuntime& driver() {
    static ScriptRuntime& rt = [] -> ScriptRuntime& {
        ScriptRuntime& host = fuzz::host(kModule, kSource);
        auto bundle = load_embedded_assets();
        if (!bundle) fuzz::fail("ui_chat_items", bundle.error().text);
        JsonObject boot{{"font", font_metrics_json(bundle->font)}, {"catalog", std::move(bundle->atlas_index)}};
        const JsonValue args[] = {JsonValue(std::move(boot))};
        if (auto r = host.call_module_function(kModule, "setup", args); !r) fuzz::fail("ui_chat_items", r.error().text);
        return host;
    }();
    return rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    auto value = protocol::decode_msgpack_value(protocol::ByteView(data, size));
    if (!value || value->is_null()) return 0;
    ScriptRuntime& rt = driver();
    const JsonValue args[] = {std::move(*value)};
    // The boundary refuses some decoded values (too deep, invalid text): not a fault.
    if (!rt.call_module_function(kModule, "accept", args)) return 0;
    auto result = rt.call_module_function(kModule, "run", args);
    if (!result) fuzz::fail("ui_chat_items", result.error().text);
    auto frame = frame_from_json(*result);
    if (!frame) fuzz::fail("ui_chat_items", frame.error().text);
    if (auto ok = validate_frame(*frame); !ok) fuzz::fail("ui_chat_items", ok.error().text);
    return 0;
}
