// The update-signing key of this executable, set by the build.
#include "engine/update/manifest.hpp"

#ifndef TARNWICK_UPDATE_KEY_TEXT
#define TARNWICK_UPDATE_KEY_TEXT ""
#endif

std::string_view tarnwick::update::built_in_update_key() { return TARNWICK_UPDATE_KEY_TEXT; }
