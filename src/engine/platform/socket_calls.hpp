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
// still to be set); the failure in the player's words (below) when it fails. Leaves
// `out.length` 0 when the first address does not fit.
std::expected<void, std::string> lookup(const std::string& host, SocketAddress& out);
inline constexpr const char* kNameUnknown = "nome não encontrado";
inline constexpr const char* kNameTryAgain = "falha temporária ao procurar o nome";
// Followed by the resolver's code in parentheses.
inline constexpr const char* kNameFailed = "falha ao procurar o nome";

// The endings the player reads in their own words; any other by its number.
enum class Ending { Refused, Reset, TimedOut, Closed, Unreachable, NetworkDown, AddressUnavailable, Blocked, Other };
Ending ending_of(int code);

void close(std::intptr_t handle);

}  // namespace tarnwick::socket_calls
