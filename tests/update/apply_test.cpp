#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "engine/update/apply.hpp"
#include "engine/update/check.hpp"
#include "engine/update/fs_ops.hpp"
#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "support/child_process.hpp"
#include "support/fault_fs.hpp"
#include "support/test_env.hpp"
#include "support/update_release.hpp"
#include "json.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::update;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

// Paths (outside ".update"), types, modes and bytes of a tree.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& root) {
    Snapshot out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (*rel.begin() == ".update") {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status st = it->symlink_status();
        std::string desc = std::to_string(static_cast<int>(st.type())) + "/" +
                           std::to_string(static_cast<int>(st.permissions()));
        if (fs::is_regular_file(st)) desc += ":" + read_file(it->path());
        out[rel.string()] = desc;
    }
    return out;
}

std::vector<std::string> work_leftovers(const fs::path& project) {
    WorkPaths work(project);
    std::vector<std::string> out;
    for (const fs::path& p : {work.ready(), work.ready_json(), work.manifest_new(), work.signature_new(),
                              work.journal(), work.staging()})
        if (fs::exists(fs::symlink_status(p))) out.push_back(p.filename().string());
    return out;
}

// The prepared update's staged files: the ready folder's and the ".new" installed-release files.
Snapshot staged_files(const fs::path& project) {
    WorkPaths work(project);
    Snapshot out = fs::exists(work.ready()) ? snapshot(work.ready()) : Snapshot{};
    for (const fs::path& p : {work.manifest_new(), work.signature_new()})
        if (fs::exists(p)) out[p.filename().string()] = read_file(p);
    return out;
}

// One apply of `project` (relative to `cwd` when it is relative) in a process of its own that
// is killed at its n-th file operation; true when it ran to its end instead. On Windows the
// process is a copy of this program running ApplyChild.AppliesWithAKill.
bool apply_killed_at(const fs::path& cwd, const fs::path& project, long n, const SigningKey& key) {
#ifdef _WIN32
    set_env("TARNWICK_APPLY_CHILD", path_to_utf8(project) + "\n" + std::to_string(n) + "\n" + key.public_base64());
    const ChildResult r = run_program(
        {path_to_utf8(*executable_path()), "--gtest_filter=ApplyChild.AppliesWithAKill"}, cwd);
    unset_env("TARNWICK_APPLY_CHILD");
    return r.status != 137;
#else
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(2);
        install_faults(FaultMode::Kill, n);
        auto r = apply_prepared_update(project, key.public_key());
        ::_exit(r && *r ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return true;
    return WIFEXITED(status);
#endif
}

#ifdef _WIN32
// The process apply_killed_at starts; without its variable no case of its own.
TEST(ApplyChild, AppliesWithAKill) {
    const auto job = process_environment()("TARNWICK_APPLY_CHILD");
    if (!job || job->empty()) GTEST_SKIP() << "only run as the process a kill sweep starts";
    const std::size_t a = job->find('\n'), b = job->find('\n', a + 1);
    auto key = decode_update_key(job->substr(b + 1));
    if (!key) exit_process(3);
    install_faults(FaultMode::Kill, std::stol(job->substr(a + 1, b - a - 1)));
    auto r = apply_prepared_update(path_from_utf8(job->substr(0, a)), *key);
    exit_process(r && *r ? 0 : 1);
}
#endif

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_release.version = "v1";
        old_release.files = {{"a.txt", "old a"}, {"bin/run", "old run", true}, {"same.txt", "same"}};
        new_release.version = "v2";
        new_release.files = {{"a.txt", "new a"}, {"bin/run", "new run", true}, {"same.txt", "same"},
                             {"data/c.txt", "new c"}};
    }

    // An installed old release with its manifest files, and a prepared new one.
    void prepare(const fs::path& project, bool with_manifest = true) {
        for (const auto& f : old_release.files) write_file(project / f.path, f.bytes);
        write_file(project / "folder-target/keep", "x");
        if (with_manifest) {
            const std::string m = old_release.manifest_bytes();
            write_file(project / "manifest.json", m);
            write_file(project / "manifest.sig", key.sign(m));
        }
        WorkPaths work(project);
        for (const auto& f : new_release.files) {
            if (f.path == "same.txt") continue;  // current in the project: not staged
            write_file(work.ready() / f.path, f.bytes);
        }
        const std::string m = new_release.manifest_bytes();
        write_file(work.ready_json(),
                   "{\"manifest\":\"" + encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");
    }

    Snapshot expected_new(const fs::path& project, const Snapshot& before) {
        TempDir scratch;
        Snapshot want = before;
        for (const auto& f : new_release.files) {
            write_file(scratch.path() / f.path, f.bytes);
        }
        for (auto& [path, desc] : snapshot(scratch.path())) {
            want[path] = desc;
        }
        (void)project;
        return want;
    }

    SigningKey key;
    Release old_release, new_release;
};

