// Test releases: a per-run Ed25519 key pair, signed manifests and the object layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/update/build_config.hpp"
#include "support/links.hpp"
#include "engine/update/manifest.hpp"

namespace tarnwick::testing {

class SigningKey {
public:
    SigningKey();
    // Reads a PEM private key.
    explicit SigningKey(const std::filesystem::path& pem);
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    update::PublicKey public_key() const { return public_; }
    std::string public_base64() const;
    // Base64 of the 64-byte signature.
    std::string sign(std::string_view bytes) const;

private:
    void* pkey_ = nullptr;
    update::PublicKey public_{};
};

struct ReleaseFile {
    std::string path;
    std::string bytes;
    bool exec = false;
};

struct Release {
    std::string platform = update::build::kPlatform;  // this build's own
    std::string version = "v2";
    std::vector<ReleaseFile> files;

    std::string manifest_bytes() const;
    // sha256 hex -> bytes
    std::map<std::string, std::string> objects() const;
};

// The platform this build does not serve: its releases are refused here.
inline const std::string kOtherPlatform =
    std::string_view(update::build::kPlatform) == "linux-x86_64" ? "windows-x86_64" : "linux-x86_64";

// The sweeps fail or kill at every file operation in turn; under Wine each point costs a
// process start and slow file calls, so there they take every third point. A whole client's
// sweep hashes and copies the client at each point: every third (fifth under Wine) still
// reaches each step of its apply. Each run starts at another point (sweep_start).
#ifdef _WIN32
inline constexpr long kSweepStride = 3;
inline constexpr long kClientSweepStride = 5;
#elif defined(__SANITIZE_ADDRESS__)
// The sanitizers' client is larger and slower at each point: a few points of its sweep.
inline constexpr long kSweepStride = 1;
inline constexpr long kClientSweepStride = 15;
#else
inline constexpr long kSweepStride = 1;
inline constexpr long kClientSweepStride = 3;
#endif

// The first point of a sweep that takes every `stride`-th: 1 plus an offset below the stride,
// drawn anew each run so that runs together reach every point, or the one that
// TARNWICK_SWEEP_OFFSET gives. Prints the offset, so a failing run can be repeated.
long sweep_start(long stride);

std::string sha256_hex(std::string_view bytes);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// A FIFO; false where the system cannot make one (Windows has none).
bool make_fifo(const std::filesystem::path& path);

// The work folder's layout as plain paths, for arranging and inspecting fixtures.
struct WorkPaths {
    explicit WorkPaths(const std::filesystem::path& project) : root(project / ".update") {}
    std::filesystem::path root;
    std::filesystem::path staging() const { return root / "staging"; }
    std::filesystem::path ready() const { return root / "ready"; }
    std::filesystem::path ready_json() const { return root / "ready.json"; }
    std::filesystem::path old() const { return root / "old"; }
    std::filesystem::path manifest_new() const { return root / "manifest.json.new"; }
    std::filesystem::path signature_new() const { return root / "manifest.sig.new"; }
    std::filesystem::path journal() const { return root / "applying.json"; }
};

// A fresh folder under the system temp folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tarnwick::testing
