#include "support/fake_engine.hpp"

#include <algorithm>
#include <string_view>

namespace tarnwick::testing {

std::vector<EmbeddedFile> modules_with_app(const char* app_source) {
    std::vector<EmbeddedFile> modules(embedded_modules().begin(), embedded_modules().end());
    // The embedded view.app is removed first, so the list holds one entry of that name; sorting
    // then moves the new one from the end to its place by name.
    std::erase_if(modules, [](const EmbeddedFile& m) { return std::string_view(m.name) == "view.app"; });
    modules.push_back({"view.app", app_source, std::char_traits<char>::length(app_source)});
    std::sort(modules.begin(), modules.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return std::string_view(a.name) < b.name; });
    return modules;
}

AssetBundle one_pixel_bundle(JsonValue map) {
    AssetBundle b;
    b.map = std::move(map);
    b.entities = JsonValue::object();
    b.atlas_index = JsonValue::object();
    // One opaque white pixel, while the font's single pixel is fully transparent.
    b.atlas = RgbaImage{1, 1, {255, 255, 255, 255}};
    b.font.width = b.font.height = 1;
    b.font.pixels = {0, 0, 0, 0};
    return b;
}

EngineServices fake_engine_services(std::vector<EmbeddedFile> modules, JsonValue map) {
    // Services not replaced below keep their default behaviour.
    EngineServices s = default_services();
    s.project_holds_atlas = [](const std::filesystem::path&) { return false; };
    // The captured map is copied on each call, so loading can be repeated with the same result.
    s.load_embedded_assets = [map = std::move(map)]() -> std::expected<AssetBundle, Error> {
        return one_pixel_bundle(map);
    };
    s.create_runtime = [modules = std::move(modules)] {
        return create_runtime(*protocol::parse_json(R"({"catalog":{}})"), modules);
    };
    s.load_settings = [](SettingsStore&) { return JsonValue(); };
    s.save_settings = [](SettingsStore&, std::optional<JsonValue>, bool) { return SettingsSaved{}; };
    // No worker thread starts. The far ends of both channels are locals dropped on return, so
    // requests go unanswered.
    s.start_api_worker = [](const std::string&) {
        auto [req_tx, req_rx] = make_channel<JsonValue>();
        auto [rep_tx, rep_rx] = make_channel<JsonValue>();
        return NetWorker{std::move(req_tx), std::move(rep_rx)};
    };
    s.start_updater = [](const std::filesystem::path&, const std::string&) {
        auto [st_tx, st_rx] = make_channel<JsonValue>();
        auto [tok_tx, tok_rx] = make_channel<std::optional<std::string>>();
        return UpdaterHandle{std::move(st_rx), std::move(tok_tx)};
    };
    return s;
}

}  // namespace tarnwick::testing
