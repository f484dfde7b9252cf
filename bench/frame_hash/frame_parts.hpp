// A frame cut into parts for naming where two frames first differ: every draw command of its
// four lists is one part, each list closed by a part for its length, and every other member
// one part. A run's part hashes are kept as text, each frame written against the one before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace tarnwick::frame_parts {

struct Part {
    std::string name;          // "ui.commands[12]", "commands end", "title"
    const JsonValue* value;    // the member or command; null for a list's end
    std::uint32_t hash;        // the first three bytes of its canonical JSON's SHA-256
};

// The frame's parts in a fixed order: commands, overlay, ui.commands, ui.backdrop, then the
// other members by key. The parts point into `frame`.
std::vector<Part> split(const JsonValue& frame);

std::vector<std::uint32_t> hashes(const std::vector<Part>& parts);

// `now` as space-separated tokens against `before`: "=N" takes the next N hashes of `before`
// from the cursor, "@J" moves the cursor to J, and any other token is a run of new hashes,
// four base64url digits each, each moving the cursor past one.
std::string encode(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now);

// The hashes `encode` wrote, or nullopt when the tokens do not fit `before`.
std::optional<std::vector<std::uint32_t>> decode(const std::vector<std::uint32_t>& before, std::string_view tokens);

}  // namespace tarnwick::frame_parts
