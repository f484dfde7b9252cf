// Any bytes through the PNG decoder: an image of exactly width x height x 4 bytes, or an error.
#include <cstdint>
#include <cstdlib>

#include "engine/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = tarnwick::decode_png_bytes({data, size});
    if (image) {
        const std::uint64_t want = std::uint64_t{image->width} * image->height * 4;
        if (image->pixels.size() != want || want > tarnwick::kMaxImageBytes) std::abort();
    } else if (image.error().text.empty()) {
        std::abort();
    }
    return 0;
}
