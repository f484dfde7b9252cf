// The built-in map read as JSON and read back from its compiled twin must build one world:
// the same tiles, items, exits (through the export) and borders, tile by tile.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json.hpp"
#include "kmap.h"
#include "runtime/script_host.hpp"
#include "support/kmap_writer.h"

namespace {

using tarnwick::JsonValue;

// The map is built inside the Lua runtime, through the same modules for both inputs. Borders are
// collected apart from the export and stored under each tile's coordinate key, so a difference in
// the order of values() does not make the two tables differ.
constexpr const char* kProbe = R"lua(
local format = require("core.map.format")
local world = require("core.map.world")
return {
  build = function(doc)
    local w = format.worldFromMap(doc)
    local borders = {}
    for _, t in ipairs(w.values()) do borders[world.tileKey(t.x, t.y, t.z)] = t.borders end
    return { export = format.mapFromWorld(w, doc), borders = borders, tiles = #w.values() }
  end,
}
)lua";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(MapModel, CompiledTwinBuildsTheSameWorld) {
    std::string text = read_text(std::string(TARNWICK_SOURCE_DIR) + "/src/maps/thornmere.json");
    ASSERT_FALSE(text.empty());
    auto doc = tarnwick::parse_json(text);
    ASSERT_TRUE(doc);
    // The compiled bytes are made in memory from the parsed JSON, so both worlds start from one
    // document and a mismatch points at the writer, the reader or the world builder.
    auto bytes = tarnwick::testing::kmap_file(*doc);
    auto twin = tarnwick::protocol::read_compiled_map(tarnwick::protocol::ByteView(bytes.data(), bytes.size()));
    ASSERT_TRUE(twin) << twin.error();

    auto rt = tarnwick::create_runtime_with_catalog();
    ASSERT_TRUE(rt) << rt.error().text;
    ASSERT_TRUE(rt->register_module("t.kmap_world", kProbe));
    std::vector<JsonValue> from_json{*doc}, from_kmap{*twin};
    auto a = rt->call_module_function("t.kmap_world", "build", from_json);
    auto b = rt->call_module_function("t.kmap_world", "build", from_kmap);
    ASSERT_TRUE(a) << a.error().text;
    ASSERT_TRUE(b) << b.error().text;
    // Two empty worlds would compare equal below, so the tile count must first pass 10000; a count
    // that is not a number becomes 0 and fails too.
    EXPECT_GT(a->find("tiles")->get_number().value_or(0), 10000);
    EXPECT_EQ(tarnwick::write_json(*a->find("export")), tarnwick::write_json(*b->find("export")));
    EXPECT_EQ(tarnwick::write_json(*a->find("borders")), tarnwick::write_json(*b->find("borders")));
}

}  // namespace
