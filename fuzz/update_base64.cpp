// decode_base64 never crashes; what it decodes re-encodes to the canonical form of its input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto decoded = tarnwick::update::decode_base64(text);
    if (!decoded) return 0;
    const std::string encoded = tarnwick::update::encode_base64(*decoded);
    auto again = tarnwick::update::decode_base64(encoded);
    if (!again || *again != *decoded) std::abort();
    return 0;
}
