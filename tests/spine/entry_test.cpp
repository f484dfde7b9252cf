#include "entry.hpp"
#include "engine/platform/files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, Arguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string want;  // "project|offline|url" or the error text
    };
    const std::string usage = kUsageMessage;
    const std::string address = kAddressMessage;
    // Repeating --offline is harmless, and the last address wins. The option takes whatever
    // argument follows it, so --offline after it is read as an address and refused as one.
    const Case cases[] = {
        {"nothing", {}, "-|0|-"},
        {"folder and offline", {"dados", "--offline", "--offline"}, "dados|1|-"},
        {"empty folder", {""}, "|0|-"},
        {"two folders", {"a", "b"}, usage},
        {"unknown option", {"-x"}, usage},
        {"single dash", {"-"}, usage},
        {"url last", {"--login-url"}, usage},
        {"url takes the next argument", {"--login-url", "--offline"}, address},
        {"url form", {"--login-url", "https://a.example:8443/v1"}, "-|0|https://a.example:8443/v1"},
        {"url joined", {"--login-url=http://a.example"}, "-|0|http://a.example"},
        {"joined bare", {"--login-url="}, address},
        {"later url wins", {"--login-url=http://a.example", "--login-url", "http://b.example"}, "-|0|http://b.example"},
        {"url not utf-8", {"--login-url", "http://a\xff.example"}, address},
        {"prefix of the joined form is an option", {"--login-ur"}, usage},
    };
    for (const auto& c : cases) {
        auto r = parse_command_line(c.args);
        std::string got;
        if (!r) {
            got = r.error().text;
        } else {
            // A dash marks an absent value, which keeps an empty folder argument ("|0|-") apart
            // from none at all ("-|0|-").
            got = (r->project ? r->project->string() : "-") + "|" + (r->offline ? "1" : "0") + "|" +
                  r->login_url.value_or("-");
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(CommandLine, LoginAddresses) {
    struct Case {
        std::string url;
        bool ok;
    };
    // Accepted addresses have a lower-case http or https scheme and a host; whitespace, including
    // the Unicode kinds, '#' and malformed UTF-8 are refused. Some literals are split before "b"
    // because a hex escape takes every hex digit that follows it, so \x85b would be read as one
    // escape.
    const Case cases[] = {
        {"https://a.example", true},      {"http://a.example:80/x", true}, {"https://", false},
        {"https:///a", false},            {"ftp://a.example", false},      {"HTTPS://a.example", false},
        {"https://a b", false},           {"https://a\tb", false},         {"https://a#b", false},
        {"https://a\xc2\x85" "b", false}, {"https://a\xc2\xa0" "b", false}, {"https://a\xe2\x80\xa8" "b", false},
        {"https://a\xe3\x80\x80" "b", false}, {"https://ação.example", true}, {"https://a\xc0\xa0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_login_url(c.url), c.ok) << c.url;
}

TEST(CommandLine, DefaultProjectFolder) {
    const fs::path build = "/src/tarnwick/src";
    // Builds a folder check with a fixed answer, so no real folder is needed.
    auto holds = [](bool yes) { return [yes](const fs::path&) { return yes; }; };
    // The build folder's parent wins when the check accepts it; otherwise the executable's folder
    // is used. With no executable path, or one without a parent folder such as "tarnwick", the
    // choice falls back to the build folder's parent.
    EXPECT_EQ(default_project_folder(build, fs::path("/opt/t/tarnwick"), holds(true)), "/src/tarnwick");
    EXPECT_EQ(default_project_folder(build, fs::path("/opt/t/tarnwick"), holds(false)), "/opt/t");
    EXPECT_EQ(default_project_folder(build, std::nullopt, holds(false)), "/src/tarnwick");
    EXPECT_EQ(default_project_folder(build, fs::path("tarnwick"), holds(false)), "/src/tarnwick");
}

// The outcome each fake update step is told to produce.
enum class Apply { Applied, Nothing, Failed, Refused };  // Refused: the work folder, at start
enum class Engine { Quit, Restart, Error };

// What one run did. `status` starts at -1, a value no case expects, until the run sets it.
struct Outcome {
    std::string err;
    bool engine_ran = false;
    int relaunches = 0;
    int applies = 0;
    int status = -1;
};

// Runs the entry code once with scripted outcomes. The hooks refer to the local `run`, which works
// because they are called only inside run_main_status.
Outcome run_grid(bool key, Apply at_start, bool exe, bool relaunch_ok, Engine engine, Apply at_restart) {
    Outcome run;
    EntryHooks h;
    h.build_folder = "/b/src";
    // Rejecting the build folder's parent makes the project folder /opt/t, which the engine hook
    // checks.
    h.project_holds_atlas = [](const fs::path&) { return false; };
    h.executable_path = [exe]() -> std::optional<fs::path> {
        if (exe) return fs::path("/opt/t/tarnwick");
        return std::nullopt;
    };
    h.update_key_usable = [key] { return key; };
    // Refused acts here, before any update is applied.
    h.remove_old_backup = [at_start](const fs::path&) -> std::expected<void, Error> {
        if (at_start == Apply::Refused) return make_error("link simbólico em .update");
        return {};
    };
    h.apply_prepared_update = [&run, at_start, at_restart](const fs::path&) -> std::expected<bool, Error> {
        // The same hook serves both attempts; whether the engine has already run tells start from
        // restart.
        const Apply a = run.engine_ran ? at_restart : at_start;
        ++run.applies;
        if (a == Apply::Failed) return make_error("disco cheio");
        return a == Apply::Applied;
    };
    h.relaunch_client = [&run, relaunch_ok](const fs::path& p,
                                            const std::vector<std::string>& args) -> std::expected<void, Error> {
        EXPECT_EQ(p, "/opt/t/tarnwick");
        // The new process must get the original arguments unchanged.
        EXPECT_EQ(args, (std::vector<std::string>{"--offline"}));
        ++run.relaunches;
        if (!relaunch_ok) return make_error("sem permissão");
        return {};
    };
    h.run_engine = [&run, engine](const fs::path& project, bool offline,
                                  const std::optional<std::string>&) -> std::expected<bool, Error> {
        // The expected folder goes through system_absolute_folder as well, so the test does not
        // depend on the form an absolute path takes on each platform.
        EXPECT_EQ(project, system_absolute_folder("/opt/t"));
        EXPECT_TRUE(offline);
        run.engine_ran = true;
        if (engine == Engine::Error) return make_error("janela: falhou");
        // True asks for a restart, false is a plain quit.
        return engine == Engine::Restart;
    };
    h.write_stderr = [&run](std::string_view line) { run.err += line; };
    const std::vector<std::string> args{"--offline"};
    run.status = run_main_status(args, h);
    return run;
}

TEST(Entry, StartAndRestartGrid) {
    const std::string failed = "atualização: falhou e foi revertida: disco cheio\n";
    struct Case {
        const char* name;
        bool key;
        Apply start;
        bool exe;
        bool relaunch_ok;
        Engine engine;
        Apply restart;
        // want:
        bool ran;
        int relaunches;
        int applies;
        int status;
        std::string err;
    };
    // Without a key no update is attempted and a restart merely exits. Otherwise `applies` is 1
    // after a quit and 2 after a restart, the first attempt being the one at start. An update
    // applied at start relaunches before the engine runs; a failed one is reported and the engine
    // starts anyway. Failed updates and relaunches leave the status at 0, and only an engine error
    // makes it 1.
    const Case cases[] = {
        {"no key, quit", false, Apply::Applied, true, true, Engine::Quit, Apply::Applied, true, 0, 0, 0, ""},
        {"no key, restart only exits", false, Apply::Applied, true, true, Engine::Restart, Apply::Applied, true, 0, 0, 0,
         ""},
        {"applied at start relaunches", true, Apply::Applied, true, true, Engine::Quit, Apply::Nothing, false, 1, 1, 0,
         ""},
        {"applied, relaunch fails", true, Apply::Applied, true, false, Engine::Quit, Apply::Nothing, false, 1, 1, 0,
         "atualização: aplicada, mas não foi possível reabrir: sem permissão\n"},
        {"failed at start goes on", true, Apply::Failed, true, true, Engine::Quit, Apply::Nothing, true, 0, 1, 0, failed},
        {"refused work folder at start applies nothing and goes on", true, Apply::Refused, true, true, Engine::Quit,
         Apply::Nothing, true, 0, 0, 0, "atualização: link simbólico em .update\n"},
        {"nothing, quit never applies again", true, Apply::Nothing, true, true, Engine::Quit, Apply::Applied, true, 0, 1,
         0, ""},
        {"restart applies and relaunches", true, Apply::Nothing, true, true, Engine::Restart, Apply::Applied, true, 1, 2,
         0, ""},
        {"restart with nothing still relaunches", true, Apply::Nothing, true, true, Engine::Restart, Apply::Nothing,
         true, 1, 2, 0, ""},
        {"restart, apply fails, still relaunches", true, Apply::Nothing, true, true, Engine::Restart, Apply::Failed,
         true, 1, 2, 0, failed},
        {"restart, relaunch fails", true, Apply::Nothing, true, false, Engine::Restart, Apply::Nothing, true, 1, 2, 0,
         "atualização: não foi possível reabrir o cliente: sem permissão\n"},
        {"engine error is fatal", true, Apply::Nothing, true, true, Engine::Error, Apply::Applied, true, 0, 1, 1,
         "Tarnwick: janela: falhou\n"},
        {"engine error without key", false, Apply::Nothing, true, true, Engine::Error, Apply::Applied, true, 0, 0, 1,
         "Tarnwick: janela: falhou\n"},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh Outcome, so counts do not add up across rows.
        Outcome r = run_grid(c.key, c.start, c.exe, c.relaunch_ok, c.engine, c.restart);
        EXPECT_EQ(r.engine_ran, c.ran) << c.name;
        EXPECT_EQ(r.relaunches, c.relaunches) << c.name;
        EXPECT_EQ(r.applies, c.applies) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// Without an executable path the default folder is the build-time parent and nothing is
// relaunched.
TEST(Entry, NoExecutablePath) {
    struct Case {
        const char* name;
        Apply start;
        Engine engine;
        bool ran;
        std::string err;
    };
    // An update applied at start still stops the engine from running, and the missing path is
    // reported. After a restart request the client exits without a message.
    const Case cases[] = {
        {"applied at start", Apply::Applied, Engine::Quit, false,
         "atualização: aplicada, mas não foi possível reabrir: caminho do executável desconhecido\n"},
        {"restart cannot relaunch", Apply::Nothing, Engine::Restart, true, ""},
    };
    for (const auto& c : cases) {
        EntryHooks h;
        bool ran = false;
        std::string err;
        int relaunches = 0;
        h.build_folder = "/b/src";
        h.project_holds_atlas = [](const fs::path&) { return false; };
        h.executable_path = [] { return std::optional<fs::path>(); };
        h.update_key_usable = [] { return true; };
        h.remove_old_backup = [](const fs::path&) -> std::expected<void, Error> { return {}; };
        h.apply_prepared_update = [&](const fs::path& p) -> std::expected<bool, Error> {
            // With no executable path the update, too, must target the build folder's parent.
            EXPECT_EQ(p, system_absolute_folder("/b"));
            return !ran && c.start == Apply::Applied;
        };
        h.relaunch_client = [&](const fs::path&, const std::vector<std::string>&) -> std::expected<void, Error> {
            ++relaunches;
            return {};
        };
        h.run_engine = [&](const fs::path& p, bool, const std::optional<std::string>&) -> std::expected<bool, Error> {
            EXPECT_EQ(p, system_absolute_folder("/b"));
            ran = true;
            return c.engine == Engine::Restart;
        };
        h.write_stderr = [&](std::string_view line) { err += line; };
        // Both cases end with status 0, even though nothing could be reopened.
        EXPECT_EQ(run_main_status({}, h), 0) << c.name;
        EXPECT_EQ(ran, c.ran) << c.name;
        EXPECT_EQ(relaunches, 0) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
}

TEST(Entry, UsageErrorIsFatalBeforeAnything) {
    EntryHooks h;
    bool touched = false;
    std::string err;
    // Serves as a tripwire: bad arguments must end the run before the executable path is asked
    // for.
    h.executable_path = [&] {
        touched = true;
        return std::optional<fs::path>();
    };
    h.write_stderr = [&](std::string_view line) { err += line; };
    EXPECT_EQ(run_main_status(std::vector<std::string>{"-x"}, h), 1);
    // The fatal line is the usage text with the program's name in front and a newline after it.
    EXPECT_EQ(err, "Tarnwick: Uso: client [pasta-do-projeto] [--offline] [--login-url URL]\n");
    EXPECT_FALSE(touched);
}

// The fatal line escapes control characters in what it quotes; a traceback keeps its lines.
TEST(Entry, FatalLineEscapesControlCharacters) {
    EntryHooks h;
    std::string err;
    h.executable_path = [] { return std::optional<fs::path>(); };
    h.build_folder = "/b/src";
    h.project_holds_atlas = [](const fs::path&) { return false; };
    // With no usable key the run goes straight to the engine, so the update hooks can stay unset.
    h.update_key_usable = [] { return false; };
    h.run_engine = [](const fs::path&, bool, const std::optional<std::string>&) -> std::expected<bool, Error> {
        // The explicit length of 44 is needed because the text holds a zero byte, where a plain C
        // string would end.
        return make_error(std::string("p\0q\r\x1b[2J: falhou\nstack traceback:\n\t[C]: in ?", 44));
    };
    h.write_stderr = [&](std::string_view line) { err += line; };
    EXPECT_EQ(run_main_status(std::vector<std::string>{}, h), 1);
    // The zero byte, carriage return and escape become \x00, \x0d and \x1b, while newlines and the
    // tab pass through to keep the traceback readable.
    EXPECT_EQ(err, "Tarnwick: p\\x00q\\x0d\\x1b[2J: falhou\nstack traceback:\n\t[C]: in ?\n");
}

}  // namespace
}  // namespace tarnwick
