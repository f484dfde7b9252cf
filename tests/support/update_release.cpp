/*
 * Builds signed update releases for tests and the files and folders around them. A Release lists
 * its files in a manifest by size and SHA-256, and objects() keys the same bytes by the same
 * digest, so the two agree as long as files is unchanged between the calls. SigningKey signs the
 * manifest text, and sweep_start picks where a sweep begins.
 */
#include "support/update_release.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "hex_text.h"
#include "sha256.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

SigningKey::SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1)
        throw std::runtime_error("Ed25519 keygen failed");
    EVP_PKEY_CTX_free(ctx);
    pkey_ = key;
    std::size_t len = public_.size();
    EVP_PKEY_get_raw_public_key(key, public_.data(), &len);
}

SigningKey::SigningKey(const fs::path& pem) {
    std::ifstream in(pem, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    // Reading through buffer iterators leaves the stream's state alone, so a failed stream here
    // still means that the file did not open.
    if (!in || !bio) throw std::runtime_error("cannot open " + pem.string());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) throw std::runtime_error("cannot read " + pem.string());
    pkey_ = key;
    std::size_t len = public_.size();
    EVP_PKEY_get_raw_public_key(key, public_.data(), &len);
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_)); }

std::string SigningKey::public_base64() const {
    return update::encode_base64(std::string_view(reinterpret_cast<const char*>(public_.data()), public_.size()));
}

std::string SigningKey::sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    // Ed25519 hashes internally, so no digest is named and the message must be signed in one call,
    // not in updates.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(pkey_));
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    return update::encode_base64(std::string_view(reinterpret_cast<const char*>(sig), len));
}

long sweep_start(long stride) {
    long offset = 0;
    const char* forced = std::getenv("TARNWICK_SWEEP_OFFSET");
    if (forced && *forced) {
        const std::string_view text(forced);
        // The number must reach the end of the text: 3x is refused, and so is -1.
        if (std::from_chars(text.data(), text.data() + text.size(), offset).ptr != text.data() + text.size() ||
            offset < 0)
            throw std::runtime_error("TARNWICK_SWEEP_OFFSET is no offset: " + std::string(text));
        // Wraps into the stride: 7 with stride 5 gives offset 2, and the sweep starts at point 3.
        offset %= stride;
    } else {
        offset = static_cast<long>(std::random_device()() % static_cast<unsigned long>(stride));
    }
    std::printf("sweep from point %ld in steps of %ld (TARNWICK_SWEEP_OFFSET=%ld repeats it)\n", offset + 1, stride,
                offset);
    // Flushed now, so the offset is on record even if the process dies during the sweep.
    std::fflush(stdout);
    return offset + 1;
}

std::string sha256_hex(std::string_view bytes) {
    auto d = protocol::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return protocol::hex_lower(d);
}

// Text is joined without escaping, so paths, platform and version must hold no quotes, backslashes
// or control characters. Files keep their order, and a signature holds only for these exact bytes.
std::string Release::manifest_bytes() const {
    std::string out = "{\"format\":1,\"platform\":\"" + platform + "\",\"version\":\"" + version + "\",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        if (i) out += ",";
        // The exec member appears only when true; a plain file has just path, size and sha256.
        out += "{\"path\":\"" + f.path + "\",\"size\":" + std::to_string(f.bytes.size()) + ",\"sha256\":\"" +
               sha256_hex(f.bytes) + "\"" + (f.exec ? ",\"exec\":true" : "") + "}";
    }
    return out + "]}";
}

std::map<std::string, std::string> Release::objects() const {
    std::map<std::string, std::string> out;
    // Files with equal bytes share a digest and become one object, so the map can be smaller than
    // the list.
    for (const auto& f : files) out[sha256_hex(f.bytes)] = f.bytes;
    return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool make_fifo(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        fs::path p = fs::temp_directory_path() / ("tarnwick-test-" + std::to_string(rd()));
        // False means the name is taken, and another is drawn; other failures throw and end the
        // loop.
        if (fs::create_directory(p)) {
            path_ = p;
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    fs::remove_all(path_, ec);
}

}  // namespace tarnwick::testing