TEST_F(ApplyTest, PlacesTheReleaseAndItsManifestLast) {
    TempDir project;
    prepare(project.path());
    auto applied = apply_prepared_update(project.path(), key.public_key());
    ASSERT_TRUE(applied) << applied.error().text;
    EXPECT_TRUE(*applied);
    EXPECT_EQ(read_file(project.path() / "a.txt"), "new a");
    EXPECT_EQ(read_file(project.path() / "data/c.txt"), "new c");
    EXPECT_EQ(read_file(project.path() / "manifest.json"), new_release.manifest_bytes());
    EXPECT_EQ(load_installed_manifest(project.path(), key.public_key()).version, "v2");
    EXPECT_TRUE(work_leftovers(project.path()).empty());
    EXPECT_FALSE(fs::exists(WorkPaths(project.path()).old()));
}

// Windows removes no read-only item and renames nothing over one (Wine only the first): a
// read-only release file and installed-release files are replaced, read-only ".new" files left
// by an older client are written over, and the read-only backups it left are removed at start
// and do not stop the next apply. With the real attribute, and with the seam's rules for the
// rename Wine allows.
TEST_F(ApplyTest, ReadOnlyFilesAreReplacedAndTheirBackupsRemoved) {
    for (const bool seam : {false, true}) {
        TempDir project;
        prepare(project.path());
        const WorkPaths work(project.path());
        const fs::path old = work.old();
        write_file(old / "left/over.txt", "an older client's backup");
        write_file(old / "a.txt", "an older client's backup");
        write_file(work.manifest_new(), "an older client's manifest");
        write_file(work.signature_new(), "an older client's signature");
        const std::vector<fs::path> read_only = {project.path() / "a.txt", project.path() / "manifest.json",
                                                 project.path() / "manifest.sig", old / "left/over.txt",
                                                 old / "a.txt", work.manifest_new(), work.signature_new()};
        if (seam) install_read_only_rules(read_only);
        else
            for (const fs::path& p : read_only)
                fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::remove);
        auto applied = apply_prepared_update(project.path(), key.public_key());
        ASSERT_TRUE(applied) << (seam ? "seam: " : "attribute: ") << applied.error().text;
        EXPECT_TRUE(*applied);
        EXPECT_EQ(read_file(project.path() / "a.txt"), "new a") << seam;
        EXPECT_EQ(load_installed_manifest(project.path(), key.public_key()).version, "v2") << seam;
        EXPECT_FALSE(fs::exists(old)) << seam;

        // A start after an older client's apply: its read-only backup goes.
        write_file(old / "a.txt", "an older client's backup");
        if (seam) install_read_only_rules({old / "a.txt"});
        else fs::permissions(old / "a.txt", fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_TRUE(remove_old_backup(project.path())) << seam;
        EXPECT_FALSE(fs::exists(old)) << seam;
        remove_faults();
    }
}

// The rename below the test's own: the system's, or the read-only rules'.
int (*g_rename_below)(const fs::path&, const fs::path&) = nullptr;
// Placing the installed release's signature, the last move, fails.
int rename_failing_the_signature(const fs::path& from, const fs::path& to) {
    if (from.filename() == "manifest.sig.new" && to.filename() == "manifest.sig") {
        set_last_file_error(access_denied_error());
        return -1;
    }
    return g_rename_below(from, to);
}

