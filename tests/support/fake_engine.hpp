// What every test of the real frame loop fakes: the embedded modules with a test view.app in
// place of the real one, a one-pixel asset bundle, and services that start no thread.
#pragma once

#include <vector>

#include "engine/engine.hpp"
#include "runtime/embedded.hpp"

namespace tarnwick::testing {

// The embedded modules, sorted by name, with `app_source` as view.app (kept by pointer: pass a
// string that outlives the runtime).
std::vector<EmbeddedFile> modules_with_app(const char* app_source);

// A one-pixel atlas and font, empty entities and atlas index, and `map` as the map document.
AssetBundle one_pixel_bundle(JsonValue map);

// default_services() with no project atlas, one_pixel_bundle(map) as the embedded assets, a
// runtime of `modules` on an empty catalog, no stored settings, saves dropped, and an API
// worker and an updater whose far ends are dropped at once.
EngineServices fake_engine_services(std::vector<EmbeddedFile> modules, JsonValue map);

}  // namespace tarnwick::testing
