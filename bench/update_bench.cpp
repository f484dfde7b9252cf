// Updater costs: verifying a large manifest, diffing a project against it, staging a release
// over loopback. Ratios against a baseline of the same run are reported as counters.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/update/check.hpp"
#include "engine/update/manifest.hpp"
#include "sha256.h"
#include "support/update_release.hpp"
#include "support/update_server.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::update;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

// Baselines handed from one benchmark to a later one, as mean seconds per pass. They rely on the
// registration order below; when a filter leaves the baseline out, the value stays 0 and the ratio
// counter is omitted.
double g_sha_files_seconds = 0;
double g_curl_plain_seconds = 0;

struct Files2000 {
    TempDir dir;
    Release release;
    Files2000() {
        release.files.reserve(2000);
        for (int i = 0; i < 2000; ++i) {
            std::string bytes(4096, static_cast<char>('a' + i % 26));
            // The index overwrites the first characters, so files with the same fill letter still
            // differ: 0 and 26 are both filled with 'a' but start with "0a" and "26a". The size
            // stays 4096.
            bytes.replace(0, std::to_string(i).size(), std::to_string(i));
            // File 1234 becomes d34/f1234, which puts 50 files in each of 40 folders.
            release.files.push_back({"d" + std::to_string(i % 40) + "/f" + std::to_string(i), bytes});
            // The same bytes go to disk and into the release, so a later diff has to find no
            // difference.
            write_file(dir.path() / release.files.back().path, bytes);
        }
    }
};

// Made on first use and shared, so the 2000 files are written once per process and outside the
// timed loops.
Files2000& files() {
    static Files2000 f;
    return f;
}

void BM_VerifyManifest2000(benchmark::State& state) {
    SigningKey key;
    // Encoding and signing happen before the loop, leaving only the verification in the measured
    // time.
    const std::string bytes = files().release.manifest_bytes();
    const std::string sig = key.sign(bytes);
    for (auto _ : state) {
        auto m = verify_manifest(key.public_key(), bytes, sig);
        if (!m) state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(m);
    }
    // The limit is reported next to the time for comparison; nothing here enforces it.
    state.counters["limit_ms"] = 5;
}
BENCHMARK(BM_VerifyManifest2000)->Unit(benchmark::kMillisecond);

void BM_Sha256Files2000(benchmark::State& state) {
    Files2000& f = files();
    std::vector<fs::path> paths;
    // Paths are joined up front so that the baseline holds only file reading and hashing.
    for (const auto& file : f.release.files) paths.push_back(f.dir.path() / file.path);
    // Larger than a file, so one read takes all 4096 bytes and the next returns 0 and ends the
    // loop.
    std::vector<char> buffer(65536);
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const fs::path& p : paths) {
            std::FILE* in = std::fopen(p.c_str(), "rb");
            protocol::Sha256 hash;
            while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in)) hash.update(buffer.data(), n);
            std::fclose(in);
            benchmark::DoNotOptimize(hash.finish());
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    // The library may run this function several times with growing iteration counts; the last
    // run's mean is the one that stays.
    g_sha_files_seconds = total / static_cast<double>(runs);
}
BENCHMARK(BM_Sha256Files2000)->Unit(benchmark::kMillisecond);

void BM_Diff2000(benchmark::State& state) {
    Files2000& f = files();
    auto manifest = decode_manifest(f.release.manifest_bytes());
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::size_t differ = 0;
        for (const ManifestEntry& e : manifest->files) {
            // Resolving the path is part of the measured cost, as each entry needs it before its
            // file can be compared. An entry whose path is refused counts as different.
            auto target = resolve_entry_path(f.dir.path(), e.path);
            if (!target || !file_matches_entry(*target, e)) ++differ;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (differ) state.SkipWithError("files differ");
    }
    // A diff of 12 ms over a hashing pass of 10 ms gives 1.2: the share above 1 is what path
    // resolving and comparing add to plain hashing.
    if (g_sha_files_seconds > 0) state.counters["ratio_to_sha256"] = total / static_cast<double>(runs) / g_sha_files_seconds;
    state.counters["limit_ratio"] = 1.25;
}
BENCHMARK(BM_Diff2000)->Unit(benchmark::kMillisecond);

struct Release64 {
    SigningKey key;
    Release release;
    UpdateServer server;
    std::string manifest;
    Release64() {
        release.version = "bench";
        for (int i = 0; i < 32; ++i) {
            // 32 objects of 2 MiB make 64 MiB in all. Each has its own fill character, so no two
            // share a hash.
            std::string bytes(2 * 1024 * 1024, static_cast<char>('A' + i));
            bytes.replace(0, std::to_string(i).size(), std::to_string(i));
            release.files.push_back({"obj/" + std::to_string(i), bytes});
        }
        manifest = release.manifest_bytes();
        // The signature is made over the very bytes that are published; encoding the manifest
        // again for either use could break the match.
        server.publish(release.platform, manifest, key.sign(manifest), release.objects());
    }
};

// One server and one set of objects serve both the plain download and the staging, so their times
// can be compared.
Release64& release64() {
    static Release64 r;
    return r;
}

std::size_t discard(char*, std::size_t size, std::size_t n, void* user) {
    auto* count = static_cast<std::size_t*>(user);
    *count += size * n;
    return size * n;
}

void BM_CurlPlainDownload(benchmark::State& state) {
    Release64& r = release64();
    const std::string prefix = r.server.base() + "/v1/client/" + r.release.platform + "/objects/";
    double total = 0;
    long runs = 0;
    // One handle for all transfers lets libcurl reuse its connection instead of opening one per
    // object.
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& [sha, bytes] : r.release.objects()) {
            std::string body;
            // Reserving the full size keeps regrowth of the string out of the baseline.
            body.reserve(bytes.size());
            // The temporary string may die after this call, since libcurl copies string options.
            curl_easy_setopt(curl, CURLOPT_URL, (prefix + sha).c_str());
            curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
            // The plus turns the lambda into a plain function pointer, which a variadic call such
            // as curl_easy_setopt needs.
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                             +[](char* d, std::size_t s, std::size_t n, void* u) {
                                 static_cast<std::string*>(u)->append(d, s * n);
                                 // libcurl aborts the transfer when the callback returns another
                                 // count than it was given.
                                 return s * n;
                             });
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            benchmark::DoNotOptimize(body);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    curl_easy_cleanup(curl);
    (void)discard;
    g_curl_plain_seconds = total / static_cast<double>(runs);
}
BENCHMARK(BM_CurlPlainDownload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StageRelease(benchmark::State& state) {
    Release64& r = release64();
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        // A fresh folder for each iteration, so nothing staged by the previous one can shorten
        // this one.
        TempDir project;
        CheckContext c;
        c.project_folder = project.path();
        c.base_address = r.server.base();
        c.installed = builtin_release_identity();
        // The installed identity takes the platform the release was published under, so the check
        // asks the server for that one.
        c.installed.platform = r.release.platform;
        c.key = r.key.public_key();
        std::string last;
        // Each report overwrites the last, so after the call this holds the final state, which has
        // to be "ready".
        c.send = [&](JsonValue v) { last = *v.find("state")->get_string(); };
        auto start = std::chrono::steady_clock::now();
        check_and_stage_update(c);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (last != "ready") state.SkipWithError("staging failed");
    }
    // A ratio of 1.5 means staging took half as long again as merely downloading the same objects.
    if (g_curl_plain_seconds > 0)
        state.counters["ratio_to_curl"] = total / static_cast<double>(runs) / g_curl_plain_seconds;
    state.counters["limit_ratio"] = 2.0;
}
BENCHMARK(BM_StageRelease)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