// A roll-back puts the installed files back as they were, read-only ones still read-only
// (which the real attribute shows on Windows only).
TEST_F(ApplyTest, ARolledBackApplyLeavesReadOnlyFilesReadOnly) {
    for (const bool seam : {false, true}) {
        SCOPED_TRACE(seam ? "seam" : "attribute");
        TempDir project;
        prepare(project.path());
        const std::vector<fs::path> read_only = {project.path() / "a.txt", project.path() / "manifest.json",
                                                 project.path() / "manifest.sig"};
        if (seam) install_read_only_rules(read_only);
        else
            for (const fs::path& p : read_only) fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::remove);
        g_rename_below = fs_ops().rename;
        fs_ops().rename = rename_failing_the_signature;
        auto applied = apply_prepared_update(project.path(), key.public_key());
        for (const fs::path& p : read_only) {
            if (seam) {
                EXPECT_TRUE(marked_read_only(p)) << p;
            } else {
                EXPECT_EQ(fs::status(p).permissions() & fs::perms::owner_write, fs::perms::none) << p;
                fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
            }
        }
        remove_faults();
        ASSERT_FALSE(applied);
        EXPECT_EQ(read_file(project.path() / "a.txt"), "old a");
        EXPECT_EQ(load_installed_manifest(project.path(), key.public_key()).version, "v1");
    }
}

TEST_F(ApplyTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::string error;  // empty: applied false
        bool cleaned;
    };
    const Case cases[] = {
        {"no ready.json", [](const fs::path& p) { fs::remove(WorkPaths(p).ready_json()); }, "", false},
        {"another key",
         [this](const fs::path& p) {
             SigningKey other;
             const std::string m = new_release.manifest_bytes();
             write_file(WorkPaths(p).ready_json(),
                        "{\"manifest\":\"" + encode_base64(m) + "\",\"sig\":\"" + other.sign(m) + "\"}");
         },
         "atualização preparada inválida", true},
        {"release of the other platform",
         [this](const fs::path& p) {
             Release other = new_release;
             other.platform = kOtherPlatform;
             const std::string m = other.manifest_bytes();
             write_file(WorkPaths(p).ready_json(),
                        "{\"manifest\":\"" + encode_base64(m) + "\",\"sig\":\"" + key.sign(m) + "\"}");
         },
         "plataforma diferente", true},
        {"same version",
         [this](const fs::path& p) {
             const std::string m = new_release.manifest_bytes();
             write_file(p / "manifest.json", m);
             write_file(p / "manifest.sig", key.sign(m));
         },
         "", true},
        {"local file edited", [](const fs::path& p) { write_file(p / "same.txt", "edited"); },
         "arquivo local divergente: same.txt", true},
        {"staged file altered", [](const fs::path& p) { write_file(WorkPaths(p).ready() / "a.txt", "evil"); },
         "arquivo preparado corrompido: a.txt", true},
    };
    for (const Case& c : cases) {
        TempDir project;
        prepare(project.path());
        c.arrange(project.path());
        const Snapshot before = snapshot(project.path());
        auto result = apply_prepared_update(project.path(), key.public_key());
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.name << ": " << result.error().text;
            EXPECT_FALSE(*result) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().text, c.error) << c.name;
        }
        EXPECT_EQ(snapshot(project.path()), before) << c.name;
        if (c.cleaned) EXPECT_TRUE(work_leftovers(project.path()).empty()) << c.name;
    }
}

TEST_F(ApplyTest, AllCurrentWithoutManifestAppliesNothing) {
    TempDir project;
    new_release.files = {{"same.txt", "same"}};
    prepare(project.path(), false);
    const Snapshot before = snapshot(project.path());
    auto applied = apply_prepared_update(project.path(), key.public_key());
    ASSERT_TRUE(applied);
    EXPECT_TRUE(*applied);
    EXPECT_EQ(snapshot(project.path()), before);
    EXPECT_FALSE(fs::exists(project.path() / "manifest.json"));
}

TEST_F(ApplyTest, FolderInTheWayIsBackedUpAndRestored) {
    TempDir project;
    old_release.files.push_back({"folder-target/keep", "x"});
    new_release.files.push_back({"folder-target", "now a file"});
    new_release.files.push_back({"zz/last", "z"});
    prepare(project.path());
    // The last move fails.
    fs_ops().rename = [](const fs::path& from, const fs::path& to) {
        if (to.filename() == "last" && to.parent_path().filename() == "zz") {
            set_last_file_error(EIO);
            return -1;
        }
        return system_file_ops().rename(from, to);
    };
    const Snapshot before = snapshot(project.path());
    auto result = apply_prepared_update(project.path(), key.public_key());
    reset_fs_ops();
    ASSERT_FALSE(result);
    EXPECT_EQ(snapshot(project.path()), before);
    EXPECT_TRUE(work_leftovers(project.path()).empty());
}

