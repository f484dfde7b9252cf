// A static texture of RGBA rows on a test's renderer, blended as the client's textures are.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <vector>

#include "engine/draw.hpp"

namespace tarnwick::test {

inline TexturePtr rgba_texture(SDL_Renderer* renderer, const std::vector<std::uint8_t>& rgba, int w, int h,
                               SDL_ScaleMode scale = SDL_SCALEMODE_NEAREST) {
    TexturePtr t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h));
    EXPECT_TRUE(t) << SDL_GetError();
    if (!t) return t;
    EXPECT_TRUE(SDL_UpdateTexture(t.get(), nullptr, rgba.data(), w * 4)) << SDL_GetError();
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t.get(), scale);
    return t;
}

}  // namespace tarnwick::test
