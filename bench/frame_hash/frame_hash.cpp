// frame_hash: the offline game driven through view.app in the real host over a fixed run
// (bench/frame_hash/frame_hash.lua: walking, a floor down and up, a fight, loot, the
// inventory, the spell book, the settings, night, the doubled window, the touch layout),
// every frame the app returns hashed as canonical JSON (json_digest: integers and floats,
// arrays and objects told apart, floats in their shortest round-trip digits). Fixed steps,
// no clock and no threads, so a run repeats on any machine. A speed change that keeps every
// hash changed nothing a player can see.
//
//   frame_hash [--frames N] [--write FILE]    hashes (one line a frame: its number, its hash
//                                             and its parts' hashes, then "combined")
//   frame_hash [--frames N] --compare FILE    exit 1 at the first frame that differs, naming
//                                             the first draw command (or member) that differs
//   frame_hash [--frames N] --dump K          frame K as JSON, one command a line
//
// bench/frame_hash/reference.txt is the committed run of 2,000 frames; after a deliberate
// visual change re-record it from the source tree with
//   build/bench/frame_hash --frames 2000 --write bench/frame_hash/reference.txt
//   --pacing PAUSE,STEPMUL                     runs under the collector's own pacing with these
//                                              settings instead of the engine's slices between
//                                              frames (the frames must not care)
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "hex_text.h"
#include "runtime/script_state.hpp"
#include "sha256.h"
#include "state.h"
#include "frame_parts.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;
using bench::whole;

constexpr const char* kModule = "bench.frame_hash";
constexpr int kDefaultFrames = 2400;

struct Options {
    int frames = kDefaultFrames;
    std::string write, compare;
    std::optional<int> dump;
    std::optional<CollectorPacing> pacing;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--frames" && has_value) {
            auto n = whole(argv[++i]);
            if (!n || *n < 1) return std::nullopt;
            o.frames = *n;
        } else if (a == "--write" && has_value) {
            o.write = argv[++i];
        } else if (a == "--compare" && has_value) {
            o.compare = argv[++i];
        } else if (a == "--pacing" && has_value) {
            std::string_view v = argv[++i];
            const auto comma = v.find(',');
            auto pause = whole(v.substr(0, comma));
            auto mul = comma == std::string_view::npos ? std::nullopt : whole(v.substr(comma + 1));
            if (!pause || !mul) return std::nullopt;
            o.pacing = CollectorPacing{*pause, *mul, 13};
        } else if (a == "--dump" && has_value) {
            o.dump = whole(argv[++i]);
            if (!o.dump) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// The hashes of a --write file by frame number, each frame's part tokens, and the combined hash.
struct Recorded {
    std::vector<std::string> frames;
    std::vector<std::string> parts;
    std::string combined;
};

std::optional<Recorded> read_recorded(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Recorded r;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first, hash, tokens;
        fields >> first >> hash;
        std::getline(fields >> std::ws, tokens);
        if (first == "combined") {
            r.combined = hash;
        } else if (auto n = whole(first); n && static_cast<std::size_t>(*n) == r.frames.size()) {
            r.frames.push_back(hash);
            r.parts.push_back(tokens);
        } else if (!first.empty() && first[0] != '#') {
            return std::nullopt;
        }
    }
    return r;
}

// Canonical JSON with line breaks where a diff wants them: a record whose members are all
// scalars or lists of scalars (a draw command) stays on one line, long lists of numbers
// (the light buffer) wrap every 16 values.
class Pretty {
public:
    std::string text;

