/*
 * Scans the text of the embedded modules to check that none outside the workbench prefixes
 * requires one inside them. The scan is textual: it looks for four spellings of require and takes
 * the literal name up to the next quote. One test holds the scanner to known inputs, the other
 * runs it over what is embedded.
 */
#include "runtime/embedded.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace tarnwick {
namespace {

// The maintainers' workbenches ship embedded, but no client module may load them.
constexpr std::array<std::string_view, 4> kWorkbenchPrefixes = {"editor.", "core.item_lab", "core.data.pack",
                                                                 "view.item_gallery"};

bool is_workbench(std::string_view name) {
    for (auto prefix : kWorkbenchPrefixes) {
        // A prefix without a final dot also covers longer names: "core.item_lab" matches
        // core.item_lab_state but not core.items.
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// The workbench module named by the first require of one in text, else empty.
std::string required_workbench(std::string_view text) {
    constexpr std::array<std::string_view, 4> kOpenings = {"require(\"", "require('", "require \"", "require '"};
    // Each spelling is tried over the whole text before the next, so with several matches the
    // spelling decides which is returned, not the position.
    for (auto opening : kOpenings) {
        for (std::size_t at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
            std::string_view rest = text.substr(at + opening.size());
            // Either quote ends the name; with none left, it runs to the end of the text.
            std::string_view name = rest.substr(0, rest.find_first_of("\"'"));
            if (is_workbench(name)) return std::string(name);
        }
    }
    return {};
}

TEST(WorkbenchModules, TheScannerFindsEveryFormOfRequire) {
    struct Case {
        std::string_view text;
        std::string_view want;
    };
    const Case cases[] = {
        {"local x = require(\"editor.map_document\")", "editor.map_document"},
        {"local x = require('core.item_lab_state')", "core.item_lab_state"},
        {"local x = require \"core.data.pack_category\"", "core.data.pack_category"},
        {"require 'view.item_gallery'", "view.item_gallery"},
        {"require(\"core.items\") require(\"core.data.labels\")", ""},
        {"-- editor.map_document, not required", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(required_workbench(c.text), c.want) << c.text;
}

TEST(WorkbenchModules, NoClientModuleRequiresOne) {
    // Counted so that an empty module list, which would skip the loop, cannot pass.
    std::size_t workbenches = 0;
    for (const auto& m : embedded_modules()) {
        if (is_workbench(m.name)) {
            ++workbenches;
            continue;
        }
        EXPECT_EQ(required_workbench(m.text()), "") << m.name;
    }
    // pack (3), editor (5), item lab (10) and the gallery, once they are all embedded
    EXPECT_GE(workbenches, 18u);
}

}  // namespace
}  // namespace tarnwick
