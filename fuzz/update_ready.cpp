// The "ready.json" read: hostile contents give no prepared update and never a crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/update/check.hpp"

// Stores each input as the ready.json of a project folder made once per process, then opens the
// work folder and reads the prepared update from it. The result is dropped, so any outcome but a
// crash passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path project = [] {
        auto p = std::filesystem::temp_directory_path() / ("tarnwick-fuzz-ready-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p / ".update");
        return p;
    }();
    {
        // The inner block closes the stream, flushing the bytes before the read below; truncation
        // removes the tail of a longer earlier input.
        std::ofstream out(project / ".update" / "ready.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tarnwick::update::PublicKey key{};
    auto work = tarnwick::update::WorkFolder::open(project);
    if (!work) return 0;
    auto prepared = tarnwick::update::read_prepared_update(*work, key);
    (void)prepared;
    return 0;
}