    void value(const JsonValue& v, int depth) {
        if (flat(v)) {
            write_json(v, text);
            return;
        }
        if (const JsonArray* a = v.get_array()) {
            if (scalars(*a)) return wrapped(*a, depth);
            open('[', depth);
            for (std::size_t i = 0; i < a->size(); ++i) item(i, depth, [&] { value((*a)[i], depth + 1); });
            close(']', depth, a->empty());
            return;
        }
        const JsonObject& o = *v.get_object();
        open('{', depth);
        std::size_t i = 0;
        for (const JsonMember& m : o) {
            item(i++, depth, [&] {
                write_json(JsonValue(m.key), text);
                text += ": ";
                value(m.value, depth + 1);
            });
        }
        close('}', depth, i == 0);
    }

private:
    static bool scalar(const JsonValue& v) { return !v.is_array() && !v.is_object(); }
    static bool scalars(const JsonArray& a) {
        for (const JsonValue& v : a) {
            if (!scalar(v)) return false;
        }
        return true;
    }
    // A scalar, a short list of scalars, or an object of those.
    static bool flat(const JsonValue& v) {
        if (scalar(v)) return true;
        if (const JsonArray* a = v.get_array()) return a->size() <= 16 && scalars(*a);
        for (const JsonMember& m : *v.get_object()) {
            if (!scalar(m.value) && !(m.value.is_array() && m.value.get_array()->size() <= 16 &&
                                      scalars(*m.value.get_array()))) {
                return false;
            }
        }
        return true;
    }
    void indent(int depth) { text.append(static_cast<std::size_t>(depth) * 2, ' '); }
    void open(char c, int) { text += c; }
    template <class F>
    void item(std::size_t i, int depth, F&& body) {
        text += i == 0 ? "\n" : ",\n";
        indent(depth + 1);
        body();
    }
    void close(char c, int depth, bool empty) {
        if (!empty) {
            text += '\n';
            indent(depth);
        }
        text += c;
    }
    void wrapped(const JsonArray& a, int depth) {
        open('[', depth);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i % 16 == 0) {
                text += i == 0 ? "\n" : ",\n";
                indent(depth + 1);
            } else {
                text += ", ";
            }
            write_json(a[i], text);
        }
        close(']', depth, a.empty());
    }
};

// The recorded part hashes of frame `frame`, decoded through every frame before it; nullopt
// when the file has none or they do not decode.
std::optional<std::vector<std::uint32_t>> recorded_parts(const Recorded& r, std::size_t frame) {
    std::vector<std::uint32_t> before;
    for (std::size_t i = 0; i <= frame && i < r.parts.size(); ++i) {
        if (r.parts[i].empty()) return std::nullopt;
        auto now = frame_parts::decode(before, r.parts[i]);
        if (!now) return std::nullopt;
        if (i == frame) return now;
        before = std::move(*now);
    }
    return std::nullopt;
}

// The first part of `frame` whose hash is not the recorded one, as a line for the reader.
std::string first_difference(const JsonValue& frame, const std::vector<std::uint32_t>& recorded) {
    const std::vector<frame_parts::Part> parts = frame_parts::split(frame);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const frame_parts::Part& p = parts[k];
        if (k < recorded.size() && recorded[k] == p.hash) continue;
        std::string line = "first differing part " + std::to_string(k) + ": " + p.name;
        if (k >= recorded.size()) return line + ", past the recorded frame's last part";
        if (!p.value) return line + " (the list is shorter now than recorded)";
        std::string text = write_json(*p.value);
        if (text.size() > 400) text = text.substr(0, 400) + "...";
        return line + " now " + text;
    }
    return "the recorded frame has " + std::to_string(recorded.size() - parts.size()) + " more parts at its end";
}

