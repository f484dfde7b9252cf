// The built-in map, entities and atlas names, checked by the client's own rule and view modules in the
// real script host (tests/lua/support/content_probe.lua skips rules not built yet).
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "content/content_support.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick {
namespace {

using namespace content_test;

// Checks the map, entities and atlas in two ways: fixed values read straight from the JSON, and
// rule functions run in the script host. Each probe call creates its own host, registers the Lua
// source as support.content_probe and calls the named function, so no script state passes between
// tests. A failed step is recorded, and without a result a default value comes back. expect_clean
// then prints which checks ran and turns each reported problem into its own test failure.
JsonValue probe(const char* fn, std::vector<JsonValue> args) {
    auto host = create_runtime_with_catalog();
    EXPECT_TRUE(host.has_value());
    if (!host) return {};
    std::string source = read_text("tests/lua/support/content_probe.lua");
    auto reg = host->register_module("support.content_probe", source);
    EXPECT_TRUE(reg.has_value()) << reg.error().text;
    auto result = host->call_module_function("support.content_probe", fn, args);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text);
    return result ? std::move(*result) : JsonValue();
}

void expect_clean(const JsonValue& report) {
    ASSERT_TRUE(report.is_object());
    std::string ran;
    for (const auto& r : *report.find("ran")->get_array()) ran += str_of(&r) + "; ";
    // Printed on success as well, because the probe may skip rules and a pass covers only the ones
    // named here.
    std::cout << "checked: " << ran << "\n";
    if (const auto* problems = report.find("problems")->get_array()) {
        // One failure for each problem, so a single run shows the whole list.
        for (const auto& p : *problems) ADD_FAILURE() << str_of(&p);
    }
}

TEST(BuiltInMap, HeaderAndBounds) {
    JsonValue map = read_json("src/maps/thornmere.json");
    ASSERT_TRUE(map.is_object());
    EXPECT_EQ(str_of(map.find("format")), "tarnwick.map");
    EXPECT_EQ(int_of(map.find("version")), 2);
    EXPECT_EQ(str_of(map.find("name")), "tarnwick/thornmere");
    const JsonValue* start = map.find("start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(int_of(start->find("x")), 39);
    EXPECT_EQ(int_of(start->find("y")), 30);
    EXPECT_EQ(int_of(start->find("z")), 7);
    EXPECT_EQ(int_of(start->find("dir")), 4);
    EXPECT_EQ(map.find("quests"), nullptr);
    std::vector<std::int64_t> zs;
    for (const auto& floor : *map.find("floors")->get_array()) {
        zs.push_back(int_of(floor.find("z")));
        // Starts again for each floor. With -1 a first tile at (0, 0) passes; after (5, 3) both
        // (6, 3) and (0, 4) pass, while a second (5, 3) fails, so duplicates are caught too.
        std::int64_t last_y = -1, last_x = -1;
        for (const auto& t : *floor.find("tiles")->get_array()) {
            auto x = int_of(t.find("x")), y = int_of(t.find("y"));
            EXPECT_TRUE(x >= 0 && x <= 82 && y >= 0 && y <= 112) << x << "," << y;
            EXPECT_TRUE(y > last_y || (y == last_y && x > last_x)) << "tiles out of row-then-column order at " << x << "," << y;
            last_x = x;
            last_y = y;
        }
    }
    // Collected in file order, so the floors must be stored from 6 to 8, each once.
    EXPECT_EQ(zs, (std::vector<std::int64_t>{6, 7, 8}));
}

TEST(BuiltInMap, NoCompiledMapIsTracked) {
    // ls-files lists tracked files only, so a compiled map lying untracked in the checkout does
    // not fail the test.
    std::string cmd = "git -C \"" + source_path("").string() + "\" ls-files -- 'src/maps/*.kmap' 2>/dev/null";
    // The deleter runs pclose on every way out of the test.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char buf[256];
    std::string out;
    while (fgets(buf, sizeof buf, pipe.get())) out += buf;
    EXPECT_EQ(out, "");
}

TEST(BuiltInMap, PassesTheRulesOfTheClient) {
    expect_clean(probe("check", {read_json("src/maps/thornmere.json"), read_json("src/data/entities.json")}));
}

TEST(BuiltInEntities, ExactlyTheSixEntries) {
    JsonValue doc = read_json("src/data/entities.json");
    EXPECT_EQ(str_of(doc.find("format")), "tarnwick.entities");
    EXPECT_EQ(int_of(doc.find("version")), 1);
    std::vector<std::string> keys;
    for (const auto& m : *doc.find("entities")->get_object()) {
        keys.push_back(m.key);
        // size counts bytes, so the limit leaves room for 60 characters of two UTF-8 bytes each.
        EXPECT_LE(str_of(m.value.find("label")).size(), 60u * 2) << m.key;
        EXPECT_FALSE(str_of(m.value.find("description")).empty()) << m.key;
    }
    // Compared as a sequence: a new, missing or differently placed entry fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"creature:giant_spider", "creature:rat", "creature:rat_king", "ground:grass",
                                              "item:torch-lit", "wall:stone"}));
    const JsonValue* torch = doc.find("entities")->find("item:torch-lit");
    EXPECT_EQ(str_of(torch->find("layer")), "top");
    EXPECT_EQ(int_of(torch->find("light")->find("intensity")), 6);
    EXPECT_EQ(int_of(torch->find("light")->find("color")), 16756768);
    struct Case {
        const char* key;
        std::int64_t health;
    };
    for (const Case& c : {Case{"creature:rat", 20}, Case{"creature:rat_king", 1500}, Case{"creature:giant_spider", 1300}}) {
        const JsonValue* e = doc.find("entities")->find(c.key);
        EXPECT_EQ(int_of(e->find("maxHealth")), c.health) << c.key;
        EXPECT_EQ(str_of(e->find("behavior")), "chase") << c.key;
    }
}

TEST(BuiltInEntities, SurviveNormalisationAndLookUp) {
    expect_clean(probe("entities", {read_json("src/data/entities.json")}));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Reaches probe and expect_clean directly, because unnamed namespaces in the same scope of one
// source file are one namespace.
TEST(AtlasNamesInCode, AreAtlasItems) {
    expect_clean(probe("sprites", {content_test::read_json("src/design/assets/atlas.json")}));
}

}  // namespace
}  // namespace tarnwick
