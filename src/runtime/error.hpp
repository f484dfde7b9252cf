// The error of the runtime and the engine: a text that ends the run or is shown.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tarnwick {

struct Error {
    std::string text;

    bool operator==(const Error&) const = default;
};

inline std::unexpected<Error> make_error(std::string text) { return std::unexpected(Error{std::move(text)}); }

}  // namespace tarnwick
