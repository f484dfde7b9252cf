// Reads the input as a compiled map file after appending its SHA-256, so the fuzzer reaches
// the header, inflate and payload checks. Inputs declaring more than 16 MiB are skipped.
#include <cstdint>
#include <vector>

#include "kmap.h"
#include "sha256.h"

using namespace tarnwick::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 12) {
        const std::uint32_t t = data[8] | (data[9] << 8) | (data[10] << 16) |
                                (static_cast<std::uint32_t>(data[11]) << 24);
        if (t > (16u << 20)) return 0;
    }
    std::vector<std::uint8_t> file(data, data + size);
    const Digest digest = sha256(file);
    file.insert(file.end(), digest.begin(), digest.end());
    (void)read_map_file(file);
    return 0;
}
