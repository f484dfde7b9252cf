#include "engine/settings.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "support/fault_fs.hpp"
#include "support/test_env.hpp"
#include "support/test_paths.hpp"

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

using TempDir = testing::ScratchFolder;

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
        // Windows takes APPDATA alone, not XDG_CONFIG_HOME or HOME: its answers, "" when the same.
        std::string windows_dir = "";
        std::string windows_legacy = "";
    };
    const Case cases[] = {
        {"nothing", {}, "-", "-"},
        {"own variable", {{"TARNWICK_CONFIG_DIR", "/c"}, {"HOME", "/h"}}, "/c", "/h/.config/Brisel", "", "-"},
        {"older variable", {{"BRISEL_CONFIG_DIR", "/b"}}, "/b", "-"},
        {"own variable wins", {{"TARNWICK_CONFIG_DIR", "/c"}, {"BRISEL_CONFIG_DIR", "/b"}}, "/c", "-"},
        {"empty own variable hides the older one",
         {{"TARNWICK_CONFIG_DIR", ""}, {"BRISEL_CONFIG_DIR", "/b"}, {"APPDATA", "/a"}},
         "/a/Tarnwick",
         "/a/Brisel"},
        {"appdata first", {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/a/Tarnwick", "/a/Brisel"},
        {"empty appdata is skipped", {{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/x"}}, "/x/Tarnwick", "/x/Brisel", "-", "-"},
        {"relative xdg is skipped", {{"XDG_CONFIG_HOME", "x"}, {"HOME", "/h"}}, "/h/.config/Tarnwick",
         "/h/.config/Brisel", "-", "-"},
        {"home", {{"HOME", "/h"}}, "/h/.config/Tarnwick", "/h/.config/Brisel", "-", "-"},
    };
    auto shown = [](const std::optional<fs::path>& p) { return p ? testing::slashed(*p) : "-"; };
    for (const auto& c : cases) {
        auto env = env_of(c.env);
#ifdef _WIN32
        const std::string& dir = c.windows_dir.empty() ? c.dir : c.windows_dir;
        const std::string& legacy = c.windows_legacy.empty() ? c.legacy : c.windows_legacy;
#else
        const std::string &dir = c.dir, &legacy = c.legacy;
#endif
        EXPECT_EQ(shown(config_dir(env)), dir) << c.name;
        EXPECT_EQ(shown(legacy_config_dir(env)), legacy) << c.name;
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

// Standard error written while `run` runs.
template <class F>
std::string stderr_of(F&& run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
}

JsonValue obj(std::string_view json) { return *protocol::parse_json(json); }

#ifdef _WIN32
constexpr int kHeldError = ERROR_SHARING_VIOLATION;
#else
constexpr int kHeldError = EWOULDBLOCK;  // an open with O_NONBLOCK of a file under another's lease
#endif

// Settings files as another program holds them: their reads fail with `error` (the next `reads`
// of them, or all with -1), and while it is pinned it can be neither moved nor replaced, as
// Windows treats a file held open without sharing.
struct HeldFile {
    static inline int reads_to_fail = 0, error = 0, reads = 0;
    static inline bool pinned = false;
    static inline std::vector<fs::path> held;
    static bool is_it(const fs::path& p) { return std::find(held.begin(), held.end(), p) != held.end(); }

    HeldFile(std::vector<fs::path> files, int fail, int code, bool pin) {
        held = std::move(files);
        reads_to_fail = fail;
        error = code;
        reads = 0;
        pinned = pin;
        FileOps& ops = file_ops();
        ops.open = [](const fs::path& p, OpenMode m) {
            if (is_it(p) && (m == OpenMode::Read || m == OpenMode::ReadThroughLinks)) {
                ++reads;
                if (reads_to_fail != 0) {
                    if (reads_to_fail > 0) --reads_to_fail;
                    set_last_file_error(error);
                    return kNoFile;
                }
            }
            return system_file_ops().open(p, m);
        };
        ops.rename = [](const fs::path& a, const fs::path& b) {
            if (pinned && (is_it(a) || is_it(b))) {
                set_last_file_error(error);
                return -1;
            }
            return system_file_ops().rename(a, b);
        };
    }
    static void release() {
        reads_to_fail = 0;
        pinned = false;
    }
    ~HeldFile() { reset_file_ops(); }
};

TEST(Settings, LoadFallsBackToTheLegacyFolder) {
    const int denied = testing::access_denied_error();
    struct Case {
        const char* name;
        const char* current;  // nullptr: no file
        const char* legacy;
        std::string want;
        bool broken;            // the current file was moved aside
        int current_error = 0;  // every read of the current file fails with it
    };
    const Case cases[] = {
        {"current object wins", R"({"a":1})", R"({"b":2})", R"({"a":1})", false},
        {"array falls back", "[1,2]", R"({"b":2})", R"({"b":2})", true},
        {"number falls back", "7", R"({"b":2})", R"({"b":2})", true},
        {"not json falls back", "{oops", R"({"b":2})", R"({"b":2})", true},
        {"missing falls back", nullptr, R"({"b":2})", R"({"b":2})", false},
        {"nothing anywhere", nullptr, nullptr, "null", false},
        {"legacy not an object", nullptr, "[1]", "null", false},
        {"a held current file keeps the legacy out", R"({"a":1})", R"({"b":2})", "null", false, kHeldError},
        {"an unreadable current file keeps the legacy out", R"({"a":1})", R"({"b":2})", "null", true, denied},
    };
    for (const auto& c : cases) {
        TempDir t;
        auto env = env_of({{"APPDATA", t.path.string()}});
        const fs::path file = t.path / "Tarnwick" / "settings.json";
        if (c.current) write_file(file, c.current);
        if (c.legacy) write_file(t.path / "Brisel" / "settings.json", c.legacy);
        std::optional<HeldFile> held;
        if (c.current_error != 0) held.emplace(std::vector{file}, -1, c.current_error, false);
        JsonValue loaded;
        (void)stderr_of([&] { loaded = SettingsStore().load(env); });
        held.reset();
        EXPECT_EQ(protocol::write_json(loaded), c.want) << c.name;
        EXPECT_EQ(fs::exists(t.path / "Tarnwick" / "settings.json.broken"), c.broken) << c.name;
        if (c.broken) EXPECT_EQ(read_file(t.path / "Tarnwick" / "settings.json.broken"), c.current) << c.name;
    }
}

TEST(Settings, TwoBrokenStartsKeepBothFiles) {
    TempDir t;
    auto env = env_of({{"APPDATA", t.path.string()}});
    const fs::path dir = t.path / "Tarnwick";
    std::string err;
    for (const char* text : {"[1, 2]", "{oops"}) {
        write_file(dir / "settings.json", text);
        err += stderr_of([&] { EXPECT_TRUE(SettingsStore().load(env).is_null()); });
    }
    EXPECT_EQ(read_file(dir / "settings.json.broken"), "[1, 2]");
    EXPECT_EQ(read_file(dir / "settings.json.broken.1"), "{oops");
    EXPECT_EQ(err, "Configurações inválidas guardadas em " + (dir / "settings.json.broken").string() + "\n" +
                       "Configurações inválidas guardadas em " + (dir / "settings.json.broken.1").string() + "\n");
}

TEST(Settings, BrokenFileTakesTheFirstFreeNameOrTheOldestCopy) {
    struct Case {
        const char* name;
        std::vector<int> kept_ages;  // per name in order (".broken", ".broken.1", ...), minutes; -1: free
        std::string want;            // the name the broken file goes to
    };
    const Case cases[] = {
        {"a gap is filled first", {3, -1, 1}, "settings.json.broken.1"},
        {"after the last copy", {3, 2, 1, 0}, "settings.json.broken.4"},
        {"all taken: the oldest is replaced", {2, 1, 9, 0, 4}, "settings.json.broken.2"},
        {"all taken, same age: the first name", {5, 5, 5, 5, 5}, "settings.json.broken"},
    };
    for (const auto& c : cases) {
        TempDir t;
        const fs::path dir = t.path / "Tarnwick";
        const auto now = fs::file_time_type::clock::now();
        std::map<std::string, std::string> want;
        for (std::size_t i = 0; i < c.kept_ages.size(); ++i) {
            if (c.kept_ages[i] < 0) continue;
            const std::string name = i == 0 ? "settings.json.broken" : "settings.json.broken." + std::to_string(i);
            write_file(dir / name, "copy " + std::to_string(i));
            fs::last_write_time(dir / name, now - std::chrono::minutes(c.kept_ages[i]));
            want[name] = "copy " + std::to_string(i);
        }
        write_file(dir / "settings.json", "7");
        want[c.want] = "7";
        const std::string err = stderr_of(
            [&] { EXPECT_TRUE(SettingsStore().load(env_of({{"APPDATA", t.path.string()}})).is_null()) << c.name; });
        EXPECT_EQ(err, "Configurações inválidas guardadas em " + (dir / c.want).string() + "\n") << c.name;
        std::map<std::string, std::string> now_kept;
        for (const auto& e : fs::directory_iterator(dir))
            now_kept[e.path().filename().string()] = read_file(e.path());
        EXPECT_EQ(now_kept, want) << c.name;
    }
}

TEST(Settings, SaveFailuresArePrintedAndNoFolderIsSilent) {
    EXPECT_EQ(stderr_of([] { SettingsStore().save(obj(R"({"a":1})"), false, env_of({})); }), "");

    // The system's own text, as on every other line.
    TempDir t;
    write_file(t.path / "blocked", "a file where the folder should be");
    for (const fs::path& dir : {t.path / "blocked", t.path / "blocked" / "Tarnwick"}) {
        const std::string err = stderr_of(
            [&] { SettingsStore().save(obj(R"({"a":1})"), false, env_of({{"TARNWICK_CONFIG_DIR", dir.string()}})); });
        EXPECT_EQ(err, "Não foi possível salvar as configurações: " + (t.path / "blocked").string() + ": " +
                           system_error_text(not_a_folder_error()) + "\n");
    }
}

// A settings file another program holds is the player's: a short hold at the start is waited
// out; a longer one leaves the session on the defaults, and the file is read at a later try and
// handed back, while no save replaces it (and the legacy folder's older settings, held too, stay
// out). A hold that lasts to the end of the run leaves the file as it was, with a line.
TEST(Settings, HeldFileIsReadOnceFreeAndNeverReplaced) {
    struct Case {
        const char* name;
        int start_fails;  // reads that fail at the start; -1: all of them
        int held_saves;   // saves while it is still held after the start
        bool to_the_end;  // still held at the last try
    };
    const Case cases[] = {
        {"held a moment", 3, 0, false},
        {"freed before the first save", -1, 0, false},
        {"freed after two refused tries", -1, 2, false},
        {"held to the end", -1, 1, true},
    };
    const std::string players = R"({"chatScale":150,"extra":true})";
    const JsonValue change = obj(R"({"chatScale":100})");
    for (const auto& c : cases) {
        TempDir t;
        const auto env = env_of({{"APPDATA", t.path.string()}});
        const fs::path file = t.path / "Tarnwick" / "settings.json";
        const std::string why = file.string() + ": " + system_error_text(kHeldError);
        const std::string refused = "Não foi possível salvar as configurações: " + why + "\n";
        write_file(file, players);
        write_file(t.path / "Brisel" / "settings.json", R"({"chatScale":90})");
        HeldFile held({file, t.path / "Brisel" / "settings.json"}, c.start_fails, kHeldError, true);
        SettingsStore store;
        JsonValue loaded;
        std::string err = stderr_of([&] { loaded = store.load(env); });
        if (c.start_fails > 0) {
            EXPECT_EQ(HeldFile::reads, c.start_fails + 1) << c.name;
            EXPECT_EQ(loaded, obj(players)) << c.name;
            EXPECT_EQ(err, "") << c.name;
            continue;
        }
        EXPECT_EQ(HeldFile::reads, 10) << c.name << ": about a second of tries, none of the legacy file";
        EXPECT_TRUE(loaded.is_null()) << c.name;
        EXPECT_EQ(err, "Configurações em uso por outro programa (" + why + "); serão lidas assim que estiverem livres\n")
            << c.name;
        for (int i = 0; i < c.held_saves; ++i) {
            SettingsSaved saved;
            err = stderr_of([&] { saved = store.save(i == 0 ? std::optional(change) : std::nullopt, false, env); });
            EXPECT_EQ(err, i == 0 ? refused : "") << c.name << ": try " << i;
            EXPECT_TRUE(saved.waiting && !saved.stored) << c.name;
        }
        if (c.to_the_end) {
            EXPECT_EQ(stderr_of([&] { store.save(std::nullopt, true, env); }), refused) << c.name;
        } else {
            HeldFile::release();
            SettingsSaved saved;
            err = stderr_of([&] { saved = store.save(c.held_saves == 0 ? std::optional(change) : std::nullopt, false, env); });
            EXPECT_EQ(err, "") << c.name;
            EXPECT_EQ(saved.stored, std::optional(obj(players))) << c.name;
            EXPECT_FALSE(saved.waiting) << c.name;
            EXPECT_EQ(read_file(file), players) << c.name << ": the change built on the defaults is not written";
            // What the script answers with is saved as usual.
            EXPECT_EQ(stderr_of([&] { store.save(change, false, env); }), "") << c.name;
            EXPECT_EQ(read_file(file), "{\n  \"chatScale\": 100\n}") << c.name;
        }
        if (c.to_the_end) EXPECT_EQ(read_file(file), players) << c.name;
        EXPECT_FALSE(fs::exists(file.string() + ".broken")) << c.name;
        EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << c.name;
        EXPECT_EQ(read_file(t.path / "Brisel" / "settings.json"), R"({"chatScale":90})") << c.name;
    }
}

// A file that cannot be read at all goes aside at once, without waiting, and one that reads
// but holds no settings goes aside too. When the move is refused, the first save moves it first
// and fails while it cannot: the player's bytes are never written over.
TEST(Settings, FileThatCouldNotGoAsideIsNeverOverwritten) {
    const int denied = testing::access_denied_error();
    struct Case {
        const char* name;
        bool unreadable;    // every read fails; else it reads and is no settings object
        bool pinned;        // renames of it are refused until the saves
        int refused_saves;  // saves while it is still pinned
        std::string start, save;  // the lines, "%w" for the read's error, "%k" for the copy
    };
    const Case cases[] = {
        {"unreadable: moved at once", true, false, 0, "Configurações ilegíveis (%w) guardadas em %k\n", ""},
        {"unreadable, pinned: moved by the save", true, true, 1,
         "Configurações ilegíveis (%w) serão guardadas à parte antes de salvar\n", "Configurações ilegíveis guardadas em %k\n"},
        {"broken, pinned: moved by the save", false, true, 0, "Não foi possível guardar as configurações inválidas: %w\n",
         "Configurações inválidas guardadas em %k\n"},
        {"broken, pinned through a save", false, true, 1, "Não foi possível guardar as configurações inválidas: %w\n",
         "Configurações inválidas guardadas em %k\n"},
    };
    const std::string players = R"({"chatScale":150,})";
    for (const auto& c : cases) {
        TempDir t;
        const auto env = env_of({{"APPDATA", t.path.string()}});
        const fs::path file = t.path / "Tarnwick" / "settings.json";
        const fs::path kept = t.path / "Tarnwick" / "settings.json.broken";
        const std::string why = file.string() + ": " + system_error_text(denied);
        auto line = [&](std::string text) {
            for (auto [mark, value] : {std::pair{"%w", why}, std::pair{"%k", kept.string()}}) {
                if (auto at = text.find(mark); at != std::string::npos) text.replace(at, 2, value);
            }
            return text;
        };
        write_file(file, players);
        HeldFile held({file}, c.unreadable ? -1 : 0, denied, c.pinned);
        SettingsStore store;
        std::string err = stderr_of([&] { EXPECT_TRUE(store.load(env).is_null()) << c.name; });
        EXPECT_EQ(HeldFile::reads, 1) << c.name << ": no waiting";
        EXPECT_EQ(err, line(c.start)) << c.name;
        for (int i = 0; i < c.refused_saves; ++i) {
            err = stderr_of([&] { store.save(obj(R"({"chatScale":100})"), false, env); });
            EXPECT_EQ(err, "Não foi possível salvar as configurações: " + why + "\n") << c.name;
            EXPECT_EQ(read_file(file), players) << c.name;
        }
        HeldFile::release();
        EXPECT_EQ(stderr_of([&] { store.save(obj(R"({"chatScale":100})"), false, env); }), line(c.save)) << c.name;
        EXPECT_EQ(read_file(file), "{\n  \"chatScale\": 100\n}") << c.name;
        EXPECT_EQ(read_file(kept), players) << c.name;
    }
}

// A save the system refuses (here the file is pinned, as a program that holds it open without
// sharing pins it on Windows) is kept: tried again silently, written once it can be, and at the
// last try still refused, said once more.
TEST(Settings, RefusedSaveIsTriedAgain) {
    const std::string players = R"({"chatScale":150})";
    for (bool freed : {true, false}) {
        TempDir t;
        const auto env = env_of({{"APPDATA", t.path.string()}});
        const fs::path file = t.path / "Tarnwick" / "settings.json";
        const std::string refused =
            "Não foi possível salvar as configurações: " + file.string() + ": " + system_error_text(kHeldError) + "\n";
        write_file(file, players);
        SettingsStore store;
        ASSERT_EQ(store.load(env), obj(players));
        HeldFile held({file}, 0, kHeldError, true);
        SettingsSaved saved;
        EXPECT_EQ(stderr_of([&] { saved = store.save(obj(R"({"chatScale":75})"), false, env); }), refused);
        EXPECT_TRUE(saved.waiting);
        EXPECT_EQ(stderr_of([&] { saved = store.save(std::nullopt, false, env); }), "") << "said once";
        EXPECT_TRUE(saved.waiting);
        EXPECT_EQ(read_file(file), players);
        if (freed) {
            HeldFile::release();
            EXPECT_EQ(stderr_of([&] { saved = store.save(std::nullopt, false, env); }), "");
            EXPECT_FALSE(saved.waiting);
            EXPECT_EQ(read_file(file), "{\n  \"chatScale\": 75\n}");
        } else {
            EXPECT_EQ(stderr_of([&] { store.save(std::nullopt, true, env); }), refused) << "the last try";
            EXPECT_EQ(read_file(file), players);
        }
        EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    }
}

#ifdef _WIN32
// The same with a real handle that shares nothing: the file is neither read, nor moved, nor
// replaced while it is open, and read at the first try after it closes.
TEST(Settings, FileHeldWithoutSharingIsKept) {
    TempDir t;
    const auto env = env_of({{"APPDATA", t.path.string()}});
    const fs::path file = t.path / "Tarnwick" / "settings.json";
    const std::string players = R"({"chatScale":150,"extra":true})";
    write_file(file, players);
    write_file(t.path / "Brisel" / "settings.json", R"({"chatScale":90})");
    HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string why = file.string() + ": " + system_error_text(ERROR_SHARING_VIOLATION);
    SettingsStore store;
    std::string err = stderr_of([&] { EXPECT_TRUE(store.load(env).is_null()); });
    EXPECT_EQ(err, "Configurações em uso por outro programa (" + why + "); serão lidas assim que estiverem livres\n");
    err = stderr_of([&] { store.save(obj(R"({"chatScale":100})"), false, env); });
    EXPECT_EQ(err, "Não foi possível salvar as configurações: " + why + "\n");
    ::CloseHandle(held);
    EXPECT_EQ(read_file(file), players);
    SettingsSaved saved;
    EXPECT_EQ(stderr_of([&] { saved = store.save(std::nullopt, false, env); }), "");
    EXPECT_EQ(saved.stored, std::optional(obj(players)));
    EXPECT_EQ(read_file(file), players);
    EXPECT_FALSE(fs::exists(t.path / "Tarnwick" / "settings.json.broken"));
}

// A save while another program holds the file read at the start is refused by the rename, kept,
// and written by the first try after the handle closes.
TEST(Settings, SaveRefusedByAHandleWithoutSharingIsTriedAgain) {
    TempDir t;
    const auto env = env_of({{"APPDATA", t.path.string()}});
    const fs::path file = t.path / "Tarnwick" / "settings.json";
    write_file(file, R"({"chatScale":150})");
    SettingsStore store;
    ASSERT_EQ(store.load(env), obj(R"({"chatScale":150})"));
    HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SettingsSaved saved;
    const std::string err = stderr_of([&] { saved = store.save(obj(R"({"chatScale":75})"), false, env); });
    EXPECT_TRUE(err.starts_with("Não foi possível salvar as configurações: " + file.string() + ": ")) << err;
    EXPECT_TRUE(saved.waiting);
    ::CloseHandle(held);
    EXPECT_EQ(read_file(file), R"({"chatScale":150})");
    EXPECT_EQ(stderr_of([&] { saved = store.save(std::nullopt, false, env); }), "");
    EXPECT_FALSE(saved.waiting);
    EXPECT_EQ(read_file(file), "{\n  \"chatScale\": 75\n}");
}
#endif

// A read-only settings file is replaced by a save (Windows refuses to rename over it until its
// attribute goes: the real attribute under Wine, which allows it, and the seam's rules), and a
// save that cannot clear the attribute says why.
TEST(Settings, SaveReplacesAReadOnlyFile) {
    for (const char* how : {"attribute", "seam", "cannot clear"}) {
        TempDir t;
        const fs::path file = t.path / "settings.json";
        write_file(file, R"({"old":true})");
        const std::string how_s = how;
        if (how_s == "attribute") fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                                  fs::perm_options::remove);
        else testing::install_read_only_rules({file});
        if (how_s == "cannot clear") {
            file_ops().clear_read_only = [](const fs::path&) {
                set_last_file_error(testing::access_denied_error());
                return -1;
            };
        }
        ::testing::internal::CaptureStderr();
        SettingsStore().save(obj(R"({"new":1})"), false, env_of({{"TARNWICK_CONFIG_DIR", t.path.string()}}));
        const std::string err = ::testing::internal::GetCapturedStderr();
        testing::remove_faults();
        if (how_s == "cannot clear") {
            EXPECT_EQ(err, "Não foi possível salvar as configurações: " + file.string() + ": " +
                               system_error_text(testing::access_denied_error()) + "\n");
            EXPECT_EQ(read_file(file), R"({"old":true})");
        } else {
            EXPECT_EQ(err, "") << how;
            EXPECT_EQ(read_file(file), "{\n  \"new\": 1\n}") << how;
        }
        EXPECT_FALSE(fs::exists(t.path / "settings.json.tmp")) << how;
    }
}

// A save that runs out of room (a file-size limit of 0 bytes stands in for a full disk) is
// printed on one line, leaves no temporary file, and keeps the old file whole. A folder
// whose name holds a line break is quoted with it escaped.
TEST(Settings, FullDiskLeavesTheOldFileAndNoTemporary) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file-size limit to stand in for a full disk";
#else
    TempDir t;
    const fs::path dir = t.path / "cheia\nlinha";
    const JsonValue old_settings = *protocol::parse_json(R"({"old":true})");
    ASSERT_TRUE(write_settings_file(dir, old_settings));
    const std::string before = read_file(dir / "settings.json");
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        SettingsStore().save(obj(R"({"new":1})"), false, env_of({{"TARNWICK_CONFIG_DIR", dir.string()}}));
        ::_exit(0);
    }
    ::close(err[1]);
    std::string line;
    char buf[512];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(read_file(dir / "settings.json"), before);
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
    const std::string shown = (t.path / "cheia\\x0alinha/settings.json.tmp").string();
    EXPECT_TRUE(line.starts_with("Não foi possível salvar as configurações: " + shown + ": ")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
#endif
}

// The two objects the kill case's child saves in turn.
std::pair<JsonValue, JsonValue> alternating_settings() {
    return {*protocol::parse_json(R"({"which":"a","pad":")" + std::string(3000, 'a') + R"("})"),
            *protocol::parse_json(R"({"which":"b","list":[1,2,3],"pad":")" + std::string(5000, 'b') + R"("})")};
}

#ifdef _WIN32
// A copy of this program started by the case below: it says it runs, then saves the two
// objects in turn until it is killed. Without the variable it is no case of its own.
TEST(Settings, SavingCopyRunsUntilKilled) {
    const char* folder = std::getenv("TARNWICK_SETTINGS_SAVING_COPY");
    if (!folder) GTEST_SKIP() << "only run as the copy the kill case starts";
    const fs::path dir = path_from_utf8(folder);
    const auto [a, b] = alternating_settings();
    std::ofstream(dir / "saving") << "saving";
    for (int i = 0;; ++i) (void)write_settings_file(dir, i % 2 ? a : b);
}
#endif

// A child saves two objects alternately and is killed at a random moment, 200 times (on
// Windows, where each child is a new process of this program, 40 times); the file always
// holds one whole object or the other.
TEST(Settings, KilledSavesNeverLeaveAHalfFile) {
    TempDir t;
    const auto [a, b] = alternating_settings();
    ASSERT_TRUE(write_settings_file(t.path, a));
    std::mt19937 rng(20261215);
#ifdef _WIN32
    const auto self = executable_path();
    ASSERT_TRUE(self);
    testing::set_env("TARNWICK_SETTINGS_SAVING_COPY", path_to_utf8(t.path));
    std::wstring line = windows_command_line({path_to_utf8(*self), "--gtest_filter=Settings.SavingCopyRunsUntilKilled"});
    for (int round = 0; round < 40; ++round) {
        STARTUPINFOW start{};
        start.cb = sizeof start;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child));
        for (int i = 0; i < 5000 && !fs::exists(t.path / "saving"); ++i) ::Sleep(1);
        ::Sleep(std::uniform_int_distribution<DWORD>(0, 3)(rng));
        ::TerminateProcess(child.hProcess, 137);
        ::WaitForSingleObject(child.hThread, INFINITE);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        ASSERT_TRUE(fs::remove(t.path / "saving")) << "round " << round << ": the copy never ran";
#else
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
#endif
        auto v = protocol::parse_json(read_file(t.path / "settings.json"));
        ASSERT_TRUE(v) << "round " << round;
        ASSERT_TRUE(*v == a || *v == b) << "round " << round;
    }
#ifdef _WIN32
    testing::unset_env("TARNWICK_SETTINGS_SAVING_COPY");
#endif
}

}  // namespace
}  // namespace tarnwick
