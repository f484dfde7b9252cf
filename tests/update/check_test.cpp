/*
 * Runs the update check against a local HTTP server and judges it by the statuses it sends, its
 * stderr text and the files it leaves in the project folder. The fixture signs a small release,
 * publishes it on two servers and hands out a context aimed at the first; run_check then drives
 * one check while the send callback fills the status list. Tests alter the release, the server or
 * the work folder before that call. Statuses and request logs pile up across checks, so a test
 * that inspects a later one clears them first. The last test goes beyond the check, through two
 * whole starts of the client with replaced hooks.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/files.hpp"
#include "engine/update/apply.hpp"
#include "engine/update/check.hpp"
#include "entry.hpp"
#include "support/links.hpp"
#include "support/update_release.hpp"
#include "support/update_server.hpp"
#include "utf8.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::update;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

// One status the check sent, flattened to plain values; done and total count bytes of the files
// being downloaded.
struct Status {
    std::string state;
    std::uint64_t done, total;
    std::string version;
};

// GoogleTest builds a new fixture for each test, so key, servers and project folder are not shared
// between tests. Inside one test they persist, and loops over cases must undo what the previous
// case changed.
class CheckTest : public ::testing::Test {
public:
    void SetUp() override {
        release.files = {{"bin/tarnwick", std::string(200000, 'x'), true},
                         {"data/a.txt", "alpha"},
                         {"data/deep/b.txt", "beta"}};
        publish();
    }

    // Rebuilds the manifest from the release's current fields and signs it, so it has to run again
    // after any change to the release. Both servers get identical content; the signature carries a
    // trailing line break that the check must cope with.
    void publish() {
        manifest = release.manifest_bytes();
        server.publish(release.platform, manifest, key.sign(manifest) + "\n", release.objects());
        mirror.publish(release.platform, manifest, key.sign(manifest) + "\n", release.objects());
    }

    CheckContext context(std::string token = "") {
        CheckContext c;
        c.project_folder = project.path();
        c.base_address = server.base() + "/";
        c.installed = builtin_release_identity();
        c.key = key.public_key();
        c.token = std::move(token);
        // The callback captures the fixture, so a context must not outlive it. Each status needs
        // all four fields with these types, error statuses included, because the lookups are
        // dereferenced directly.
        c.send = [this](JsonValue v) {
            statuses.push_back({*v.find("state")->get_string(), *v.find("done")->get_uint64(),
                                *v.find("total")->get_uint64(), *v.find("version")->get_string()});
        };
        return c;
    }

    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& s : statuses) out.push_back(s.state);
        return out;
    }

    // Returns everything the check wrote to stderr, so an empty string means it was silent.
    // GoogleTest allows one stderr capture at a time, so calls cannot be nested.
    std::string run_check(const CheckContext& c) {
        ::testing::internal::CaptureStderr();
        check_and_stage_update(c);
        return ::testing::internal::GetCapturedStderr();
    }

    SigningKey key;
    Release release;
    std::string manifest;
    UpdateServer server;
    UpdateServer mirror;  // a second server, never to be asked
    TempDir project;
    std::vector<Status> statuses;
};

TEST_F(CheckTest, StagesWhatDiffersAndMarksItReady) {
    write_file(project.path() / "data/a.txt", "alpha");  // already current: not downloaded
    const std::string err = run_check(context());
    EXPECT_EQ(err, "");
    // Four is the least that keeps the indexes below apart: checking, downloading at zero,
    // downloading at the total, ready. With three, [1] and [size - 2] would be the same status.
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses.front().state, "checking");
    EXPECT_EQ(statuses[1].state, "downloading");
    EXPECT_EQ(statuses[1].done, 0u);
    // The big file plus "beta". The five bytes of "alpha" are not counted because that file
    // already matches.
    const std::uint64_t total = 200000 + 4;
    EXPECT_EQ(statuses[1].total, total);
    EXPECT_EQ(statuses[statuses.size() - 2].state, "downloading");
    EXPECT_EQ(statuses[statuses.size() - 2].done, total);
    EXPECT_EQ(statuses.back().state, "ready");
    EXPECT_EQ(statuses.back().version, "v2");

    WorkPaths work(project.path());
    EXPECT_EQ(read_file(work.ready() / "bin/tarnwick"), std::string(200000, 'x'));
    EXPECT_EQ(read_file(work.ready() / "data/deep/b.txt"), "beta");
    // The ready folder holds just the files that have to change, and the staging folder is gone
    // once it exists.
    EXPECT_FALSE(fs::exists(work.ready() / "data/a.txt"));
    EXPECT_FALSE(fs::exists(work.staging()));
#ifndef _WIN32  // Windows has no exec flag to set
    struct stat st{};
    ASSERT_EQ(::stat((work.ready() / "bin/tarnwick").c_str(), &st), 0);
    // The mask drops the file type bits. The entry listed with the exec flag gets 0755, the one
    // without it 0644.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((work.ready() / "data/deep/b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif

    auto prepared = read_prepared_update(*WorkFolder::open(project.path()), key.public_key());
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->manifest_bytes, manifest);
    EXPECT_EQ(prepared->signature.back(), '=') << "stored without the line break";

    // An empty token means that no Authorization value is sent at all.
    for (const auto& r : server.requests()) EXPECT_EQ(r.authorization, "") << r.path;

    // A second check finds the prepared update: only manifest and signature are requested.
    server.clear_requests();
    statuses.clear();
    run_check(context());
    EXPECT_EQ(states(), (std::vector<std::string>{"checking", "ready"}));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(CheckTest, CurrentReleaseCleansTheWorkFolder) {
    WorkPaths work(project.path());
    write_file(work.staging() / "x", "left");
    write_file(work.ready_json(), "{}");
    CheckContext c = context();
    // Equal to the published version. The project folder holds none of the release's files, yet
    // the check ends in "current": the version decides, not the files on disk.
    c.installed.version = "v2";
    run_check(c);
    EXPECT_EQ(states(), (std::vector<std::string>{"checking", "current"}));
    EXPECT_EQ(statuses.back().version, "v2");
    EXPECT_FALSE(fs::exists(work.staging()));
    EXPECT_FALSE(fs::exists(work.ready_json()));
}

TEST_F(CheckTest, ResumesFromCompletedStagedFiles) {
    WorkPaths work(project.path());
    // Three kinds of leftover: a complete file with the right content, a file the release does not
    // list, and a partial download. The first is kept, the other two must not reach the ready
    // folder.
    write_file(work.staging() / "bin/tarnwick", std::string(200000, 'x'));
    write_file(work.staging() / "stale.txt", "old");
    write_file(work.staging() / "data/a.txt.part", "al");
    run_check(context("tok"));
    ASSERT_EQ(statuses.back().state, "ready");
    for (const auto& r : server.requests()) {
        // Object addresses contain the SHA-256 of the content, so a second download of the big
        // file would show up in a request path.
        EXPECT_EQ(r.path.find(sha256_hex(std::string(200000, 'x'))), std::string::npos) << "completed file refetched";
        EXPECT_EQ(r.authorization, "Bearer tok");
    }
    EXPECT_FALSE(fs::exists(work.ready() / "stale.txt"));
    EXPECT_FALSE(fs::exists(work.ready() / "data/a.txt.part"));
#ifndef _WIN32
    struct stat st{};
    ASSERT_EQ(::stat((work.ready() / "bin/tarnwick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "a reused file takes the entry's exec flag";
#endif
}

TEST_F(CheckTest, Failures) {
    struct Case {
        const char* name;
        std::function<void(CheckTest&)> arrange;
        std::string want;  // part of the stderr line
    };
    // For the size cases, a body one byte longer is stopped by the size the manifest declares,
    // while one a byte shorter is refused because its content does not match.
    const Case cases[] = {
        {"redirect", [](CheckTest& t) { t.server.redirect(302, "/elsewhere"); }, "HTTP 302"},
        // The other server holds the same release, so a followed redirect would pass.
        {"redirect to another server",
         [](CheckTest& t) { t.server.redirect(307, t.mirror.base() + "/v1/client/" + build::kPlatform + "/manifest.json"); },
         "manifest.json: HTTP 307"},
        {"server error", [](CheckTest& t) { t.server.status_override = 503; }, "manifest.json: HTTP 503"},
        {"one byte more", [](CheckTest& t) { t.server.object_size_delta = 1; }, ": maior que o declarado"},
        {"one byte less", [](CheckTest& t) { t.server.object_size_delta = -1; }, ": conteúdo não confere"},
        {"changed byte",
         [](CheckTest& t) {
             std::string m = t.manifest;
             m[m.size() - 2] = ' ';
             // The signature is made over the unchanged manifest, so the single altered byte is
             // enough to make verification fail.
             t.server.publish(t.release.platform, m, t.key.sign(t.manifest), t.release.objects());
         },
         "assinatura inválida"},
        {"foreign platform",
         [](CheckTest& t) {
             t.release.platform = kOtherPlatform;
             t.manifest = t.release.manifest_bytes();
             // The manifest names the other platform but is correctly signed and served at the
             // local platform's address, so the comparison of platforms is what refuses it.
             t.server.publish(build::kPlatform, t.manifest, t.key.sign(t.manifest), t.release.objects());
         },
         "plataforma diferente da local"},
        {"unreadable signature",
         [](CheckTest& t) { t.server.publish(t.release.platform, t.manifest, "\xff\xfe", t.release.objects()); },
         "assinatura ilegível"},
        {"oversized manifest",
         [](CheckTest& t) {
             // One byte over the limit. The size message is expected, not one about the unusable
             // signature.
             t.server.publish(t.release.platform, std::string(kMaxSmallDocument + 1, ' '), "x",
                              t.release.objects());
         },
         "manifesto grande demais"},
    };
    for (const Case& c : cases) {
        CheckTest& t = *this;
        t.statuses.clear();
        t.server.redirect(0, "");
        t.server.status_override = 0;
        t.server.object_size_delta = 0;
        // The platform has to be restored before publish(), which uses it both in the manifest and
        // for the address.
        t.release.platform = build::kPlatform;
        t.publish();
        // Files staged by an earlier case would be reused, and the object cases would then pass
        // without downloading anything.
        clean_update_folder(*WorkFolder::open(project.path()));
        c.arrange(t);
        const std::string err = run_check(context());
        // rfind with position 0 matches only at the start, so this tests for the prefix.
        EXPECT_EQ(err.rfind("atualização: ", 0), 0u) << c.name << ": " << err;
        EXPECT_NE(err.find(c.want), std::string::npos) << c.name << ": " << err;
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back().state, "error") << c.name;
        EXPECT_EQ(statuses.back().version, "") << c.name;
        WorkPaths work(project.path());
        EXPECT_FALSE(fs::exists(work.staging() / "bin/tarnwick.part")) << c.name;
    }
    // The mirror's log is not cleared between cases, so this one line covers them all.
    EXPECT_TRUE(mirror.requests().empty());
}

// A path a release lists and the words its refusal is shown with.
struct PathCase {
    const char* path;
    // The escaped path in the first test that uses it, the reason in brackets in the second.
    const char* shown;
};

// A signed path holding control characters is quoted on one line, each of them escaped.
TEST_F(CheckTest, ControlCharactersInAQuotedPathAreEscaped) {
    // Escaping works byte by byte: U+0085 is C2 85 in UTF-8 and so gives two escapes, while U+007F
    // gives one. Printable characters such as "[31m" stay as they are.
    const PathCase cases[] = {  // paths as written in the manifest's JSON
        {"a\\u0000b", "a\\x00b"},
        {"a\\nb", "a\\x0ab"},
        {"a\\u001b[31mb\\r", "a\\x1b[31mb\\x0d"},
        {"a\\u0085b\\u007f", "a\\xc2\\x85b\\x7f"},
    };
    for (const PathCase& c : cases) {
        release.files = {{c.path, "x"}};
        publish();
        const std::string err = run_check(context());
        EXPECT_EQ(err, std::string("atualização: caminho inválido (caracteres): ") + c.shown + "\n") << c.path;
    }
}

// A release naming a file that Windows reads as another is refused when verified: one line,
// nothing fetched but manifest and signature, the work folder as it was, at every check.
TEST_F(CheckTest, NamesWindowsReadsOtherwiseAreRefusedBeforeAnyDownload) {
    // Windows drops trailing dots, treats CON and NUL as devices even with an extension, and
    // ignores case, so "Manifest.json" would land on manifest.json.
    const PathCase cases[] = {  // each with the reason shown
        {"manifest.json.", "segmento"},
        {".update./ready.json", "segmento"},
        {"data/.../x", "segmento"},
        {"data/CON", "reservado"},
        {"data/nul.txt", "reservado"},
        {"Manifest.json", "reservado"},
    };
    WorkPaths work(project.path());
    for (const PathCase& c : cases) {
        write_file(work.staging() / "data/a.txt", "alpha");
        // A valid entry stands beside the bad one: a single bad path refuses the whole release.
        release.files = {{"data/a.txt", "alpha"}, {c.path, "x"}};
        publish();
        // The second round starts from whatever the first left behind and must give the same line,
        // requests and files.
        for (int start = 0; start < 2; ++start) {
            server.clear_requests();
            const std::string err = run_check(context());
            EXPECT_EQ(err, std::string("atualização: caminho inválido (") + c.shown + "): " + c.path + "\n");
            EXPECT_EQ(server.requests().size(), 2u) << c.path;
            EXPECT_EQ(read_file(work.staging() / "data/a.txt"), "alpha") << c.path;
            EXPECT_FALSE(fs::exists(work.ready())) << c.path;
        }
    }
}

TEST(MessageText, PrintableEscapesControlsAndInvalidBytes) {
    struct Case {
        std::string in;
        // When set, line feeds and tabs pass unchanged, but a carriage return is still escaped.
        bool keep_layout;
        std::string want;
    };
    // The string with a NUL needs its explicit length of 3, or it would end after "a". In the
    // bad-bytes case \xc3 opens a sequence that the space does not continue, so it is escaped
    // alone and the space is kept.
    const Case cases[] = {
        {"plain é ✓", false, "plain é ✓"},
        {std::string("a\0b", 3), false, "a\\x00b"},
        {"line\nbreak\ttab", false, "line\\x0abreak\\x09tab"},
        {"line\nbreak\ttab\r", true, "line\nbreak\ttab\\x0d"},
        {"bad \xff\xc3 end", false, "bad \\xff\\xc3 end"},
        {"\xe2\x82", false, "\\xe2\\x82"},  // a cut-off sequence
    };
    for (const Case& c : cases) EXPECT_EQ(protocol::printable(c.in, c.keep_layout), c.want) << c.in;
}

// Shows that the limit is inclusive, as the counterpart of the oversized case above. "QQ==" is
// well-formed base64 for one byte, so it can be decoded but cannot verify.
TEST_F(CheckTest, ManifestOfExactlyTheLimitIsRead) {
    // A manifest of 4,194,304 bytes passes the size test and fails later, on its signature.
    server.publish(release.platform, std::string(kMaxSmallDocument, ' '), "QQ==", release.objects());
    const std::string err = run_check(context());
    EXPECT_NE(err.find("assinatura inválida"), std::string::npos) << err;
}

// A junction as Windows shows one, through the file table (Wine makes none): the folder reads
// as a link and leads to another.
fs::path g_junction, g_junction_target;
// Reports a link for exactly one path and passes the rest on. It must call system_file_ops(): the
// active table holds this very function during the test, and going through it would recurse
// without end.
int junction_info(const fs::path& path, FileInfo* out) {
    if (path != g_junction) return system_file_ops().info(path, out);
    *out = FileInfo{FileKind::Link, 0, 0};
    return 0;
}
// Nothing exists on disk at the junction's path, so this answer is what leads from it to the real
// folder.
int junction_final_path(const fs::path& path, fs::path* out) {
    if (path != g_junction) return system_file_ops().final_path(path, out);
    *out = g_junction_target;
    return 0;
}

// A project folder that is itself a link (a symbolic link, or a junction on Windows) is the
// folder it leads to: the check at one start stages the release there, and the next start
// applies it there and relaunches, whether or not the work folder was made before.
TEST_F(CheckTest, AProjectFolderThatIsALinkUpdatesWhereItLeads) {
    struct Case {
        const char* name;
        bool junction;
        bool work_folder_made;
    };
    const Case cases[] = {
        {"symbolic link", false, false},
        {"symbolic link, work folder made", false, true},
        {"junction", true, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The destructor runs at the end of each round, on `continue` too, so the replaced file
        // operations do not leak into the next case or test.
        struct Restore {
            ~Restore() { reset_file_ops(); }
        } restore;
        const fs::path real = project.path() / std::to_string(i) / "real";
        const fs::path given = project.path() / std::to_string(i) / "game";
        fs::create_directories(real);
        if (c.work_folder_made) fs::create_directories(real / ".update");
        // The junction is pure pretence, made by the two replaced operations. The other cases
        // create a real link, whose target "real" is relative to the folder that holds the link.
        if (c.junction) {
            g_junction = given;
            g_junction_target = real;
            file_ops().info = junction_info;
            file_ops().final_path = junction_final_path;
        } else if (!make_link("real", given)) {
            std::printf("%s: this system makes no link\n", c.name);
            continue;
        }
        std::string err;
        int relaunches = 0;
        EntryHooks hooks;
        hooks.executable_path = [] { return std::optional<fs::path>("tarnwick"); };
        hooks.project_holds_atlas = [](const fs::path&) { return false; };
        hooks.update_key_usable = [] { return true; };
        hooks.remove_old_backup = [](const fs::path& p) { return remove_old_backup(p); };
        hooks.apply_prepared_update = [this](const fs::path& p) { return apply_prepared_update(p, key.public_key()); };
        hooks.relaunch_client = [&relaunches](const fs::path&, const std::vector<std::string>&) {
            ++relaunches;
            return std::expected<void, Error>();
        };
        // Takes the place of the engine and runs a check on the folder the entry code hands over,
        // not on the fixture's own, so that folder's path is tested as well.
        hooks.run_engine = [&](const fs::path& p, bool, const std::optional<std::string>&) {
            CheckContext check = context();
            check.project_folder = p;
            err += run_check(check);
            return std::expected<bool, Error>(false);
        };
        hooks.write_stderr = [&err](std::string_view line) { err += line; };
        const std::vector<std::string> args = {path_to_utf8(given)};

        statuses.clear();
        EXPECT_EQ(run_main_status(args, hooks), 0) << c.name;
        EXPECT_EQ(states().back(), "ready") << c.name << ": " << err;
        // Looked up through the real folder, which shows that the staged release landed where the
        // link leads.
        EXPECT_TRUE(fs::exists(WorkPaths(real).ready_json())) << c.name;
        EXPECT_EQ(run_main_status(args, hooks), 0) << c.name;
        // Counts both starts together: the first just stages, the second applies and relaunches.
        EXPECT_EQ(relaunches, 1) << c.name;
        EXPECT_EQ(err, "") << c.name;
        for (const auto& f : release.files) EXPECT_EQ(read_file(real / f.path), f.bytes) << c.name << ": " << f.path;
        EXPECT_FALSE(fs::exists(WorkPaths(real).ready_json())) << c.name;
    }
}

}  // namespace
