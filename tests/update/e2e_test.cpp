#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>
#include <filesystem>
#include <string>

#include "engine/update/check.hpp"
#include "support/update_release.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string err;
};

// Runs argv in `cwd` with stderr captured to a file.
RunResult run(const fs::path& cwd, const std::vector<std::string>& argv) {
    const fs::path err = cwd / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::FILE* f = std::fopen(err.c_str(), "wb");
        ::dup2(::fileno(f), 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    RunResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err);
    fs::remove(err);
    return r;
}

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
        const char* v = std::getenv(e.name);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        ::setenv(e.name, e.value.c_str(), 1);
    }
    RunResult r = run(top, argv);
    for (std::size_t i = 0; i < std::size(env); ++i) {
        if (saved[i]) ::setenv(env[i].name, saved[i]->c_str(), 1);
        else ::unsetenv(env[i].name);
    }
    return r;
}

TEST(UpdateEndToEnd, AppliesAtStartAndRelaunchesWithTheSameArguments) {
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
         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$(dirname \"$0\")/../args\"\n", true},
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
    for (int i = 0; i < 500 && !fs::exists(args); ++i) ::usleep(10000);
    ::usleep(50000);
    EXPECT_EQ(read_file(args), project_name + std::string("\0", 1) + "--offline" + std::string("\0", 1));

    for (const auto& f : release.files) EXPECT_EQ(read_file(project / f.path), f.bytes) << f.path;
    struct stat st{};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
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
    fs::create_directory_symlink("../outside", project / ".update");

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
    SigningKey key{fs::path(TARNWICK_E2E_KEY_PEM)};
    TempDir top;
    const fs::path project = top.path() / "project";
    const fs::path exe = project / "tarnwick_update_e2e";
    const fs::path args = top.path() / "args";
    const std::string records_args =
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$(dirname \"$0\")/../args\"\n";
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
        for (int i = 0; i < 500 && !fs::exists(args); ++i) ::usleep(10000);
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

}  // namespace
