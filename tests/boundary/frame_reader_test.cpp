// The direct frame reader: it takes the frames scripts send, declines what it must leave to
// the reference path, and gives what that path gives (lua_to_json, frame_from_json,
// validate_frame), the Frame itself or the error.
#include <gtest/gtest.h>
#include <lua.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/frame.hpp"
#include "runtime/data_boundary.hpp"
#include "runtime/frame_reader.hpp"
#include "runtime/script_host.hpp"
#include "runtime/script_state.hpp"

namespace tarnwick {
namespace {

// The cases are functions, so `make` builds a new value and keeps it in M.value, and `get` hands
// the same one to both paths. `extra` overrides fields through pairs, which does not visit nil, so
// a field cannot be removed that way; missingColor sets false instead. `inherited` offers the list
// marker only through __index, and `selfish` contains itself.
constexpr const char* kProbe = R"lua(
local util = require("core.util")
local A = util.array
local M = {}

local function sprite(extra)
  local c = { kind = "sprite", x = 1, y = 2.5, w = 16, h = 16, uv = A({ 0, 0, 1, 0, 0, 1, 1, 1 }),
              color = A({ 255, 255, 255, 255 }), role = "ground", sprite = 12, floor = 7 }
  for k, v in pairs(extra or {}) do c[k] = v end
  return c
end
local function frame(extra)
  local f = { width = 240, height = 176, commands = A({ sprite() }) }
  for k, v in pairs(extra or {}) do f[k] = v end
  return f
end
local light = { width = 2, height = 1, pixels = A({ 0, 1, 2, 3, 252, 253, 254, 255 }) }
local ui = { width = 480, height = 352, backdrop = A({ { kind = "image", image = "background", x = 0, y = 0,
  w = 480, h = 352, uv = A({ 0, 0, 1, 0, 0, 1, 1, 1 }), color = A({ 255, 255, 255, 255 }) } }),
  commands = A({ { kind = "rect", x = 0, y = 0, w = 10, h = 10, color = A({ 0, 0, 0, 128 }) },
                 { kind = "text", text = "Olá", x = 3, y = 4, color = A({ 255, 255, 255, 255 }), font = "ui" },
                 { kind = "text", text = "x", x = 3, y = 4, color = A({ 1, 2, 3, 4 }), scale = 2, shadow = true } }) }
local layout = { uiScale = 2, world = { x = 0, y = 0, w = 960, h = 704, scale = 4, integer = true } }
local selfish = {}
selfish.me = selfish
local inherited = setmetatable({}, { __index = { __json_array = true } })
-- Lists of numbers shared between commands, as the drawers share them.
local sharedUv, sharedColor = A({ 0, 0.5, 1, 0, 0, 1, 1, 0.25 }), A({ 1, 2, 3, 4 })

M.cases = {
  -- taken directly
  minimal = function() return frame() end,
  everything = function() return frame({ overlay = A({ sprite() }), lightmap = light, title = "Tarnwick", ui = ui,
    layout = layout, mode = "game", textInput = true, requests = A({ { method = "GET", path = "/v1/worlds" } }),
    openUrl = "https://example", world = A({ { op = "disconnect" } }), saveSettings = { volume = 3 },
    quit = false, restart = false, camera = { x = 1 } }) end,
  plainLists = function() return frame({ commands = { sprite({ uv = { 0, 0, 1, 0, 0, 1, 1, 1 }, color = { 1, 2, 3, 4 } }) } }) end,
  emptyMarkedList = function() return frame({ commands = A({}) }) end,
  oddKeysAside = function() local f = frame() f[1] = "a" f[2.5] = true return f end,
  rectWithOddUv = function() return frame({ commands = A({ { kind = "rect", x = 0, y = 0, w = 1, h = 1,
    color = A({ 1, 2, 3, 4 }), uv = "none" } }) }) end,
  sharedLists = function() return frame({ commands = A({ sprite({ uv = sharedUv, color = sharedColor }),
    { kind = "rect", x = 0, y = 0, w = 1, h = 1, color = sharedColor }, sprite({ uv = sharedUv }),
    sprite({ uv = sharedUv, color = sharedColor }) }), overlay = A({ sprite({ color = sharedColor }) }) }) end,
  invalidNumbersPass = function() return frame({ commands = A({ sprite({ uv = A({ 2, 0, 1, 0, 0, 1, 1, 1 }) }) }) }) end,
  -- declined, and the reference path decides
  emptyTableAsList = function() return frame({ commands = {} }) end,
  floatWidth = function() return frame({ width = 240.0 }) end,
  cycle = function() return frame({ commands = A({ sprite({ extra = selfish }) }) }) end,
  nanInIgnored = function() return frame({ camera = 0 / 0 }) end,
  functionInIgnored = function() return frame({ commands = A({ sprite({ f = print }) }) }) end,
  badText = function() return frame({ title = "\xff" }) end,
  arrayForm = function() return A({ 240, 176, A({}), A({}), light }) end,
  markerBehindMetamethod = function() return frame({ commands = setmetatable({ sprite() }, inherited) }) end,
  unknownKind = function() return frame({ commands = A({ sprite({ kind = "circle" }) }) }) end,
  missingColor = function() return frame({ commands = A({ sprite({ color = false }) }) }) end,
  byteTooLarge = function() return frame({ lightmap = { width = 1, height = 1, pixels = A({ 0, 0, 0, 256 }) } }) end,
  uvAsColor = function() return frame({ commands = A({ sprite({ uv = sharedUv }), sprite({ color = sharedUv }) }) }) end,
  colorAsUv = function() return frame({ commands = A({ sprite({ color = sharedColor }),
    sprite({ uv = sharedColor }) }) }) end,
  sevenUv = function() return frame({ commands = A({ sprite({ uv = A({ 0, 0, 1, 0, 0, 1, 1 }) }) }) }) end,
  notATable = function() return 7 end,
}
function M.make(name) M.value = M.cases[name]() return 0 end
function M.get() return M.value end
return M
)lua";

// The full set of embedded modules is kept because the probe itself requires core.util.
std::vector<EmbeddedFile> modules_with_probe() {
    std::vector<EmbeddedFile> mods(embedded_modules().begin(), embedded_modules().end());
    // The length leaves out the terminating zero.
    mods.push_back({"t.frames", kProbe, std::char_traits<char>::length(kProbe)});
    return mods;
}

// One host serves all tests in this file and is built on first use. The probe's M.value therefore
// stays from one case to the next until it is replaced.
ScriptRuntime& host() {
    static ScriptRuntime rt = [] {
        auto mods = modules_with_probe();
        auto r = create_runtime(*protocol::parse_json(R"({"catalog":{}})"), mods);
        // There is no test to fail from inside this initializer, and nothing here can run without
        // a host.
        if (!r) std::abort();
        // The runtime can be moved but not copied, so it is moved out of the expected.
        return std::move(*r);
    }();
    return rt;
}

// Both paths end here, so a frame the direct reader takes goes through the same validation as a
// converted one. An earlier error passes through unchanged.
std::expected<Frame, Error> validated(std::expected<Frame, Error> frame) {
    if (!frame) return frame;
    if (auto ok = validate_frame(*frame); !ok) return std::unexpected(ok.error());
    return frame;
}

// The slow way round: the stored value becomes a JsonValue, then a Frame, then is validated. A
// value that cannot be converted, such as one containing itself, ends in the call's own error.
std::expected<Frame, Error> reference() {
    auto v = host().call_module_function("t.frames", "get", {});
    if (!v) return std::unexpected(v.error());
    return validated(frame_from_json(*v));
}

// The result of the fast path, and whether the direct reader took the value.
std::pair<std::expected<Frame, Error>, bool> fast() {
    // The variant tells the paths apart: a Frame means the direct reader took the value, a
    // JsonValue means it declined and the ordinary conversion ran.
    auto r = call_frame_function(host(), "t.frames", "get", {});
    if (!r) return {std::unexpected(r.error()), false};
    if (Frame* f = std::get_if<Frame>(&*r)) return {validated(std::move(*f)), true};
    // Finishes a declined value just as reference() does, so declined cases are compared as well.
    return {validated(frame_from_json(std::get<JsonValue>(*r))), false};
}

// Short text for failure messages: the command count of a frame, or the error.
std::string describe(const std::expected<Frame, Error>& f) {
    return f ? "a frame of " + std::to_string(f->commands.size()) + " commands" : f.error().text;
}

TEST(FrameReader, TakesWhatScriptsSendAndAgreesWithTheReferencePath) {
    struct Case {
        const char* name;
        bool direct;
    };
    // Whether the reader takes a value and whether the frame is valid are separate questions, so
    // `direct` says only the first. uvAsColor and colorAsUv reuse one list in both roles: eight
    // numbers pass as uv and four as a colour, so having accepted a list in one role must not let
    // it through in the other.
    const Case cases[] = {
        {"minimal", true},          {"everything", true},        {"plainLists", true},
        {"emptyMarkedList", true},  {"oddKeysAside", true},      {"rectWithOddUv", true},
        {"invalidNumbersPass", true}, {"emptyTableAsList", false}, {"floatWidth", false},
        {"cycle", false},           {"nanInIgnored", false},     {"functionInIgnored", false},
        {"badText", false},         {"arrayForm", false},        {"markerBehindMetamethod", false},
        {"unknownKind", false},     {"missingColor", false},     {"byteTooLarge", false},
        {"sevenUv", false},         {"notATable", false},        {"sharedLists", true},
        {"uvAsColor", false},       {"colorAsUv", false},
    };
    for (const Case& c : cases) {
        // Stores the value before either path reads it; both then read the very same table.
        ASSERT_TRUE(host().call_module_function("t.frames", "make", std::vector<JsonValue>{c.name})) << c.name;
        auto want = reference();
        auto [got, direct] = fast();
        // Only an EXPECT, so that the results are still compared when the wrong path was taken.
        EXPECT_EQ(direct, c.direct) << c.name << ": " << describe(want);
        // This has to stop the test, because the lines below read a frame or an error from both
        // results and need them to be of the same kind.
        ASSERT_EQ(got.has_value(), want.has_value()) << c.name << ": " << describe(want) << " / " << describe(got);
        if (want) EXPECT_TRUE(*got == *want) << c.name;
        else EXPECT_EQ(got.error().text, want.error().text) << c.name;
    }
}

TEST(FrameReader, AgreesOnTheFrameFixtures) {
    const std::filesystem::path dir = std::filesystem::path(TARNWICK_TESTS_DIR) / "fixtures" / "frame";
    // Counted so that an empty fixture folder fails at the end instead of passing with nothing
    // compared.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        auto json = protocol::parse_json(text.str());
        ASSERT_TRUE(json) << entry.path();
        // Through the script side and back, as the loop sees it.
        struct Put {
            // protected_call takes a plain function pointer, so the lambda cannot capture; the
            // value travels through ud in this struct, which outlives the call.
            const JsonValue* value;
        } put{&*json};
        auto stored = protected_call(
            host(),
            [](lua_State* L, void* ud) {
                // Goes through require because it answers the module table already loaded, the
                // same one whose `value` field M.get reads.
                lua_getglobal(L, "require");
                lua_pushstring(L, "t.frames");
                lua_call(L, 1, 1);
                json_to_lua(L, *static_cast<Put*>(ud)->value);
                // The converted value is on top with the module table below it, at -2; this stores
                // the value and pops it. The table left over needs no pop, since the protected
                // call restores the stack.
                lua_setfield(L, -2, "value");
            },
            &put);
        ASSERT_TRUE(stored) << stored.error().text;
        // Both results come from the value just stored, so a fixture is not compared with an
        // earlier one.
        auto want = reference();
        auto [got, direct] = fast();
        // Fixtures must go the direct way even when the outcome is an error, which is why this
        // stands apart from the comparison below.
        EXPECT_TRUE(direct) << entry.path();
        ASSERT_EQ(got.has_value(), want.has_value()) << entry.path();
        if (want) EXPECT_TRUE(*got == *want) << entry.path();
        else EXPECT_EQ(got.error().text, want.error().text) << entry.path();
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tarnwick
