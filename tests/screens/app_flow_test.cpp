// view.app through call_app as the loop drives it: the web pages it asks for and the update
// reports the updater sends.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/update/status.hpp"
#include "support/app_replay.hpp"

namespace tarnwick {
namespace {

using testing::AppReplay;

bool shows(const AppReplay& app, std::string_view text) { return app.text_center(text).has_value(); }

TEST(AppFlow, BothWebPagesAreTheAllowedAddresses) {
    AppReplay app(960, 704);
    app.step();
    const std::optional<std::string> reg = app.click("Criar conta").open_url;
    ASSERT_TRUE(reg);
    EXPECT_TRUE(is_allowed_page(*reg)) << *reg;
    testing::log_in(app, 2);
    const std::optional<std::string> acc = app.click("Novo personagem").open_url;
    ASSERT_TRUE(acc);
    EXPECT_TRUE(is_allowed_page(*acc)) << *acc;
    EXPECT_NE(*reg, *acc);
}

TEST(AppFlow, UpdateReportsShowOnTheLogin) {
    struct Case {
        const char* name;
        JsonValue report;
        const char* line;  // nullptr: no update line
    };
    const Case cases[] = {
        {"disabled", update::update_status_message("disabled", 0, 0, ""), nullptr},
        {"checking", update::update_status_message("checking", 0, 0, "v1"), nullptr},
        {"downloading", update::update_status_message("downloading", 1, 4, "v2"), "Atualizando 25%..."},
        {"huge counts", update::update_status_message("downloading", UINT64_MAX, 3, "v2"), "Atualizando 100%..."},
        {"ready", update::update_status_message("ready", 0, 0, "v2"), "Atualização pronta"},
        {"error", update::update_status_message("error", 0, 0, ""), "Sem atualização (offline)"},
    };
    for (const Case& c : cases) {
        AppReplay app(960, 704);
        app.input(c.report);
        app.step();
        for (const char* line : {"Atualizando 25%...", "Atualizando 100%...", "Atualização pronta",
                                 "Sem atualização (offline)"}) {
            EXPECT_EQ(shows(app, line), c.line && std::string_view(line) == c.line) << c.name << ": " << line;
        }
    }
}

}  // namespace
}  // namespace tarnwick
