// Reads the input as an inflated compiled-map payload.
#include <cstdint>

#include "kmap.h"

using namespace tarnwick::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)read_map_payload(ByteView(data, size));
    return 0;
}
