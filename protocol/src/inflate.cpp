/*
 * Inflates a whole input in one libdeflate call and reports the outcome in the returned struct,
 * without throwing when the output buffer cannot be allocated. The decompressor lives for one call
 * and is freed on every return path.
 */
#include "inflate.h"

#include <libdeflate.h>

#include <new>

namespace tarnwick::protocol {

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

const char* status_name(libdeflate_result r) {
    switch (r) {
        case LIBDEFLATE_SUCCESS: return nullptr;
        case LIBDEFLATE_BAD_DATA: return "LIBDEFLATE_BAD_DATA";
        case LIBDEFLATE_SHORT_OUTPUT: return "LIBDEFLATE_SHORT_OUTPUT";
        case LIBDEFLATE_INSUFFICIENT_SPACE: return "LIBDEFLATE_INSUFFICIENT_SPACE";
    }
    // A value outside the cases must not give null, which callers would read as success.
    return "LIBDEFLATE_BAD_DATA";
}

}  // namespace

Inflated inflate_raw(std::span<const std::uint8_t> input, std::size_t limit) {
    Inflated out;
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) {
        out.failure = "LIBDEFLATE_INSUFFICIENT_SPACE";
        return out;
    }
    try {
        // A zero limit still allocates one byte, but the inflater is told the real limit of 0.
        out.data = std::make_unique_for_overwrite<std::uint8_t[]>(limit == 0 ? 1 : limit);
    } catch (const std::bad_alloc&) {
        out.failure = "LIBDEFLATE_INSUFFICIENT_SPACE";
        return out;
    }
    std::size_t in_used = 0;
    std::size_t produced = 0;
    // Asking for the bytes consumed lets data follow the final block.
    const libdeflate_result r = libdeflate_deflate_decompress_ex(
        d.get(), input.data(), input.size(), out.data.get(), limit, &in_used, &produced);
    out.failure = status_name(r);
    // After a failure the size is 0, so partly written output is not presented as data.
    out.size = out.failure ? 0 : produced;
    return out;
}

}  // namespace tarnwick::protocol
