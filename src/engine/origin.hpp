// The scheme, host and port of an http or https address, read with the HTTP client's parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct UrlOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case
    unsigned port = 0;   // the explicit port, else the scheme's default
    bool operator==(const UrlOrigin&) const = default;
};

// None for another scheme, a missing host, user information, a port that is not 0..65535, or
// a host that holds anything but letters, digits, "-" and "." (or is not an IPv6 literal)
// once the parser has decoded it.
std::optional<UrlOrigin> parse_origin(std::string_view address);

// scheme "://" host ":" port
std::string origin_text(const UrlOrigin& origin);

}  // namespace tarnwick
