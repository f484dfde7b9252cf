// tarnwick_shots [output folder] [name filter]: draws every registered scene (or the one whose
// label/name is the filter, else those whose label/name contains it) and writes its PNG;
// exits 1 when any scene fails. tarnwick_shots --list prints every label/name, one a line.
#include "shots/shots.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace tarnwick::test {

namespace {
std::vector<ShotScene>& table() {
    static std::vector<ShotScene> scenes;
    return scenes;
}
}  // namespace

bool register_shots(std::vector<ShotScene> scenes) {
    for (ShotScene& s : scenes) table().push_back(std::move(s));
    return true;
}

const std::vector<ShotScene>& registered_shots() { return table(); }

}  // namespace tarnwick::test

int main(int argc, char** argv) {
    using namespace tarnwick;
    using namespace tarnwick::test;
    auto id_of = [](const ShotScene& scene) { return scene.label + "/" + scene.name; };
    if (argc > 1 && std::string_view(argv[1]) == "--list") {
        for (const ShotScene& scene : registered_shots()) std::printf("%s\n", id_of(scene).c_str());
        return 0;
    }
    const std::filesystem::path out = argc > 1 ? argv[1] : "screenshots";
    const std::string filter = argc > 2 ? argv[2] : "";
    // A scene's own name draws that scene alone, also when it is part of another's.
    const bool exact = std::ranges::any_of(registered_shots(), [&](const ShotScene& s) { return id_of(s) == filter; });
    int failed = 0, written = 0;
    for (const ShotScene& scene : registered_shots()) {
        const std::string id = id_of(scene);
        if (exact ? id != filter : !filter.empty() && id.find(filter) == std::string::npos) continue;
        auto harness = UiPixels::create(scene.width, scene.height);
        std::expected<UiShot, Error> shot = harness ? std::expected<UiShot, Error>{std::unexpect, Error{}}
                                                    : std::unexpected(harness.error());
        if (harness) {
            if (scene.draw) {
                shot = scene.draw(**harness);
            } else {
                auto options = protocol::parse_json(scene.options);
                if (options) shot = (*harness)->scene(*options);
                else shot = std::unexpected(Error{"opções: " + protocol::json_error_text(options.error())});
            }
        }
        if (shot) {
            const std::string path = (out / scene.label / (scene.name + ".png")).string();
            if (auto w = write_png(path, shot->image); !w) shot = std::unexpected(w.error());
            else std::printf("ok    %s\n", path.c_str());
        }
        if (!shot) {
            ++failed;
            std::printf("FAIL  %s: %s\n", id.c_str(), shot.error().text.c_str());
        } else {
            ++written;
        }
    }
    std::printf("%d written, %d failed\n", written, failed);
    return failed == 0 && written > 0 ? 0 : 1;
}
