// The font metrics fixture the script tests measure with is the project font's own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/assets.hpp"
#include "engine/text.hpp"

namespace tarnwick {
namespace {

// Computes the metrics JSON from the project's TTF file and requires both the checked-in fixture
// and the font embedded in the program to give the same value, so that text measured with the
// fixture matches the real font.
TEST(FontMetricsFixture, EqualsTheMetricsOfTheProjectFont) {
    std::ifstream in(TARNWICK_TESTS_DIR "/fixtures/uikit/font_metrics.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto fixture = protocol::parse_json(text.str());
    ASSERT_TRUE(fixture) << protocol::json_error_text(fixture.error());

    std::ifstream font(TARNWICK_SOURCE_DIR "/assets/fonts/VT323-Regular.ttf", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(font), std::istreambuf_iterator<char>()};
    auto set = load_glyph_set(bytes);
    ASSERT_TRUE(set) << set.error().text;
    const JsonValue metrics = font_metrics_json(*set);
    EXPECT_EQ(*fixture, metrics) << "regenerate the fixture from:\n" << write_json(metrics);

    // Compared with the metrics of the TTF, not with the fixture, so a failure here points at the
    // embedded copy and the one above at the fixture.
    auto embedded = load_embedded_assets();
    ASSERT_TRUE(embedded) << embedded.error().text;
    EXPECT_EQ(font_metrics_json(embedded->font), metrics) << "the built-in font is the project font";
}

}  // namespace
}  // namespace tarnwick
