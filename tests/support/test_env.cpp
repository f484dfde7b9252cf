/*
 * Sets and removes variables of the running process from UTF-8 names and values, through wide
 * strings on Windows and setenv elsewhere, replacing a value already there.
 */
#include "support/test_env.hpp"

#ifdef _WIN32
#include <windows.h>
#endif
#include <cstdlib>
#include <string>

#include "engine/platform/files.hpp"
#include "utf8.h"

namespace tarnwick::testing {

void set_env(const char* name, std::string_view value) {
#ifdef _WIN32
    const std::wstring key = path_from_utf8(name).wstring();
    const std::wstring wide_value =
        protocol::valid_utf8(value) ? path_from_utf8(value).wstring() : std::wstring(1, wchar_t(0xD800));
    // The C runtime's copy cannot hold an empty value; the system's block can.
    if (wide_value.empty()) ::SetEnvironmentVariableW(key.c_str(), L"");
    else _wputenv_s(key.c_str(), wide_value.c_str());
#else
    ::setenv(name, std::string(value).c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    // An empty value removes the variable from the C runtime's copy; the second call also drops an
    // empty one that set_env put only in the system's block.
    _wputenv_s(path_from_utf8(name).c_str(), L"");
    ::SetEnvironmentVariableW(path_from_utf8(name).c_str(), nullptr);
#else
    ::unsetenv(name);
#endif
}

}  // namespace tarnwick::testing
