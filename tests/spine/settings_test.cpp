#include "engine/settings.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tarnwick-settings-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Settings, FolderFromTheEnvironment) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string dir;  // "-" for none
        std::string legacy;
    };
    const Case cases[] = {
        {"nothing", {}, "-", "-"},
        {"own variable", {{"TARNWICK_CONFIG_DIR", "/c"}, {"HOME", "/h"}}, "/c", "/h/.config/Brisel"},
        {"older variable", {{"BRISEL_CONFIG_DIR", "/b"}}, "/b", "-"},
        {"own variable wins", {{"TARNWICK_CONFIG_DIR", "/c"}, {"BRISEL_CONFIG_DIR", "/b"}}, "/c", "-"},
        {"empty own variable hides the older one",
         {{"TARNWICK_CONFIG_DIR", ""}, {"BRISEL_CONFIG_DIR", "/b"}, {"APPDATA", "/a"}},
         "/a/Tarnwick",
         "/a/Brisel"},
        {"appdata first", {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/a/Tarnwick", "/a/Brisel"},
        {"empty appdata is skipped", {{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/x"}}, "/x/Tarnwick", "/x/Brisel"},
        {"relative xdg is skipped", {{"XDG_CONFIG_HOME", "x"}, {"HOME", "/h"}}, "/h/.config/Tarnwick",
         "/h/.config/Brisel"},
        {"home", {{"HOME", "/h"}}, "/h/.config/Tarnwick", "/h/.config/Brisel"},
    };
    for (const auto& c : cases) {
        auto env = env_of(c.env);
        auto dir = config_dir(env);
        auto legacy = legacy_config_dir(env);
        EXPECT_EQ(dir ? dir->string() : "-", c.dir) << c.name;
        EXPECT_EQ(legacy ? legacy->string() : "-", c.legacy) << c.name;
    }
}

TEST(Settings, WrittenBytes) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {R"({"b":1,"a":{"c":true}})", "{\n  \"a\": {\n    \"c\": true\n  },\n  \"b\": 1\n}"},
        {"{}", "{}"},
        {R"({"l":[1,[],{}],"s":"é\n","f":0.5})", "{\n  \"f\": 0.5,\n  \"l\": [\n    1,\n    [],\n    {}\n  ],\n  \"s\": \"é\\n\"\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_text(*protocol::parse_json(c.in)), c.want);

    TempDir t;
    const fs::path dir = t.path / "novo" / "Tarnwick";
    ASSERT_TRUE(write_settings_file(dir, *protocol::parse_json(cases[0].in)));
    EXPECT_EQ(read_file(dir / "settings.json"), cases[0].want);
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}

TEST(Settings, LoadFallsBackToTheLegacyFolder) {
    struct Case {
        const char* name;
        const char* current;  // nullptr: no file
        const char* legacy;
        std::string want;
        bool broken;  // the current file was moved aside
    };
    const Case cases[] = {
        {"current object wins", R"({"a":1})", R"({"b":2})", R"({"a":1})", false},
        {"array falls back", "[1,2]", R"({"b":2})", R"({"b":2})", true},
        {"number falls back", "7", R"({"b":2})", R"({"b":2})", true},
        {"not json falls back", "{oops", R"({"b":2})", R"({"b":2})", true},
        {"missing falls back", nullptr, R"({"b":2})", R"({"b":2})", false},
        {"nothing anywhere", nullptr, nullptr, "null", false},
        {"legacy not an object", nullptr, "[1]", "null", false},
    };
    for (const auto& c : cases) {
        TempDir t;
        auto env = env_of({{"APPDATA", t.path.string()}});
        if (c.current) write_file(t.path / "Tarnwick" / "settings.json", c.current);
        if (c.legacy) write_file(t.path / "Brisel" / "settings.json", c.legacy);
        EXPECT_EQ(protocol::write_json(load_settings(env)), c.want) << c.name;
        EXPECT_EQ(fs::exists(t.path / "Tarnwick" / "settings.json.broken"), c.broken) << c.name;
        if (c.broken) EXPECT_EQ(read_file(t.path / "Tarnwick" / "settings.json.broken"), c.current) << c.name;
    }
}

TEST(Settings, SaveFailuresArePrintedAndNoFolderIsSilent) {
    testing::internal::CaptureStderr();
    save_settings(*protocol::parse_json(R"({"a":1})"), env_of({}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    TempDir t;
    write_file(t.path / "blocked", "a file where the folder should be");
    testing::internal::CaptureStderr();
    save_settings(*protocol::parse_json(R"({"a":1})"), env_of({{"TARNWICK_CONFIG_DIR", (t.path / "blocked").string()}}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("Não foi possível salvar as configurações: " + (t.path / "blocked").string() + ": "))
        << err;
    EXPECT_TRUE(err.ends_with("\n"));
}

// A child saves two objects alternately and is killed at a random moment, 200 times; the
// file always holds one whole object or the other.
TEST(Settings, KilledSavesNeverLeaveAHalfFile) {
    TempDir t;
    const JsonValue a = *protocol::parse_json(R"({"which":"a","pad":")" + std::string(3000, 'a') + R"("})");
    const JsonValue b = *protocol::parse_json(R"({"which":"b","list":[1,2,3],"pad":")" + std::string(5000, 'b') + R"("})");
    ASSERT_TRUE(write_settings_file(t.path, a));
    std::mt19937 rng(20261215);
    for (int round = 0; round < 200; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) (void)write_settings_file(t.path, i % 2 ? a : b);
        }
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        auto v = protocol::parse_json(read_file(t.path / "settings.json"));
        ASSERT_TRUE(v) << "round " << round;
        ASSERT_TRUE(*v == a || *v == b) << "round " << round;
    }
}

}  // namespace
}  // namespace tarnwick
