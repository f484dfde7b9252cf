// Rows of pixels blended and multiplied on the CPU with the rounding of SDL's software blits, four
// pixels at a time where the CPU has SSE2 and one at a time for the rest of a row.
#pragma once

#include <cstdint>

namespace tarnwick {

// RGBA `texels` over XRGB8888 `under`, `n` pixels, into `out`, the way SDL's blit of stretched
// texels blends them: the colour premultiplied by alpha (a no-op when opaque), the pixel scaled
// by the rest, each rounded as it rounds; the unused byte left clear. `out` may be `under`.
void blend_row(const std::uint32_t* texels, const std::uint32_t* under, std::uint32_t* out, int n);

// The same with each texel's channels first multiplied by those of `modulate` (RGBA bytes in
// memory order, as the texels), the way SDL's modulated blend blit does it before it blends.
void blend_modulated_row(const std::uint32_t* texels, std::uint32_t modulate, const std::uint32_t* under,
                         std::uint32_t* out, int n);

// XRGB8888 `world` times the RGBA `light`, `n` pixels, into `out`; the unused byte left clear,
// as SDL's blit leaves it. `out` may be `world`.
void modulate_row(const std::uint8_t* light, const std::uint32_t* world, std::uint32_t* out, int n);

// The same a pixel at a time: what the rows' tails past a multiple of four go through.
void blend_row_scalar(const std::uint32_t* texels, const std::uint32_t* under, std::uint32_t* out, int n);
void blend_modulated_row_scalar(const std::uint32_t* texels, std::uint32_t modulate, const std::uint32_t* under,
                                std::uint32_t* out, int n);
void modulate_row_scalar(const std::uint8_t* light, const std::uint32_t* world, std::uint32_t* out, int n);

}  // namespace tarnwick
