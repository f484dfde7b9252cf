// The project loader over this checkout and the built-in loader give the same bundle, and the
// built-in copies are the committed files. Skipped while the engine still loads placeholders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "content/content_support.hpp"
#include "engine/services.hpp"

namespace tarnwick {
namespace {

using namespace content_test;

// Loads the asset bundle twice, once from the embedded data and once from the source tree, and
// compares the two part by part. The map, entities and atlas index are then also compared with the
// committed JSON, which ties both bundles to the files. Images go through one helper that checks
// size before pixels and names the image in its messages.
void expect_same_image(const RgbaImage& a, const RgbaImage& b, const std::string& what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": pixels differ";
}

TEST(BuiltInLoaders, ProjectAndEmbeddedBundlesAreEqual) {
    // Cleared before the services are created, so values from the calling shell cannot reach
    // either load. The variables stay unset for the rest of the test process.
    unsetenv("TARNWICK_MAP");
    unsetenv("BRISEL_MAP");
    EngineServices services = default_services();
    auto embedded = services.load_embedded_assets();
    ASSERT_TRUE(embedded.has_value()) << embedded.error().text;
    if (embedded->map.find("floors") == nullptr) GTEST_SKIP() << "the engine loads placeholder assets";
    auto project = services.load_project_assets(source_path(""));
    ASSERT_TRUE(project.has_value()) << project.error().text;

    EXPECT_TRUE(embedded->map == project->map) << "map";
    EXPECT_TRUE(embedded->entities == project->entities) << "entities";
    EXPECT_TRUE(embedded->atlas_index == project->atlas_index) << "atlas index";
    expect_same_image(embedded->atlas, project->atlas, "atlas");
    EXPECT_EQ(embedded->atlas_width, 1024u);
    EXPECT_EQ(embedded->atlas_height, 480u);
    EXPECT_EQ(embedded->font.glyphs.size(), project->font.glyphs.size());
    EXPECT_TRUE(embedded->font.pixels == project->font.pixels) << "font";
    // Fatal because the loop indexes both lists by the same i. Names are compared at each
    // position, so the order of the images must match too.
    ASSERT_EQ(embedded->ui_images.size(), project->ui_images.size());
    EXPECT_EQ(embedded->ui_images.size(), 15u);
    for (std::size_t i = 0; i < embedded->ui_images.size(); ++i) {
        EXPECT_EQ(embedded->ui_images[i].name, project->ui_images[i].name);
        expect_same_image(embedded->ui_images[i].image, project->ui_images[i].image, embedded->ui_images[i].name);
    }
    EXPECT_TRUE(embedded->map == read_json("src/maps/thornmere.json")) << "the built-in map is the committed one";
    EXPECT_TRUE(embedded->entities == read_json("src/data/entities.json"));
    EXPECT_TRUE(embedded->atlas_index == read_json("src/design/assets/atlas.json"));
}

}  // namespace
}  // namespace tarnwick
