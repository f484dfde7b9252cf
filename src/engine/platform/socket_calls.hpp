// The few socket calls that differ by system, under the shared socket code in sockets.cpp.
// Only the platform layer includes this.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "engine/platform/sockets.hpp"

namespace tarnwick::socket_calls {

// Makes the system's sockets usable, once per process (Winsock's start-up; nothing on POSIX).
void start();

// The system resolver's first stream address for `host`, copied whole into `out` (its port
// still to be set); the resolver's own text when it fails. Leaves `out.length` 0 when the first
// address does not fit.
std::expected<void, std::string> lookup(const std::string& host, SocketAddress& out);

// The endings the player reads in their own words.
enum class Ending { Refused, Reset, TimedOut, Closed, Unreachable, Other };
Ending ending_of(int code);

void close(std::intptr_t handle);

}  // namespace tarnwick::socket_calls
