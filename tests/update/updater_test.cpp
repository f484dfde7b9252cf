/*
 * Checks the updater from its address rules up to whole signed downloads. Two table tests pin how
 * an address becomes an origin and how the update base is picked from the environment or the login
 * address. The remaining tests start a real updater on a temporary project and watch it through
 * its handle: statuses come out, tokens go in, and dropping the handle ends it. Those that
 * download share a fixture with a local server and a signed release, and point TARNWICK_UPDATE_URL
 * at that server before starting the updater.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/update/apply.hpp"
#include "engine/update/check.hpp"
#include "engine/update/updater.hpp"
#include "support/update_release.hpp"
#include "support/test_env.hpp"
#include "support/update_server.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::update;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

TEST(UrlOrigin, Table) {
    struct Case {
        const char* address;
        const char* want;  // nullptr: none
    };
    const Case cases[] = {
        {"https://Login.Example.com/v1", "https://login.example.com:443"},
        {"https://login.example.com:443/", "https://login.example.com:443"},
        {"HTTP://h:8080", "http://h:8080"},
        {"http://h", "http://h:80"},
        {"https://user@h/", nullptr},
        {"http://@h/", nullptr},
        {"https://u:p@h/", nullptr},
        {"ftp://h/", nullptr},
        {"h.example.com/path", nullptr},
        {"", nullptr},
        {"https://h:99999/", nullptr},
        {"https:///path", nullptr},
        // A host is decoded once; one that still holds an escape, or decodes to a byte no
        // host name holds, has no origin.
        {"http://%41/", "http://a:80"},
        {"http://%2541/", nullptr},
        {"http://%%666", nullptr},
        {"https://a%252fb/", nullptr},
        {"http://a_b/", nullptr},
        {"http://\xc3\xa9/", nullptr},
        {"http://%33/", nullptr},
        {"http://3/", "http://0.0.0.3:80"},
        {"http://[::FFFF:127.0.0.1]:8080/", "http://[::ffff:127.0.0.1]:8080"},
    };
    for (const Case& c : cases) {
        auto got = url_origin(c.address);
        if (!c.want) {
            EXPECT_FALSE(got) << c.address << " gave " << got.value_or("");
        } else {
            ASSERT_TRUE(got) << c.address;
            EXPECT_EQ(*got, c.want) << c.address;
            EXPECT_EQ(url_origin(*got), got) << c.address << ": an origin is its own origin";
        }
    }
}

// Clears both address variables at each end of its life, so neither the caller's environment nor
// an earlier case can pick the base. Earlier values are not restored.
struct EnvGuard {
    EnvGuard() {
        unset_env("TARNWICK_UPDATE_URL");
        unset_env("BRISEL_UPDATE_URL");
    }
    ~EnvGuard() {
        unset_env("TARNWICK_UPDATE_URL");
        unset_env("BRISEL_UPDATE_URL");
    }
};

TEST(UpdateBase, Table) {
    struct Case {
        const char* name;
        const char* primary;    // nullptr: unset
        const char* secondary;  // nullptr: unset
        std::string want;
    };
    const std::string login = "https://login.example.com///";
    const Case cases[] = {
        {"neither", nullptr, nullptr, "https://login.example.com"},
        {"primary empty: secondary not read", "", "https://b.example.com/", "https://login.example.com"},
        {"secondary only, unchanged", nullptr, "https://b.example.com/", "https://b.example.com/"},
        {"primary wins", "http://a.example.com", "https://b.example.com", "http://a.example.com"},
        {"user information has no origin", "https://me@a.example.com", nullptr, "https://login.example.com"},
        {"primary not unicode falls to secondary", "\xff", "https://b.example.com", "https://b.example.com"},
    };
    for (const Case& c : cases) {
        // Built anew for each row, because a nullptr entry sets nothing and relies on the variable
        // being absent; unset and empty are different cases here.
        EnvGuard guard;
        if (c.primary) set_env("TARNWICK_UPDATE_URL", c.primary);
        if (c.secondary) set_env("BRISEL_UPDATE_URL", c.secondary);
        EXPECT_EQ(choose_update_base(login), c.want) << c.name;
    }
}

// Collects states in order up to and including `until`, or stops when the channel closes or
// `limit` runs out. The 50 ms waits let the deadline be noticed while no status arrives. An
// `until` that matches no state, such as "", reads on to the close.
std::vector<std::string> drain_states(UpdaterHandle& h, std::string_view until, std::chrono::seconds limit) {
    std::vector<std::string> states;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto v = h.status.recv_for(std::chrono::milliseconds(50));
        if (!v) {
            if (v.error() == RecvError::Closed) break;
            continue;
        }
        states.push_back(*v->find("state")->get_string());
        if (states.back() == until) break;
    }
    return states;
}

TEST(Updater, UnusableKeyIsDisabledOnce) {
    TempDir project;
    // The last two are well-formed Base64 of 31 and 33 bytes, so the decoded length has to be
    // checked too, not just the encoding.
    const std::string keys[] = {"", "!!", encode_base64(std::string(31, 'k')), encode_base64(std::string(33, 'k'))};
    for (const std::string& key : keys) {
        UpdaterHandle h = start_updater(project.path(), "https://login.example.com", key);
        // Read without waiting, so the "disabled" status must already be queued when start_updater
        // returns.
        auto first = h.status.try_recv();
        ASSERT_TRUE(first) << key;
        EXPECT_EQ(update_status_message("disabled", 0, 0, ""), *first);
        EXPECT_FALSE(h.control);
        EXPECT_FALSE(h.tokens.send(std::string("t")));  // no thread: the token is lost
        auto second = h.status.try_recv();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), RecvError::Closed);
    }
}

// Publishes one signed release for each test. The signature covers the exact manifest bytes, so
// the same string is both signed and served.
class UpdaterServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        release.files = {{"big.bin", std::string(512 * 1024, 'b')}};
        const std::string m = release.manifest_bytes();
        server.publish(release.platform, m, key.sign(m), release.objects());
    }
    SigningKey key;
    Release release;
    UpdateServer server;
    TempDir project;
    EnvGuard env;
};

TEST_F(UpdaterServerTest, TokensCheckOnlyOnTheLoginOrigin) {
    struct Case {
        const char* name;
        std::string login;
        std::string token;
        std::size_t want_checks;
        std::string want_auth;
    };
    const std::string same = server.base();
    // Same port under the host name localhost: the row expects a different host name to count as
    // another origin, and the token to start no check.
    const std::string other = "http://localhost:" + std::to_string(server.port());
    const Case cases[] = {
        {"same origin", same + "/", "abc", 2, "Bearer abc"},
        {"other origin", other, "abc", 1, ""},
        {"control byte", same, "a\r\nX-Evil: 1", 1, ""},
        {"empty", same, "", 1, ""},
    };
    for (const Case& c : cases) {
        set_env("TARNWICK_UPDATE_URL", same);
        // The rows share one server and one project, so requests and staged files of the previous
        // row are cleared before the counts below mean anything.
        server.clear_requests();
        clean_update_folder(*WorkFolder::open(project.path()));
        UpdaterHandle h = start_updater(project.path(), c.login, key.public_base64());
        EXPECT_EQ(drain_states(h, "ready", std::chrono::seconds(20)).back(), "ready") << c.name;
        send_update_token(h, c.token);
        // Without a sender the thread takes the queued token, then ends, which closes the
        // statuses: a check the token started has run by then.
        h.tokens = Sender<std::optional<std::string>>();
        const std::vector<std::string> after = drain_states(h, "", std::chrono::seconds(60));
        EXPECT_TRUE(h.control->flags->finished) << c.name;
        // One check runs at start-up without a token; an accepted token adds a second that ends in
        // "ready" again. A refused token must produce no status at all.
        if (c.want_checks == 2) {
            EXPECT_FALSE(after.empty()) << c.name;
            if (!after.empty()) EXPECT_EQ(after.back(), "ready") << c.name;
        } else {
            EXPECT_EQ(after, std::vector<std::string>{}) << c.name;
        }
        std::size_t manifests = 0;
        for (const auto& r : server.requests()) {
            if (r.path.ends_with("/manifest.json")) ++manifests;
            // The start-up check carries no authorization and is passed over. Where want_auth is
            // empty, a request with any authorization fails the row.
            if (!r.authorization.empty()) EXPECT_EQ(r.authorization, c.want_auth) << c.name;
        }
        EXPECT_EQ(manifests, c.want_checks) << c.name;
    }
}

TEST_F(UpdaterServerTest, DroppingTheHandleStopsAStalledDownload) {
    set_env("TARNWICK_UPDATE_URL", server.base());
    server.stall = true;
    ::testing::internal::CaptureStderr();
    {
        UpdaterHandle h = start_updater(project.path(), server.base(), key.public_base64());
        EXPECT_EQ(drain_states(h, "downloading", std::chrono::seconds(20)).back(), "downloading");
        // The body stays stalled for ever, and the transfer's own limit is 15 minutes: only the
        // stop ends it. The drop's own 2 s may pass before a busy machine runs the updater.
        for (int i = 0; i < 6000 && server.stalled() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.stalled(), 1);
        // Set before the scope closes, since the drop that follows uses it.
        h.control->wait = std::chrono::minutes(2);
    }
    // Released only once the handle is gone; earlier, the download could finish by itself and hide
    // a stop that did not work.
    server.stall = false;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(updater_left_running());
    // The next run finishes the staging, and applying it works.
    {
        // Runs on the same project folder, so it meets whatever the stopped download left there.
        // The scope ends this updater before the update is applied.
        UpdaterHandle h = start_updater(project.path(), server.base(), key.public_base64());
        EXPECT_EQ(drain_states(h, "ready", std::chrono::seconds(20)).back(), "ready");
    }
    auto applied = apply_prepared_update(project.path(), key.public_key());
    ASSERT_TRUE(applied) << applied.error().text;
    // Success alone is not enough: the value is false when there was nothing to apply.
    EXPECT_TRUE(*applied);
    EXPECT_EQ(read_file(project.path() / "big.bin"), release.files[0].bytes);
}

}  // namespace
