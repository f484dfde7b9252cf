// SHA-256 over streamed bytes (OpenSSL EVP).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tarnwick::protocol {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // Finalizes the context, which nothing initializes again, so one object gives one digest.
    Digest finish();

private:
    struct Free {
        void operator()(void* ctx) const;
    };
    // Kept as void so this header needs no OpenSSL types; Free casts back.
    std::unique_ptr<void, Free> ctx_;
};

Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::protocol