// A look at the backup folder's items fails as the system refusing it.
int info_refused_in_the_backup(const fs::path& path, FileInfo* out) {
    if (path.parent_path().filename() == "old") {
        set_last_file_error(access_denied_error());
        return -1;
    }
    return system_file_ops().info(path, out);
}

// Two moves that name one file (as "Manifest.json" and "manifest.json" do on Windows): the
// second is refused before it backs up over the first backup. A backup place that cannot be
// looked at is the system's error, with the path, and the file stays where it is.
TEST(MoveStagedFiles, BacksUpNoItemOverAnother) {
    struct Case {
        const char* name;
        std::vector<std::string> staged;  // the moves to "a.txt", in order
        bool refuse_info;
        std::string error;
        const char* backup;   // what the backup holds after; nullptr: nothing
        const char* in_place;  // what "a.txt" holds after
    };
    const Case cases[] = {
        {"the same name twice", {"1", "2"}, false, "caminho repetido: a.txt", "original", "staged 1"},
        {"a backup place the system refuses to show", {"1"}, true,
         "a.txt: " + system_error_text(access_denied_error()), nullptr, "original"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir project, staged;
        write_file(project.path() / "a.txt", "original");
        std::vector<PendingMove> moves;
        for (const std::string& name : c.staged) {
            write_file(staged.path() / name, "staged " + name);
            moves.push_back({"a.txt", staged.path() / name, false});
        }
        const fs::path old = project.path() / ".update" / "old";
        if (c.refuse_info) fs_ops().info = info_refused_in_the_backup;
        std::vector<MoveRecord> records;
        auto moved = move_staged_files(moves, project.path(), old, records);
        reset_fs_ops();
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().text, c.error);
        if (c.backup) EXPECT_EQ(read_file(old / "a.txt"), c.backup);
        else EXPECT_FALSE(fs::exists(old / "a.txt"));
        EXPECT_EQ(read_file(project.path() / "a.txt"), std::string(c.in_place));
        EXPECT_EQ(read_file(staged.path() / c.staged.back()), "staged " + c.staged.back());
    }
}

// A release that needs a file where a folder is, or a folder where a file is: the installed
// release's own files make way into the backup; anything else there refuses the update before
// anything moves, and the update stays prepared.
TEST_F(ApplyTest, FileAndFolderTradingPlaces) {
    struct Case {
        const char* name;
        std::vector<ReleaseFile> installed, project, release;
        std::string error;  // empty: applied
    };
    const Case cases[] = {
        {"folder of release files", {{"d/x.txt", "x"}, {"d/sub/y.txt", "y"}}, {}, {{"d", "now a file"}}, ""},
        {"folder with a file of the player's", {{"d/x.txt", "x"}}, {{"d/sub/mine.txt", "mine"}}, {{"d", "now a file"}},
         "pasta com arquivos fora da versão instalada: d/sub/mine.txt"},
        // The player's names need not be ASCII: each is looked up under its own name.
        {"player's file in a folder named outside ASCII", {{"d/x.txt", "x"}}, {{"d/Pasta Ção/meu.txt", "mine"}},
         {{"d", "now a file"}}, "pasta com arquivos fora da versão instalada: d/Pasta Ção/meu.txt"},
        {"release file where a folder is needed", {{"f", "a file"}}, {}, {{"f/x.txt", "x"}, {"f/g/y.txt", "y"}}, ""},
        {"player's file where a folder is needed", {}, {{"f", "mine"}}, {{"f/x.txt", "x"}},
         "arquivo fora da versão instalada no lugar de uma pasta: f"},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const auto& f : c.installed) old_release.files.push_back(f);
        for (const auto& f : c.release) new_release.files.push_back(f);
        TempDir project;
        prepare(project.path());
        for (const auto& f : c.project) write_file(project.path() / path_from_utf8(f.path), f.bytes);
        const Snapshot before = snapshot(project.path());
        auto result = apply_prepared_update(project.path(), key.public_key());
        if (c.error.empty()) {
            ASSERT_TRUE(result && *result) << c.name << ": " << (result ? "not applied" : result.error().text);
            for (const auto& f : c.release) EXPECT_EQ(read_file(project.path() / f.path), f.bytes) << c.name;
            EXPECT_FALSE(fs::exists(WorkPaths(project.path()).old())) << c.name;
            EXPECT_TRUE(work_leftovers(project.path()).empty()) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().text, c.error) << c.name;
            EXPECT_EQ(snapshot(project.path()), before) << c.name;
            EXPECT_TRUE(fs::exists(WorkPaths(project.path()).ready_json())) << c.name;
        }
    }
}

