#include "engine/assets.hpp"

namespace tarnwick {

JsonValue image_size_table(const std::vector<UiImage>& images) {
    JsonObject table;
    for (const UiImage& i : images) {
        table.set(i.name, JsonValue(JsonObject{{"width", i.image.width}, {"height", i.image.height}}));
    }
    return JsonValue(std::move(table));
}

}  // namespace tarnwick

namespace tarnwick {

bool project_holds_atlas(const std::filesystem::path& project) {
    std::error_code ec;
    auto st = std::filesystem::status(project / "src/design/assets/atlas.png", ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace tarnwick
