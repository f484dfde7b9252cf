// url_origin never crashes; an origin it gives is in the canonical form and is its own origin.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/update/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string address(reinterpret_cast<const char*>(data), size);
    auto origin = tarnwick::update::url_origin(address);
    if (!origin) return 0;
    if (origin->rfind("http://", 0) != 0 && origin->rfind("https://", 0) != 0) std::abort();
    if (origin->find('@') != std::string::npos) std::abort();
    auto again = tarnwick::update::url_origin(*origin);
    if (!again || *again != *origin) std::abort();
    return 0;
}
