// Decodes the input as one MessagePack value; whatever decodes must write back to bytes that
// decode to the same value, and writing that value again gives the same bytes.
#include <cstdint>
#include <cstdlib>

#include "msgpack.h"

using namespace tarnwick::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = decode_msgpack_value(ByteView(data, size));
    if (!value) return 0;
    auto bytes = encode_msgpack_value(*value);
    if (!bytes) std::abort();
    auto back = decode_msgpack_value(*bytes);
    if (!back || !(*back == *value)) std::abort();
    auto again = encode_msgpack_value(*back);
    if (!again || *again != *bytes) std::abort();
    return 0;
}
