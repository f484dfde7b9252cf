// A map document as a project folder could hold it: the bytes are parsed as JSON, cross the
// data boundary, give their cities and go through the map codec (validate, build the world
// with its borders, export it). Validation may refuse the document with a script error; nothing may crash or
// hang, and a document that passed must export to one that passes again.
#include <lua.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "json.hpp"
#include "runtime/data_boundary.hpp"
#include "runtime/script_host.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

constexpr const char* kDriver = R"lua(
local format = require("core.map.format")
local cities = require("core.map.cities")
local doc = ...
-- Cities come from any value without raising, validated or not.
cities.cityAt(cities.citiesOf(doc), type(doc) == "table" and doc.start or nil)
if not pcall(format.validateMap, doc) then return "refused" end
local world = format.worldFromMap(doc)
local exported = format.mapFromWorld(world, type(doc) == "table" and doc or nil)
format.validateMap(exported)
return "passed"
)lua";

struct Run {
    const JsonValue* doc;
    std::string error;
};

void drive(lua_State* L, void* ud) {
    auto* run = static_cast<Run*>(ud);
    json_to_lua(L, *run->doc);
    run->error = fuzz::call_chunk(L, kDriver, "=map_document", 1, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    auto value = parse_json(fuzz::as_text(data, size));
    if (!value) return 0;
    Run run{&*value, {}};
    auto done = fuzz::host().protected_call(drive, &run);
    if (!done) return 0;  // the boundary refused the value (too deep, a null argument...)
    // A document that passed validation failed later on: a codec fault.
    if (!run.error.empty()) fuzz::fail("map_document", run.error);
    return 0;
}