TEST_F(ApplyTest, FaultSweepLeavesOldOrNewTree) {
    long total = 0;
    {
        TempDir project;
        prepare(project.path());
        install_faults(FaultMode::Count);
        auto applied = apply_prepared_update(project.path(), key.public_key());
        total = fault_calls();
        remove_faults();
        ASSERT_TRUE(applied && *applied);
    }
    ASSERT_GT(total, 10);
    for (long n = sweep_start(kSweepStride); n <= total; n += kSweepStride) {
        TempDir project;
        prepare(project.path());
        const Snapshot before = snapshot(project.path());
        const Snapshot after = expected_new(project.path(), before);
        install_faults(FaultMode::Fail, n, EIO);
        auto result = apply_prepared_update(project.path(), key.public_key());
        remove_faults();
        Snapshot now = snapshot(project.path());
        if (result && *result) {
            Snapshot want = after;
            want["manifest.json"] = now["manifest.json"];
            want["manifest.sig"] = now["manifest.sig"];
            EXPECT_EQ(now, want) << "call " << n;
            EXPECT_EQ(load_installed_manifest(project.path(), key.public_key()).version, "v2") << "call " << n;
        } else {
            EXPECT_EQ(now, before) << "call " << n << ": " << (result ? "not applied" : result.error().text);
        }
        if (!work_leftovers(project.path()).empty()) {
            // A clean-up call failed, or nothing was applied: the next start settles it, to
            // exactly the old or exactly the new tree.
            remove_old_backup(project.path());
            auto next = apply_prepared_update(project.path(), key.public_key());
            EXPECT_TRUE(next) << "call " << n << ": " << next.error().text;
            Snapshot settled = snapshot(project.path());
            if (load_installed_manifest(project.path(), key.public_key()).version == "v1") {
                EXPECT_EQ(settled, before) << "call " << n;
            } else {
                Snapshot want = after;
                want["manifest.json"] = settled["manifest.json"];
                want["manifest.sig"] = settled["manifest.sig"];
                EXPECT_EQ(settled, want) << "call " << n;
            }
            // Only an orphaned ready folder may stay, when removing it was the call that failed.
            for (const std::string& left : work_leftovers(project.path()))
                EXPECT_EQ(left, "ready") << "call " << n;
        }
    }
}

TEST_F(ApplyTest, KillSweepNextStartRecovers) {
    // The plain release, then one that also turns a file of the installed release into a folder.
    for (bool trade : {false, true}) {
        SetUp();
        if (trade) {
            old_release.files.push_back({"f", "a file"});
            new_release.files.push_back({"f/g/x.txt", "x"});
        }
        for (long n = sweep_start(kSweepStride);; n += kSweepStride) {
            TempDir project;
            prepare(project.path());
            const Snapshot before = snapshot(project.path());
            Snapshot prepared = staged_files(project.path());
            const std::string m = new_release.manifest_bytes();
            prepared["manifest.json.new"] = m;
            prepared["manifest.sig.new"] = key.sign(m);
            const bool finished = apply_killed_at(project.path(), project.path(), n, key);
            // The next start. Undoing a kill that left a journal takes every placed file back to
            // where it was staged (Windows removes no running executable, but moves one), so
            // when the journal goes the staged files are all there as prepared.
            const WorkPaths work(project.path());
            const bool undone = fs::exists(work.journal());
            std::optional<Snapshot> staged_at_undo;
            watch_removals([&](const fs::path& p) {
                if (p.filename() == work.journal().filename()) staged_at_undo = staged_files(project.path());
            });
            remove_old_backup(project.path());
            remove_faults();
            if (undone) {
                EXPECT_TRUE(staged_at_undo) << "kill at " << n << ": the journal stayed";
                if (staged_at_undo) EXPECT_EQ(*staged_at_undo, prepared) << "kill at " << n;
            }
            auto r = apply_prepared_update(project.path(), key.public_key());
            ASSERT_TRUE(r) << "kill at " << n << ": " << r.error().text;
            const Snapshot now = snapshot(project.path());
            const std::string version = load_installed_manifest(project.path(), key.public_key()).version;
            if (version == "v1") {
                EXPECT_EQ(now, before) << "kill at " << n;
            } else {
                EXPECT_EQ(version, "v2") << "kill at " << n;
                EXPECT_EQ(read_file(project.path() / "a.txt"), "new a") << "kill at " << n;
                EXPECT_EQ(read_file(project.path() / "bin/run"), "new run") << "kill at " << n;
                EXPECT_EQ(read_file(project.path() / "data/c.txt"), "new c") << "kill at " << n;
                if (trade) EXPECT_EQ(read_file(project.path() / "f/g/x.txt"), "x") << "kill at " << n;
            }
            EXPECT_TRUE(work_leftovers(project.path()).empty()) << "kill at " << n;
            if (finished) break;
            ASSERT_LT(n, 10000);
        }
    }
}

