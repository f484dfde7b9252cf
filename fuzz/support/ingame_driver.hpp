// The online game that fuzz/ingame_input and the state mutation run drive: a JSON array whose
// objects of type "pointer", "key", "wheel" or "text" become input events in the loop's shapes
// (any ids, coordinates, key names, texts, wheel steps), "step" steps with the given intent,
// "mutate" {seed, path, shape} receives a recorded state of tests/fixtures/presentation/states
// with one field set to a hostile shape, and anything else becomes the events of a world state.
// The game's driver is fuzz/lua/ingame_input.lua.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/embedded.hpp"
#include "script_fuzz.hpp"

namespace tarnwick::fuzz {

inline constexpr const char* kIngameModule = "fuzz.ingame_input";

// The names of the recorded states, "valid" first: the mutation run compares the others with it.
inline JsonValue recorded_state_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TARNWICK_TESTS_DIR "/fixtures/presentation/states")) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if ((a == "valid") != (b == "valid")) return a == "valid";
        return a < b;
    });
    JsonArray list;
    for (auto& n : names) list.emplace_back(std::move(n));
    return JsonValue(std::move(list));
}

// The host with the driver registered, the built-in catalog and the recorded states' small map
// kept for its logins (the built-in map would cost each input its loading), and the recorded
// state names (a mutation naming another seed names nothing).
inline ScriptRuntime& ingame_host() {
    static ScriptRuntime& h = []() -> ScriptRuntime& {
        ScriptRuntime& runtime = host_script("ingame_input");
        auto index = protocol::parse_json(embedded_data_atlas_index());
        if (!index) fail("ingame_input", "built-in data");
        const JsonValue args[] = {std::move(*index), fixture("fixtures/presentation/tiny_map.json"),
                                  recorded_state_names()};
        if (auto r = runtime.call_module_function(kIngameModule, "keep", args); !r) fail("ingame_input", r.error().text);
        return runtime;
    }();
    return h;
}

}  // namespace tarnwick::fuzz
