// The exhaustive structured mutation of the recorded states (support/ingame_driver.hpp): every
// field of every recording set to every hostile shape, one frame stepped after each. Too slow
// for the corpus run; run by hand in the sanitizer build:
//   fuzz_state_mutations [--keys i,k,o] [--out DIR] [--limit N] [--shard K/N]
// --keys presses those keys once in the game first (panels to open); --out writes each input
// that found something as an ingame_input corpus file; --shard runs every Nth mutation from
// the Kth (0-based), so N processes share the run. Prints every finding (a script error or
// a frame that fails validation) with the first input that showed it; exits 1 when any.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/frame.hpp"
#include "ingame_driver.hpp"

using namespace tarnwick;

namespace {

struct Finding {
    std::string first_input;
    std::size_t count = 0;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

JsonValue keys_value(const std::vector<std::string>& keys) {
    JsonArray list;
    for (const auto& k : keys) list.emplace_back(k);
    return JsonValue(std::move(list));
}

// A corpus input that replays one mutation from a fresh login.
std::string corpus_input(const std::vector<std::string>& keys, const JsonValue& mutation) {
    JsonArray items;
    for (const auto& k : keys) items.emplace_back(JsonObject{{"type", "key"}, {"key", k}});
    items.push_back(mutation);
    return protocol::write_json(JsonValue(std::move(items)));
}

void prepare(const std::vector<std::string>& keys) {
    fuzz::call(fuzz::kIngameModule, "prepare", keys_value(keys));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> keys;
    std::string out_dir;
    std::size_t limit = SIZE_MAX;
    std::size_t shard = 0, shards = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--keys") keys = split(argv[i + 1]);
        else if (flag == "--out") out_dir = argv[i + 1];
        else if (flag == "--limit") limit = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--shard") {
            if (std::sscanf(argv[i + 1], "%zu/%zu", &shard, &shards) != 2 || shard >= shards)
                fuzz::fail("state_mutations", "--shard K/N with K < N");
        }
        else fuzz::fail("state_mutations", "unknown option " + flag);
    }
    ScriptRuntime& host = fuzz::ingame_host();
    prepare(keys);
    JsonValue plan = fuzz::call(fuzz::kIngameModule, "plan", fuzz::recorded_state_names());
    const JsonArray* mutations = plan.get_array();
    if (!mutations) fuzz::fail("state_mutations", "no plan");
    std::printf("%zu mutations planned\n", mutations->size());
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    std::map<std::string, Finding> findings;
    std::size_t run = 0;
    for (std::size_t i = shard; i < mutations->size(); i += shards) {
        const JsonValue& mutation = (*mutations)[i];
        if (run == limit) break;
        if (++run % 1000 == 0) {
            std::printf("%zu done\n", run);
            std::fflush(stdout);
        }
        const JsonValue args[] = {mutation};
        auto result = host.call_module_function(fuzz::kIngameModule, "mutation", args);
        std::string problem;
        if (!result) {
            problem = result.error().text;
        } else if (result->is_object()) {
            if (auto frame = frame_from_json(*result); !frame) {
                problem = "frame_from_json: " + frame.error().text;
            } else if (auto ok = validate_frame(*frame); !ok) {
                problem = "validate_frame: " + ok.error().text;
            }
        }
        if (problem.empty()) continue;
        Finding& f = findings[problem];
        if (f.count++ == 0) {
            f.first_input = corpus_input(keys, mutation);
            std::fprintf(stderr, "finding: %s\n  input: %s\n", problem.c_str(), f.first_input.c_str());
            if (!out_dir.empty()) {
                std::ofstream(out_dir + "/mutation_" + std::to_string(shard) + "_" + std::to_string(findings.size()) +
                              ".json")
                    << f.first_input;
            }
        }
        // A raise may leave the game half-updated: start over from a fresh login.
        prepare(keys);
    }
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
    std::printf("%zu inputs in %.1f minutes, %zu distinct findings\n", run, minutes, findings.size());
    for (const auto& [problem, f] : findings) std::printf("%6zu x %s\n         %s\n", f.count, problem.c_str(), f.first_input.c_str());
    return findings.empty() ? 0 : 1;
}
