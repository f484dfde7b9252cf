// Feeds every file of the given folders (or files) to LLVMFuzzerTestOneInput once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs a fuzz target without a fuzzing engine: main walks its arguments, and run_file loads a file
// whole and hands its bytes to the linked target. The target's return value is ignored, so the
// exit code reflects only files that could not be opened.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        // With an error_code a missing path gives false instead of throwing, so it falls through
        // to the last branch.
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            // Directory iteration has no specified order; sorting makes a crash come up at the
            // same point on each run.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                failures += run_file(f);
                ++count;
            }
        } else if (std::filesystem::exists(arg, ec)) {
            failures += run_file(arg);
            ++count;
        } else {
            std::fprintf(stderr, "%s: no corpus yet\n", argv[i]);
        }
    }
    // An empty input always runs too, so a target without a corpus is still exercised.
    LLVMFuzzerTestOneInput(nullptr, 0);
    // Unopened files are counted here, the empty run is not.
    std::printf("%zu inputs\n", count);
    return failures == 0 ? 0 : 1;
}
