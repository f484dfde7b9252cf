#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/wait.h>
#endif
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>
#include <filesystem>
#include <string>

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/update/apply.hpp"
#include "engine/update/check.hpp"
#include "support/child_process.hpp"
#include "support/test_env.hpp"
#include "support/update_release.hpp"
#include "support/update_server.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

using RunResult = ChildResult;

RunResult run(const fs::path& cwd, const std::vector<std::string>& argv) { return run_program(argv, cwd); }

// The shell-script stand-ins below record their arguments; Windows runs no shell script, and
// ReplacesItsOwnRunningExecutable shows the same there with a real program.
#ifdef _WIN32
#define SKIP_SHELL_SCRIPTS() GTEST_SKIP() << "the new executable here is a shell script, which Windows cannot start"
#else
#define SKIP_SHELL_SCRIPTS() (void)0
#endif

// A run whose engine cannot open a window and whose update checks fail at once, with the
// settings in `top`.
RunResult run_windowless(const fs::path& top, const std::vector<std::string>& argv) {
    struct Env {
        const char* name;
        std::string value;
    };
    const Env env[] = {{"SDL_VIDEODRIVER", "none-such"},
                       {"TARNWICK_CONFIG_DIR", (top / "config").string()},
                       {"TARNWICK_UPDATE_URL", "http://127.0.0.1:9"}};
    std::vector<std::optional<std::string>> saved;
    for (const Env& e : env) {
        saved.push_back(process_environment()(e.name));
        set_env(e.name, e.value);
    }
    RunResult r = run(top, argv);
    for (std::size_t i = 0; i < std::size(env); ++i) {
        if (saved[i]) set_env(env[i].name, *saved[i]);
        else unset_env(env[i].name);
    }
    return r;
}