// A journal is trusted only with paths inside its folders: whatever a crafted one names, no
// folder outside the project is removed, and the journal is refused whole.
TEST(Journal, EntriesOutsideTheProjectAreRefused) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path& top)> entry;  // the "dirs" entry
        std::string outside;                                   // the folder that must stay, under top
    };
    const Case cases[] = {
        {"absolute", [](const fs::path& top) { return (top / "abs_empty").string(); }, "abs_empty"},
        {"relative up", [](const fs::path&) { return std::string("../up_empty"); }, "up_empty"},
        {"nested up", [](const fs::path&) { return std::string("../nest/a/b"); }, "nest/a/b"},
        {"link on the way", [](const fs::path&) { return std::string("link/empty"); }, "linked/empty"},
    };
    bool left_out = false;
    for (const Case& c : cases) {
        TempDir top;
        const fs::path project = top.path() / "project";
        fs::create_directories(top.path() / c.outside);
        fs::create_directories(project / ".update/old");
        fs::create_directories(top.path() / "linked");
        if (!make_link(top.path() / "linked", project / "link") && c.outside == std::string("linked/empty")) {
            left_out = true;
            continue;
        }
        const std::string journal = "{\"moves\":[],\"dirs\":[" + write_json(JsonValue(c.entry(top.path()))) + "]}";
        write_file(WorkPaths(project).journal(), journal);
        auto r = remove_old_backup(project);
        EXPECT_FALSE(r) << c.name;
        EXPECT_TRUE(fs::is_directory(top.path() / c.outside)) << c.name;
        EXPECT_EQ(read_file(WorkPaths(project).journal()), journal) << c.name;
        EXPECT_TRUE(fs::is_directory(WorkPaths(project).old())) << c.name;
    }
    // A staged file named outside the work folder refuses the journal too.
    TempDir top;
    const fs::path project = top.path() / "project";
    write_file(project / "new.txt", "placed");
    const std::string journal = "{\"moves\":[{\"path\":\"new.txt\",\"staged\":\"../new.txt\",\"existed\":false}],"
                                "\"dirs\":[]}";
    write_file(WorkPaths(project).journal(), journal);
    auto r = remove_old_backup(project);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, ".update/applying.json: caminho inválido (segmento): ../new.txt");
    EXPECT_EQ(read_file(project / "new.txt"), "placed");
    if (left_out) GTEST_SKIP() << "the other rows passed; no folder link can be made here";
}

// The next start's file operations on one item refused as Windows refuses them for a running
// image another program holds: moving it and removing it, or renaming onto its name.
struct StuckItem {
    static inline fs::path item;
    static inline bool moves_or_goes = false;
    static inline FsOps real{};
    static bool stuck(const fs::path& p) { return p.lexically_normal() == item.lexically_normal(); }
    static int refuse() {
        set_last_file_error(access_denied_error());
        return -1;
    }
    StuckItem(const fs::path& path, bool from) {
        reset_fs_ops();
        real = fs_ops();
        item = path;
        moves_or_goes = from;
        fs_ops().rename = [](const fs::path& a, const fs::path& b) {
            return stuck(moves_or_goes ? a : b) ? refuse() : real.rename(a, b);
        };
        fs_ops().remove_file = [](const fs::path& p) { return moves_or_goes && stuck(p) ? refuse() : real.remove_file(p); };
    }
    ~StuckItem() { reset_fs_ops(); }
};

