/*
 * Checks that embedded Lua modules are strictly sorted by name, end in a zero byte just past their
 * size, and carry their own path near the top.
 */
#include "runtime/embedded.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(EmbeddedModules, SortedUniqueAndNamedAfterTheirFiles) {
    auto modules = embedded_modules();
    ASSERT_FALSE(modules.empty());
    for (std::size_t i = 1; i < modules.size(); ++i) {
        EXPECT_LT(std::string(modules[i - 1].name), std::string(modules[i].name));
    }
    for (const auto& m : modules) {
        EXPECT_EQ(m.data[m.size], '\0') << m.name;
        // Every source opens with a comment naming its own path.
        std::string path = m.name;
        // Module a.b is looked for as a/b.lua within its first 200 characters.
        for (char& c : path) {
            if (c == '.') c = '/';
        }
        EXPECT_NE(m.text().substr(0, 200).find(path + ".lua"), std::string::npos) << m.name;
    }
}

TEST(EmbeddedModules, CatalogIsEmbedded) {
    EXPECT_EQ(embedded_data_catalog().substr(0, 1), "{");
}

}  // namespace
}  // namespace tarnwick
