// A map document as a project folder could hold it: the bytes are parsed as JSON, cross the
// data boundary, give their cities and go through the map codec (validate, build the world
// with its borders, export it). Validation may refuse the document with a script error; nothing may crash or
// hang, and a document that passed must export to one that passes again.
#include <cstdint>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A chunk error is a document that passed validation and failed later on: a codec fault.
    fuzz::run_json_chunk("map_document", kDriver, data, size, kMaxInput);
    return 0;
}