// An interrupted apply whose undoing cannot put a file back, nor clear a placed one out of the
// way, says so and keeps the journal and the backup, so a later start still restores the old file.
TEST(Journal, AStepThatCanNeitherPutBackNorClearIsReported) {
    struct Case {
        const char* name;
        const char* item;   // the project's file whose step is refused
        bool moves_or_goes;  // refused: moving and removing it (else renaming onto it)
    };
    const Case cases[] = {
        {"a placed new file neither moves nor goes", "new.txt", true},
        {"the old file cannot come back", "a.txt", false},
    };
    for (const Case& c : cases) {
        TempDir top;
        const fs::path project = top.path() / "project";
        const WorkPaths work(project);
        write_file(project / "a.txt", "new a");
        write_file(project / "new.txt", "new file");
        write_file(work.old() / "a.txt", "old a");
        const std::string journal = "{\"moves\":[{\"path\":\"a.txt\",\"staged\":\"ready/a.txt\",\"existed\":true},"
                                    "{\"path\":\"new.txt\",\"staged\":\"ready/new.txt\",\"existed\":false}],"
                                    "\"dirs\":[]}";
        write_file(work.journal(), journal);
        {
            StuckItem refused(project / c.item, c.moves_or_goes);
            auto r = remove_old_backup(project);
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text, std::string("não foi possível desfazer a atualização interrompida: ") + c.item +
                                          ": " + system_error_text(access_denied_error()))
                << c.name;
        }
        EXPECT_EQ(read_file(work.journal()), journal) << c.name;
        EXPECT_TRUE(fs::exists(work.old() / "a.txt") || read_file(project / "a.txt") == "old a") << c.name;
        // The next start, with nothing refused, finishes the undoing.
        ASSERT_TRUE(remove_old_backup(project)) << c.name;
        EXPECT_EQ(read_file(project / "a.txt"), "old a") << c.name;
        EXPECT_FALSE(fs::exists(project / "new.txt")) << c.name;
        EXPECT_FALSE(fs::exists(work.journal())) << c.name;
        EXPECT_FALSE(fs::exists(work.old())) << c.name;
    }
}

// Restores the working folder when it goes out of scope.
struct WorkingFolder {
    explicit WorkingFolder(const fs::path& to) : saved(fs::current_path()) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(saved); }
    fs::path saved;
};

// An apply given a relative project folder and killed at every step is recovered by a start
// from another working folder, without touching that folder's like-named tree.
TEST_F(ApplyTest, KilledApplyOfRelativeProjectRecoversFromAnotherFolder) {
    old_release.files = {{"a.txt", "old a"}};
    new_release.files = {{"a.txt", "new a"}, {"newdir0/sub/d.txt", "new d"}};
    for (long n = sweep_start(kSweepStride);; n += kSweepStride) {
        TempDir first, second;
        const fs::path project = first.path() / "kp";
        prepare(project);
        const Snapshot before = snapshot(project);
        fs::create_directories(second.path() / "kp/newdir0/sub");
        const bool finished = apply_killed_at(first.path(), "kp", n, key);
        {
            WorkingFolder in(second.path());
            remove_old_backup(project);
            auto r = apply_prepared_update(project, key.public_key());
            ASSERT_TRUE(r) << "kill at " << n << ": " << r.error().text;
        }
        EXPECT_TRUE(fs::is_directory(second.path() / "kp/newdir0/sub")) << "kill at " << n;
        if (load_installed_manifest(project, key.public_key()).version == "v1") {
            EXPECT_EQ(snapshot(project), before) << "kill at " << n;
        } else {
            EXPECT_EQ(read_file(project / "newdir0/sub/d.txt"), "new d") << "kill at " << n;
        }
        EXPECT_TRUE(work_leftovers(project).empty()) << "kill at " << n;
        if (finished) break;
        ASSERT_LT(n, 10000);
    }
}

TEST(Relaunch, PassesArgumentsByteForByte) {
#ifdef _WIN32
    GTEST_SKIP() << "a shell script records the arguments, and bytes that are not UTF-8 cannot reach a Windows "
                    "program; ReplacesItsOwnRunningExecutable relaunches a real one with its arguments";
#endif
    TempDir dir;
    const fs::path out = dir.path() / "args";
    const fs::path script = dir.path() / "record.sh";
    // Renamed into place once written, so that it is never read half done.
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + out.string() +
                           ".part\" && mv \"" + out.string() + ".part\" \"" + out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    auto r = relaunch_client(script.string(), {"p\xff", "--offline", ""});
    ASSERT_TRUE(r) << r.error().text;
    for (int i = 0; i < 6000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(out), std::string("p\xff\0--offline\0\0", 14));
    auto missing = relaunch_client((dir.path() / "none").string(), {});
    EXPECT_FALSE(missing);
}

}  // namespace
