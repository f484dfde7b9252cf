/*
 * Blends RGBA texels over XRGB8888 pixels, or multiplies pixels by an RGBA light, a row at a time.
 * Each public row function takes four pixels per step in 16-bit SSE2 lanes and hands the rest, or
 * the whole row without SSE2, to its scalar twin. Both paths use the same multiply, so a pixel's
 * value does not depend on which one it went through; a change to the arithmetic of one has to be
 * made in the other. No state outlives a call.
 */
#include "engine/pixel_rows.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

// A channel multiplied the way SDL's modulate blit does it (MULT_DIV_255 there, in 16 bits,
// which s * d + 1 + its top byte never passes).
std::uint32_t modulated(std::uint32_t s, std::uint32_t d) {
    // The 1 and the added top byte turn the shift by 8 into a division by 255. 255 * 255 + 1 =
    // 65026, plus 254 is 65280, and >> 8 gives 255, so 255 leaves the other factor unchanged; 128
    // * 128 gives 64.
    std::uint32_t x = s * d + 1;
    x += x >> 8;
    return x >> 8;
}

// A row of blend_row, its texels multiplied by `modulate` first when Modulated.
template <bool Modulated>
void blend_texels(const std::uint32_t* texels, std::uint32_t modulate, const std::uint32_t* under,
                  std::uint32_t* out, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
    // Zero in lanes 3 and 7, where each pixel's unused byte sits.
    const __m128i keep_rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i by = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(modulate)), zero);
    // The lanes are unsigned: the low half of the product is all of it, and the shift must be the
    // logical one, as products from 32768 up would otherwise shift in sign bits.
    const auto times = [&](__m128i s, __m128i d) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(s, d), one);
        v = _mm_add_epi16(v, _mm_srli_epi16(v, 8));
        return _mm_srli_epi16(v, 8);
    };
    // Two pixels in 16-bit lanes: the texels' R and B trade places to meet the pixels' order.
    const auto two = [&](__m128i t, __m128i d) {
        // Alpha is multiplied along with the colours, and must be before it is spread below, since
        // the blend weighs by the modulated alpha.
        if constexpr (Modulated) t = times(t, by);
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i s = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        // The two weights add up to 255 and each product is at most its weight, so the sum fits a
        // byte and the pack further down never has to clamp.
        return _mm_and_si128(_mm_add_epi16(times(_mm_sub_epi16(full, a), d), times(s, a)), keep_rgb);
    };
    // With n = 10 this runs at x = 0 and 4 and leaves two pixels for the scalar call. Both inputs
    // are loaded before the store, which lets out be the same row as under. The loads and the
    // store need no alignment.
    for (; x + 4 <= n; x += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
        const __m128i lo = two(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i hi = two(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    if constexpr (Modulated) {
        blend_modulated_row_scalar(texels + x, modulate, under + x, out + x, n - x);
    } else {
        blend_row_scalar(texels + x, under + x, out + x, n - x);
    }
}

}  // namespace

void blend_row(const std::uint32_t* texels, const std::uint32_t* under, std::uint32_t* out, int n) {
    // The 0 never reaches a pixel: the unmodulated variant does not multiply by it.
    blend_texels<false>(texels, 0, under, out, n);
}

void blend_modulated_row(const std::uint32_t* texels, std::uint32_t modulate, const std::uint32_t* under,
                         std::uint32_t* out, int n) {
    blend_texels<true>(texels, modulate, under, out, n);
}

void blend_row_scalar(const std::uint32_t* texels, const std::uint32_t* under, std::uint32_t* out, int n) {
    // Multiplying by 255 gives each channel back exactly, so white modulation equals none.
    blend_modulated_row_scalar(texels, 0xffffffff, under, out, n);
}

void blend_modulated_row_scalar(const std::uint32_t* texels, std::uint32_t modulate, const std::uint32_t* under,
                                std::uint32_t* out, int n) {
    const auto* m = reinterpret_cast<const std::uint8_t*>(&modulate);
    for (int x = 0; x < n; ++x) {
        const auto* t = reinterpret_cast<const std::uint8_t*>(texels + x);
        // Alpha is modulated once for the pixel; texel and modulate are read as bytes in memory
        // order, with alpha at index 3.
        const std::uint32_t a = modulated(t[3], m[3]), d = under[x];
        const auto channel = [&](int c, std::uint32_t below) {
            // Both halves round on their own. Texel 200 at alpha 128 over 100, unmodulated: 127 *
            // 100 gives 49, 200 * 128 gives 100, together 149.
            return modulated(255 - a, below) + modulated(modulated(t[c], m[c]), a);
        };
        out[x] = channel(0, (d >> 16) & 0xff) << 16 | channel(1, (d >> 8) & 0xff) << 8 | channel(2, d & 0xff);
    }
}

void modulate_row(const std::uint8_t* light, const std::uint32_t* world, std::uint32_t* out, int n) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes, where the light's R and B trade places to meet the
    // world's B, G, R order and its alpha becomes 0 to clear the unused byte.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i keep_rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto bgr0 = [&](__m128i v) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_and_si128(v, keep_rgb);
    };
    const auto times = [&](__m128i s, __m128i d) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(s, d), one);
        v = _mm_add_epi16(v, _mm_srli_epi16(v, 8));
        return _mm_srli_epi16(v, 8);
    };
    for (; x + 4 <= n; x += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + x * 4));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(world + x));
        // The light's alpha lane is 0 by now, and 0 times the world's unused byte comes out as 0
        // in spite of the added 1.
        const __m128i lo = times(bgr0(_mm_unpacklo_epi8(l, zero)), _mm_unpacklo_epi8(w, zero));
        const __m128i hi = times(bgr0(_mm_unpackhi_epi8(l, zero)), _mm_unpackhi_epi8(w, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // light advances four bytes a pixel, world and out one element.
    modulate_row_scalar(light + x * 4, world + x, out + x, n - x);
}

void modulate_row_scalar(const std::uint8_t* light, const std::uint32_t* world, std::uint32_t* out, int n) {
    for (int x = 0; x < n; ++x) {
        const std::uint32_t p = world[x];
        out[x] = modulated(light[x * 4], (p >> 16) & 0xff) << 16 | modulated(light[x * 4 + 1], (p >> 8) & 0xff) << 8 |
                 modulated(light[x * 4 + 2], p & 0xff);
    }
}

}  // namespace tarnwick
