#include "engine/origin.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "utf8.h"

namespace tarnwick {
namespace {

struct FreeUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct FreeText {
    void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, FreeText>;

CurlText url_part(CURLU* url, CURLUPart part) {
    char* p = nullptr;
    if (curl_url_get(url, part, &p, 0) != CURLUE_OK) {
        curl_free(p);
        return nullptr;
    }
    return CurlText(p);
}

std::optional<std::string> host_of(CURLU* url) {
    CurlText host = url_part(url, CURLUPART_HOST);
    if (!host) return std::nullopt;
    return protocol::ascii_lower(host.get());
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The parser decodes a host's percent escapes once and keeps what that gives; a host that
// still holds "%" (or any byte a name cannot hold) would read differently a second time.
bool plain_host(std::string_view h) {
    if (h.empty()) return false;
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        for (char c : h.substr(1, h.size() - 2))
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return false;
        return true;
    }
    for (char c : h)
        if (!is_alnum(c) && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

std::optional<UrlOrigin> parse_origin(std::string_view address) {
    const std::string text(address);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<CURLU, FreeUrl> url(curl_url());
    if (!url) return std::nullopt;
    // No scheme guessing: only an absolute address with its scheme parses.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlOrigin origin;
    CurlText scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    origin.scheme = protocol::ascii_lower(scheme.get());
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    // User information anywhere in the raw authority (also an empty one, as in http://@h/).
    std::size_t auth_start = text.find("://");
    if (auth_start == std::string::npos) return std::nullopt;
    auth_start += 3;
    const std::size_t auth_end = text.find_first_of("/?#", auth_start);
    const std::string_view authority = std::string_view(text).substr(
        auth_start, auth_end == std::string::npos ? std::string::npos : auth_end - auth_start);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> host = host_of(url.get());
    if (!host || !plain_host(*host)) return std::nullopt;
    // A decoded host must read as itself again: "%33" decodes to "3", which a second reading
    // takes for the address 0.0.0.3.
    std::unique_ptr<CURLU, FreeUrl> again(curl_url());
    const std::string plain = origin.scheme + "://" + *host + "/";
    if (!again || curl_url_set(again.get(), CURLUPART_URL, plain.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        host_of(again.get()) != host) {
        return std::nullopt;
    }
    origin.host = *host;
    origin.port = origin.scheme == "https" ? 443 : 80;
    if (CurlText port = url_part(url.get(), CURLUPART_PORT)) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(port.get(), &end, 10);
        if (!end || *end || n > 65535) return std::nullopt;
        origin.port = static_cast<unsigned>(n);
    }
    return origin;
}

std::string origin_text(const UrlOrigin& origin) {
    return origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
}

}  // namespace tarnwick
