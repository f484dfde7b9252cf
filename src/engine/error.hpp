// The engine's error type (shared with the runtime), and how a failure the engine survives
// is reported.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/error.hpp"
#include "utf8.h"

namespace tarnwick {

// Writes "<context>: <error>" and a newline to standard error, for the places that report a
// failure and go on; control characters in the error are escaped.
inline void report_error(std::string_view context, const Error& error) {
    std::string line;
    line.reserve(context.size() + error.text.size() + 3);
    line.append(context).append(": ").append(protocol::printable(error.text)).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tarnwick