int usage() {
    std::cerr << "usage: frame_hash [--frames N] [--write FILE | --compare FILE | --dump K] [--pacing PAUSE,STEPMUL]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) return usage();
    std::optional<Recorded> recorded;
    if (!options->compare.empty()) {
        recorded = read_recorded(options->compare);
        if (!recorded) {
            std::cerr << "frame_hash: cannot read " << options->compare << "\n";
            return 2;
        }
    }

    auto runtime = bench::host_with_module(kModule, "bench/frame_hash/frame_hash.lua");
    if (!runtime) {
        std::cerr << "frame_hash: " << runtime.error() << "\n";
        return 2;
    }
    if (options->pacing) pace_collector(*runtime, *options->pacing);
    // The fight is the frame bench's own set-up.
    auto fight = bench::read_source("bench/app_frame_bench.lua");
    if (!fight) {
        std::cerr << "frame_hash: bench/app_frame_bench.lua missing\n";
        return 2;
    }
    if (auto r = runtime->register_module("bench.app_frame", *fight); !r) {
        std::cerr << "frame_hash: " << r.error().text << "\n";
        return 2;
    }
    auto bundle = load_embedded_assets();
    if (!bundle) {
        std::cerr << "frame_hash: " << bundle.error().text << "\n";
        return 2;
    }
    auto call = [&](std::string_view module, std::string_view fn, std::vector<JsonValue> args) {
        auto r = runtime->call_module_function(module, fn, args);
        if (!r) {
            std::cerr << "frame_hash: " << module << "." << fn << ": " << r.error().text << "\n";
            std::exit(2);
        }
        return std::move(*r);
    };

    std::ofstream out;
    if (!options->write.empty()) {
        out.open(options->write);
        if (!out) {
            std::cerr << "frame_hash: cannot write " << options->write << "\n";
            return 2;
        }
    }
    if (out) {
        out << "# frame_hash --frames " << options->frames
            << ": per frame its number, its SHA-256 and its parts' hashes against the frame before\n";
    }
    protocol::Sha256 combined;
    std::vector<std::uint32_t> previous_parts;
    // Frame 0 is load's; the driver then returns one frame per call.
    JsonValue frame = call("view.app", "load", {boot_payload(*bundle, true, JsonValue())});
    // As the engine runs it: collection between frames, unless another pacing is asked for.
    if (!options->pacing) runtime->defer_collection();
    // The run may be a little longer than asked: every phase has a least length.
    const int frames = static_cast<int>(
        call(kModule, "start", {JsonValue(options->frames)}).get_int64().value_or(options->frames));
    for (int i = 0; i <= frames; ++i) {
        if (i > 0) frame = call(kModule, "advance", {JsonValue(i)});
        runtime->collect_between_calls(kCollectionSlice);
        const protocol::Digest digest = protocol::json_digest(frame);
        combined.update(digest.data(), digest.size());
        const std::string hex = protocol::hex_lower(digest);
        if (options->dump && *options->dump == i) {
            Pretty p;
            p.value(frame, 0);
            std::cout << p.text << "\n";
            return 0;
        }
        if (out) {
            std::vector<std::uint32_t> parts = frame_parts::hashes(frame_parts::split(frame));
            out << i << " " << hex << " " << frame_parts::encode(previous_parts, parts) << "\n";
            previous_parts = std::move(parts);
        }
        if (recorded) {
            const bool missing = static_cast<std::size_t>(i) >= recorded->frames.size();
            if (missing || recorded->frames[static_cast<std::size_t>(i)] != hex) {
                const JsonValue phase = call(kModule, "phase", {JsonValue(i)});
                std::cout << "frame " << i << " (" << (phase.get_string() ? *phase.get_string() : "?") << ") differs: "
                          << (missing ? std::string("not recorded") : recorded->frames[static_cast<std::size_t>(i)])
                          << " recorded, " << hex << " now\n";
                if (!missing) {
                    if (auto parts = recorded_parts(*recorded, static_cast<std::size_t>(i))) {
                        std::cout << first_difference(frame, *parts) << "\n";
                    }
                }
                std::cout
                          << "see both: frame_hash --frames " << options->frames << " --dump " << i
                          << " with each build, then diff\n";
                return 1;
            }
        }
    }
    const JsonValue summary = call(kModule, "summary", {});
    std::cout << "run ended at " << write_json(summary) << "\n";
    const std::string total = protocol::hex_lower(combined.finish());
    if (out) out << "combined " << total << "\n";
    std::cout << "frames " << frames + 1 << " combined " << total << "\n";
    if (recorded && recorded->combined != total) {
        std::cout << "combined hash differs from " << options->compare << " (another --frames?)\n";
        return 1;
    }
    if (recorded) std::cout << "identical to " << options->compare << "\n";
    return 0;
}