TEST(UpdateEndToEnd, AppliesAtStartAndRelaunchesWithTheSameArguments) {
    SKIP_SHELL_SCRIPTS();
    SigningKey key{fs::path(TARNWICK_E2E_KEY_PEM)};
    TempDir top;
    const std::string project_name = "p\xff";
    const fs::path project = top.path() / project_name;
    fs::create_directories(project);
    const fs::path exe = project / "tarnwick_update_e2e";
    fs::copy_file(TARNWICK_E2E_BINARY, exe);
    fs::permissions(exe, fs::perms::owner_all);

    Release release;
    release.version = "e2e";
    release.files = {
        {"tarnwick_update_e2e",
         "#!/bin/sh\nd=\"$(dirname \"$0\")/..\"\n"
         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args.part\" && mv \"$d/args.part\" \"$d/args\"\n", true},
        {"data/hello.txt", "hello"},
    };
    WorkPaths work(project);
    for (const auto& f : release.files) write_file(work.ready() / f.path, f.bytes);
    fs::permissions(work.ready() / "tarnwick_update_e2e", fs::perms::owner_all | fs::perms::group_read |
                                                              fs::perms::group_exec | fs::perms::others_read |
                                                              fs::perms::others_exec);
    const std::string m = release.manifest_bytes();
    write_file(work.ready_json(), "{\"manifest\":\"" + update::encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");

    RunResult r = run(top.path(), {exe.string(), project_name, "--offline"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const fs::path args = top.path() / "args";
    // The script renames its record into place once written.
    for (int i = 0; i < 6000 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(args), project_name + std::string("\0", 1) + "--offline" + std::string("\0", 1));

    for (const auto& f : release.files) EXPECT_EQ(read_file(project / f.path), f.bytes) << f.path;
#ifndef _WIN32
    struct stat st{};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
#endif
    for (const char* left : {"ready", "ready.json", "old", "staging", "manifest.json.new", "applying.json"})
        EXPECT_FALSE(fs::exists(work.root / left)) << left;
}

// A work folder that is a link out of the project folder: the start says so on one line,
// applies nothing and removes nothing there; the run goes on (here into a window that cannot
// open).
TEST(UpdateEndToEnd, WorkFolderLinkedOutIsLeftAlone) {
    SigningKey key{fs::path(TARNWICK_E2E_KEY_PEM)};
    TempDir top;
    const fs::path project = top.path() / "project";
    const fs::path outside = top.path() / "outside";
    fs::create_directories(project);
    const fs::path exe = project / "tarnwick_update_e2e";
    fs::copy_file(TARNWICK_E2E_BINARY, exe);
    fs::permissions(exe, fs::perms::owner_all);
    write_file(outside / "old/photos/a.txt", "a photo");
    Release release;
    release.version = "e2e";
    release.files = {{"data/hello.txt", "hello"}};
    write_file(outside / "ready/data/hello.txt", "hello");
    const std::string m = release.manifest_bytes();
    write_file(outside / "ready.json", "{\"manifest\":\"" + update::encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");
    if (!make_link("../outside", project / ".update")) GTEST_SKIP() << "this system made neither a symbolic link nor a junction";

    RunResult r = run_windowless(top.path(), {exe.string(), "project", "--offline"});

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("atualização: link simbólico em .update\n")) << r.err;
    EXPECT_EQ(read_file(outside / "old/photos/a.txt"), "a photo");
    EXPECT_EQ(read_file(outside / "ready/data/hello.txt"), "hello");
    EXPECT_TRUE(fs::exists(outside / "ready.json"));
    EXPECT_FALSE(fs::exists(project / "data"));
}

// v1 installs data/hello.txt and the player keeps a file beside it; v2 puts a file where the
// folder is; v3 needs the folder back. v2 is refused while the player's file is there (nothing
// lost, v2 stays prepared), applies once it is moved away, and v3 then applies over v2's file.
TEST(UpdateEndToEnd, FileAndFolderTradePlacesWithoutLosingThePlayersFiles) {
    SKIP_SHELL_SCRIPTS();
    SigningKey key{fs::path(TARNWICK_E2E_KEY_PEM)};
    TempDir top;
    const fs::path project = top.path() / "project";
    const fs::path exe = project / "tarnwick_update_e2e";
    const fs::path args = top.path() / "args";
    const std::string records_args =
        "#!/bin/sh\nd=\"$(dirname \"$0\")/..\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args.part\" && mv \"$d/args.part\" \"$d/args\"\n";
    WorkPaths work(project);
    // The real client at `exe`, and `release` prepared (its files staged, ready.json signed).
    auto prepare = [&](const Release& release) {
        fs::remove(exe);
        fs::copy_file(TARNWICK_E2E_BINARY, exe);
        fs::permissions(exe, fs::perms::owner_all);
        for (const auto& f : release.files) write_file(work.ready() / f.path, f.bytes);
        fs::permissions(work.ready() / "tarnwick_update_e2e", fs::perms::owner_all);
        const std::string m = release.manifest_bytes();
        write_file(work.ready_json(),
                   "{\"manifest\":\"" + update::encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");
    };
    // Runs the client expecting an apply and its relaunch.
    auto applies = [&](const char* step) {
        fs::remove(args);
        RunResult r = run_windowless(top.path(), {exe.string(), "project", "--offline"});
        EXPECT_EQ(r.status, 0) << step;
        EXPECT_EQ(r.err, "") << step;
        for (int i = 0; i < 6000 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(fs::exists(args)) << step;
    };

    Release v1;
    v1.version = "v1";
    v1.files = {{"data/hello.txt", "hello"}};
    for (const auto& f : v1.files) write_file(project / f.path, f.bytes);
    const std::string m1 = v1.manifest_bytes();
    write_file(project / "manifest.json", m1);
    write_file(project / "manifest.sig", key.sign(m1));
    write_file(project / "data/mysave.txt", "my save");

    Release v2;
    v2.version = "v2";
    v2.files = {{"tarnwick_update_e2e", records_args + "# v2\n", true}, {"data", "a file now"}};
    prepare(v2);
    RunResult r = run_windowless(top.path(), {exe.string(), "project", "--offline"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with(
        "atualização: falhou e foi revertida: pasta com arquivos fora da versão instalada: data/mysave.txt\n"))
        << r.err;
    EXPECT_EQ(read_file(project / "data/mysave.txt"), "my save");
    EXPECT_EQ(read_file(project / "data/hello.txt"), "hello");
    EXPECT_TRUE(fs::exists(work.ready_json()));
    EXPECT_FALSE(fs::exists(work.old()));

    fs::rename(project / "data/mysave.txt", top.path() / "mysave.txt");
    applies("v2");
    EXPECT_EQ(read_file(project / "data"), "a file now");

    Release v3;
    v3.version = "v3";
    v3.files = {{"tarnwick_update_e2e", records_args + "# v3\n", true}, {"data/hello.txt", "hello again"}};
    prepare(v3);
    applies("v3");
    EXPECT_EQ(read_file(project / "data/hello.txt"), "hello again");
    EXPECT_EQ(update::load_installed_manifest(project, key.public_key()).version, "v3");
    for (const char* left : {"ready", "ready.json", "old", "applying.json"})
        EXPECT_FALSE(fs::exists(work.root / left)) << left;
}

// The client's two releases: v1 installed with the client as its executable, v2 with the
// same program and bytes appended (it runs alike, and its runs name it apart by its size).
// Made once: hashing the client takes a while.
struct SelfReleases {
    std::string exe_name = std::string("tarnwick") + TARNWICK_EXE_SUFFIX;
    std::string old_bytes = read_file(executable_path()->parent_path() / TARNWICK_SELF_UPDATE_CLIENT);
    std::string new_bytes = old_bytes + "release v2";
    Release v1, v2;
    std::string m1, m2;
    SelfReleases() {
        v1.version = "v1";
        v1.files = {{exe_name, old_bytes, true}, {"data/hello.txt", "hello"}};
        v2.version = "v2";
        v2.files = {{exe_name, new_bytes, true}, {"data/hello.txt", "hello again"}, {"data/new.txt", "new"}};
        m1 = v1.manifest_bytes();
        m2 = v2.manifest_bytes();
    }
};
const SelfReleases& self_releases() {
    static const SelfReleases r;
    return r;
}

// The client as the project's own executable, v1 installed.
struct SelfUpdate {
    SelfUpdate() {
        for (const auto& f : v1.files) write_file(project / f.path, f.bytes);
        fs::permissions(exe, fs::perms::owner_all);
        write_file(project / "manifest.json", r.m1);
        write_file(project / "manifest.sig", key.sign(r.m1));
    }
    // Stages v2 as a finished check leaves it.
    void prepare() const {
        WorkPaths work(project);
        for (const auto& f : v2.files) write_file(work.ready() / f.path, f.bytes);
        fs::permissions(work.ready() / exe_name, fs::perms::owner_all);
        const std::string m = v2.platform == r.v2.platform ? r.m2 : v2.manifest_bytes();
        write_file(work.ready_json(), "{\"manifest\":\"" + update::encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");
    }
    // Each run so far: the size of the executable it was, and what it recorded.
    std::vector<std::pair<std::string, std::string>> runs() const {
        std::vector<std::pair<std::string, std::string>> out;
        if (!fs::exists(top.path() / "runs")) return out;
        for (const auto& e : fs::directory_iterator(top.path() / "runs"))
            out.emplace_back(path_to_utf8(e.path().stem()), read_file(e.path()));
        return out;
    }
    // Waits until the `started` runs the test made, and every run they relaunched, have ended,
    // `killed` of them aside.
    bool settled(std::size_t started, std::size_t killed) const {
        for (int i = 0; i < 12000; ++i) {
            std::size_t relaunched = 0, ended = 0;
            const auto all = runs();
            for (const auto& [name, text] : all) {
                relaunched += text.find("relaunch\n") != std::string::npos;
                ended += text.ends_with("end\n");
            }
            if (all.size() == started + relaunched && ended + killed == all.size()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string installed_version() const { return update::load_installed_manifest(project, key.public_key()).version; }

    const SelfReleases& r = self_releases();
    SigningKey key{fs::path(TARNWICK_E2E_KEY_PEM)};
    TempDir top;
    const fs::path project = top.path() / path_from_utf8("Jogos Ção");
    const std::string& exe_name = r.exe_name;
    const fs::path exe = project / exe_name;
    const std::string& old_bytes = r.old_bytes;
    const std::string& new_bytes = r.new_bytes;
    const Release& v1 = r.v1;
    Release v2 = r.v2;
};

// The running executable is part of the release: the restart the script asks for once the
// check has staged the update moves it aside into ".update/old", places the new one, and
// starts that with the same arguments; a later start removes the backup.
TEST(UpdateEndToEnd, ReplacesItsOwnRunningExecutable) {
    SelfUpdate u;
    UpdateServer server;
    const std::string& m2 = u.r.m2;
    server.publish(update::build::kPlatform, m2, u.key.sign(m2), u.v2.objects());
    set_env("TARNWICK_UPDATE_URL", server.base());
    const std::vector<std::string> args = {path_to_utf8(u.exe), path_to_utf8(u.project.filename()), "--offline"};
    RunResult r = run(u.top.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(u.settled(1, 0)) << "the new executable did not run to its end";
    unset_env("TARNWICK_UPDATE_URL");

    const std::string recorded = path_to_utf8(u.project.filename()) + "\n--offline\n";
    std::map<std::string, std::string> by_size;
    for (const auto& [name, text] : u.runs()) by_size[name.substr(0, name.find('.'))] += text;
    EXPECT_EQ(by_size, (std::map<std::string, std::string>{{std::to_string(u.old_bytes.size()), recorded + "relaunch\nend\n"},
                                                           {std::to_string(u.new_bytes.size()), recorded + "end\n"}}));
    EXPECT_EQ(read_file(u.exe), u.new_bytes);
    EXPECT_EQ(read_file(u.project / "data/hello.txt"), "hello again");
    EXPECT_EQ(read_file(u.project / "data/new.txt"), "new");
    EXPECT_EQ(u.installed_version(), "v2");

    // The next start, with the old executable surely ended, leaves no backup.
    r = run(u.top.path(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    WorkPaths work(u.project);
    for (const fs::path& left : {work.old(), work.ready(), work.ready_json(), work.staging(), work.journal()})
        EXPECT_FALSE(fs::exists(left)) << path_to_utf8(left);
}

// Killed at every file operation while it replaces itself, the client leaves the project
// with the whole old release or the whole new one once a client starts again: the one in the
// project when a kill left one there, else one from elsewhere.
TEST(UpdateEndToEnd, KilledWhileReplacingItselfLeavesOldOrNew) {
    for (long n = sweep_start(kClientSweepStride);; n += kClientSweepStride) {
        SelfUpdate u;
        u.prepare();
        set_env("TARNWICK_KILL_AT", std::to_string(n));
        RunResult killed = run(u.top.path(), {path_to_utf8(u.exe), path_to_utf8(u.project.filename()), "--offline"});
        unset_env("TARNWICK_KILL_AT");
        const bool finished = killed.status >= 0 && killed.status != 137;  // a kill: a signal, or 137 on Windows
        // The next start, by the project's executable when there is one.
        const fs::path next = fs::exists(u.exe) ? u.exe : u.top.path() / "elsewhere" / u.exe_name;
        if (!fs::exists(next)) {
            write_file(next, u.old_bytes);
            fs::permissions(next, fs::perms::owner_all);
        }
        RunResult again = run(u.top.path(), {path_to_utf8(next), path_to_utf8(u.project.filename()), "--offline"});
        EXPECT_EQ(again.status, 0) << "kill at " << n << ": " << again.err;
        // A client relaunched after applying runs on its own: it must end before its folder goes.
        EXPECT_TRUE(u.settled(2, finished ? 0 : 1)) << "kill at " << n;
        const Release& want = u.installed_version() == "v1" ? u.v1 : u.v2;
        EXPECT_EQ(u.installed_version(), want.version) << "kill at " << n;
        for (const auto& f : want.files) EXPECT_EQ(read_file(u.project / f.path), f.bytes) << "kill at " << n << ": " << f.path;
        if (&want == &u.v1) EXPECT_FALSE(fs::exists(u.project / "data/new.txt")) << "kill at " << n;
        WorkPaths work(u.project);
        for (const fs::path& left : {work.ready_json(), work.journal(), work.manifest_new(), work.signature_new()})
            EXPECT_FALSE(fs::exists(left)) << "kill at " << n << ": " << path_to_utf8(left);
        if (finished) break;
        ASSERT_LT(n, 1000);
    }
}

// Waits until the clients that the test's own runs started have ended. On Windows the
// standard error file of the run goes once the last of them has closed it; on Linux the test
// is made the reaper of its runs' orphans, so it can wait for them.
void wait_for_relaunched(const fs::path& top) {
#ifdef _WIN32
    for (int i = 0; i < 6000 && fs::exists(top / "stderr.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
#else
    (void)top;
#ifdef __linux__
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
#endif
#endif
}

// A project folder written any of the ways its system takes reads the same files: its data
// loads (a broken file there is named by its whole path, in one separator), and a prepared
// update applies into it.
TEST(UpdateEndToEnd, ProjectFolderFormsReadTheSameFiles) {
#ifdef __linux__
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
#endif
    SigningKey key{fs::path(TARNWICK_E2E_KEY_PEM)};
    TempDir top;
    const fs::path project = top.path() / path_from_utf8("Projeto Ção");
    const fs::path exe = top.path() / ("tarnwick_update_e2e" TARNWICK_EXE_SUFFIX);
    fs::copy_file(TARNWICK_E2E_BINARY, exe);
    const fs::path source = TARNWICK_SOURCE_DIR;
    for (const char* f : {"src/design/assets/atlas.png", "src/design/assets/atlas.json", "src/maps/thornmere.json",
                          "assets/fonts/VT323-Regular.ttf"}) {
        write_file(join_utf8(project, f), read_file(join_utf8(source, f)));
    }
    write_file(join_utf8(project, "src/data/entities.json"), "{");
    const std::string full = path_to_utf8(project);
    struct Form {
        const char* name;
        std::string given, shown;
    };
#ifdef _WIN32
    std::string slashes = full;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    const Form forms[] = {
        {"absolute", full, full},
        {"long-path prefix", "\\\\?\\" + full, "\\\\?\\" + full},
        {"trailing space", full + " ", full},
        {"trailing dot", full + ".", full},
        {"forward slashes", slashes, full},
        {"drive-relative", full.substr(0, 2) + "Projeto Ção", full},
        {"relative", "Projeto Ção", full},
    };
#else
    const Form forms[] = {{"absolute", full, full}, {"relative", "Projeto Ção", full}};
#endif
    WorkPaths work(project);
    for (const Form& f : forms) {
        RunResult broken = run_windowless(top.path(), {path_to_utf8(exe), f.given, "--offline"});
        const std::string line =
            "Tarnwick: " + path_to_utf8(join_utf8(path_from_utf8(f.shown), "src/data/entities.json")) + ": ";
        EXPECT_EQ(broken.status, 1) << f.name;
        const std::size_t at = broken.err.find(line);
        EXPECT_NE(at, std::string::npos) << f.name << ": " << broken.err;
#ifdef _WIN32
        if (at != std::string::npos) {
            const std::string shown = broken.err.substr(at, broken.err.find('\n', at) - at);
            EXPECT_EQ(shown.find('/'), std::string::npos) << f.name << ": " << shown;
        }
#endif

        Release release;
        release.version = "e2e";
        release.files = {{"data/hello.txt", std::string("hello, ") + f.name}};
        write_file(join_utf8(work.ready(), "data/hello.txt"), release.files[0].bytes);
        const std::string m = release.manifest_bytes();
        write_file(work.ready_json(),
                   "{\"manifest\":\"" + update::encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");
        RunResult applied = run_windowless(top.path(), {path_to_utf8(exe), f.given, "--offline"});
        EXPECT_EQ(applied.status, 0) << f.name;
        EXPECT_EQ(applied.err, "") << f.name;
        EXPECT_EQ(read_file(join_utf8(project, "data/hello.txt")), release.files[0].bytes) << f.name;
        EXPECT_FALSE(fs::exists(work.ready_json())) << f.name;
        // The relaunched client ends on the broken file, and must have before the next form
        // stages its update: a late start would clean the work folder under it.
        wait_for_relaunched(top.path());
    }
}

// A release for the other system is refused, by the check and by an apply, and nothing moves.
TEST(UpdateEndToEnd, ReleaseOfTheOtherPlatformIsRefused) {
    SelfUpdate u;
    u.v2.platform = kOtherPlatform;
    u.prepare();
    RunResult r = run(u.top.path(), {path_to_utf8(u.exe), path_to_utf8(u.project.filename()), "--offline"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "atualização: falhou e foi revertida: plataforma diferente\n");
    EXPECT_EQ(read_file(u.exe), u.old_bytes);
    EXPECT_EQ(u.installed_version(), "v1");
    EXPECT_FALSE(fs::exists(WorkPaths(u.project).ready_json()));
}

}  // namespace
