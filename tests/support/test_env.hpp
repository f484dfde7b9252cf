// Environment variables for tests, set in UTF-8 on every system.
#pragma once

#include <string_view>

namespace tarnwick::testing {

// A value that is not valid UTF-8 becomes, on Windows, a lone surrogate: a variable that is
// not valid Unicode there either.
void set_env(const char* name, std::string_view value);
void unset_env(const char* name);

}  // namespace tarnwick::testing
