// The atlas index as the scripts see it: the built-in index through the real host's
// boundary, checked by a script.
#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "runtime/embedded.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick {
namespace {

constexpr const char* kCheck = R"lua(
local M = {}
local function marked(t, field) local mt = getmetatable(t) return mt ~= nil and mt[field] == true end

function M.check(boot)
  local problems = {}
  local function bad(text) problems[#problems + 1] = text end
  local index = boot.catalog
  for id, s in pairs(index.sprites) do
    for _, k in ipairs({ "x", "y", "w", "h" }) do
      if s[k] ~= nil and math.type(s[k]) ~= "integer" then bad("sprite " .. id .. "." .. k) end
    end
  end
  for name, item in pairs(index.items) do
    if not marked(item.sprites, "__json_array") then bad("item " .. name) end
  end
  for name, outfit in pairs(index.outfits) do
    if not marked(outfit.sprites, "__json_array") then bad("outfit " .. name) end
    if outfit.patterns ~= nil and not marked(outfit.patterns, "__json_array") then bad("patterns " .. name) end
  end
  if not marked(boot.empty, "__json_object") or next(boot.empty) ~= nil then bad("empty object") end
  if #problems == 0 then return { ok = true } end
  return { ok = false, problems = problems }
end
return M
)lua";

// Sends the index in as a call argument, so the script sees it after conversion to Lua tables.
TEST(BootCatalog, ScriptsSeeIntegersArraysAndObjects) {
    auto rt = create_runtime_with_catalog();
    ASSERT_TRUE(rt) << rt.error().text;
    ASSERT_TRUE(rt->register_module("t.bootcheck", kCheck));
    auto index = protocol::parse_json(embedded_data_atlas_index());
    ASSERT_TRUE(index);
    // Checked before the next statement moves the index into the arguments.
    ASSERT_TRUE(check_atlas_size(*index, 1024, 480));
    // An empty Lua table alone could be a list or an object, so `empty` tests that the object
    // marker survives.
    std::vector<JsonValue> args{JsonValue(JsonObject{{"catalog", std::move(*index)}, {"empty", JsonValue::object()}})};
    auto r = rt->call_module_function("t.bootcheck", "check", args);
    ASSERT_TRUE(r) << r.error().text;
    // On failure the printed JSON carries the list of problems.
    EXPECT_EQ(protocol::write_json(*r), R"({"ok":true})");
}

}  // namespace
}  // namespace tarnwick
