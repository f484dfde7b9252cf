// Bytes as an art-pack slice name through every classifier and ground migration: none may raise.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

// The same bytes serve as slice name, item, appearance, action and, behind "pack-", as catalog
// key, so lookups can find the entry built from them. One call passes items as a plain string
// instead of a list. Results are dropped, since only a raised error counts, and the last three
// calls share one catalog table.
constexpr const char* kDriver = R"lua(
local pack = require("core.data.pack_category")
local name = ...
local function each(fn, ...) fn(...) end
for _, fn in ipairs({ pack.isEdgeName, pack.isTransitionName, pack.domainOf, pack.hasFrameNumber, pack.worldGroup,
  pack.worldFrameFamily, pack.fxFamily, pack.equipmentTokens, pack.equipmentId, pack.equipmentFamily,
  pack.groundTrunk, pack.worldRole, pack.classifyPackSlice }) do
  each(fn, name)
end
local key = "pack-" .. name
local entry = { items = { name }, appearance = name, action = name }
local grounds = { [name] = entry, dirt = { items = { "dirt" } }, water = { items = { "water" } } }
pack.groundTransitionKind(key, entry)
pack.groundTransitionKind(key, { items = name })
pack.isFallHole(key, entry)
pack.findBaseGround(grounds, { name, "water" })
pack.groundToDoodad(key, entry, grounds, "edge")
local catalog = { grounds = { [key] = entry, dirt = {} }, doodads = { [name] = entry },
  groundMigrations = { [name] = "transition", [key] = "edge" } }
pack.mirrorGroundPieces(catalog)
pack.relocateGroundTransitions(catalog)
pack.migrateGroundRef(catalog, key)
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto error = fuzz::run_chunk(kDriver, "=pack_names", fuzz::as_text(data, size));
    // A missing result is fatal here too. This test must come first: fail aborts, so the next line
    // can dereference the result and read a non-empty string as the script's error.
    if (!error) fuzz::fail("pack_names", error.error().text);
    if (!error->empty()) fuzz::fail("pack_names", *error);
    return 0;
}
