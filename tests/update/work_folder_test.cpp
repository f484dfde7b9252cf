// A work folder, or an item in it, that is a link out of the project folder or of the wrong
// kind is refused by every step that would remove, move or write through it: nothing changes,
// inside the project folder or outside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/update/apply.hpp"
#include "engine/update/check.hpp"
#include "support/update_release.hpp"
#include "support/update_server.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::update;
using namespace tarnwick::testing;
namespace fs = std::filesystem;

// Every item under `root` without following links: its kind, and its bytes or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status st = it->symlink_status();
        std::string desc = "folder";
        if (fs::is_symlink(st)) desc = "link to " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st)) desc = "file " + read_file(it->path());
        out[fs::relative(it->path(), root).string()] = desc;
    }
    return out;
}

enum class Put { LinkOut, File, Folder, Fifo };

class WorkFolderTest : public ::testing::Test {
public:
    void SetUp() override {
        installed.version = "v1";
        installed.files = {{"a.txt", "old a"}, {"bin/run", "old run"}};
        prepared.version = "v2";
        prepared.files = {{"a.txt", "new a"}, {"bin/run", "new run"}, {"data/c.txt", "new c"}};
        published.version = "v3";
        published.files = {{"a.txt", "v3 a"}};
        const std::string m = published.manifest_bytes();
        server.publish(published.platform, m, key.sign(m), published.objects());
    }

    // A project killed halfway through applying v2 over v1 (a.txt placed, its backup in "old",
    // the journal left), with an interrupted check's file in "staging". The item `linked`
    // (relative to the project; empty for none) is put there as `put`; as a link it leads to
    // "outside", which holds what the item held and a file of the user's own. nullopt when this
    // system cannot make such an item (Wine makes no links, Windows has no FIFOs).
    std::optional<fs::path> arrange(const fs::path& top, const std::string& linked, Put put) {
        const fs::path project = top / "project";
        const fs::path outside = top / "outside";
        const std::string m1 = installed.manifest_bytes();
        write_file(project / "manifest.json", m1);
        write_file(project / "manifest.sig", key.sign(m1));
        write_file(project / "a.txt", "new a");
        write_file(project / "bin/run", "old run");
        const std::string m2 = prepared.manifest_bytes();
        const std::map<std::string, std::string> items = {
            {".update/ready/bin/run", "new run"},
            {".update/ready/data/c.txt", "new c"},
            {".update/ready.json", "{\"manifest\":\"" + encode_base64(m2) + "\",\"sig\":\"" + key.sign(m2) + "\"}"},
            {".update/old/a.txt", "old a"},
            {".update/old/photos/p.jpg", "photo"},
            {".update/staging/photos/s.jpg", "staged"},
            {".update/applying.json",
             "{\"moves\":[{\"path\":\"a.txt\",\"staged\":\"ready/a.txt\",\"existed\":true},"
             "{\"path\":\"bin/run\",\"staged\":\"ready/bin/run\",\"existed\":true},"
             "{\"path\":\"data/c.txt\",\"staged\":\"ready/data/c.txt\",\"existed\":false}],\"dirs\":[]}"},
        };
        for (const auto& [path, bytes] : items) {
            if (!linked.empty() && path == linked) {
                if (put == Put::LinkOut) write_file(outside / fs::path(path).filename(), bytes);
            } else if (!linked.empty() && path.starts_with(linked + "/")) {
                if (put == Put::LinkOut) write_file(outside / path.substr(linked.size() + 1), bytes);
            } else {
                write_file(project / path, bytes);
            }
        }
        write_file(outside / "mine/photo.jpg", "the user's own");
        if (linked.empty()) return project;
        fs::create_directories((project / linked).parent_path());
        std::error_code ec;
        switch (put) {
            case Put::LinkOut:
                if (!make_link(items.count(linked) ? outside / fs::path(linked).filename() : outside, project / linked))
                    return std::nullopt;
                break;
            case Put::File: write_file(project / linked, "not a folder"); break;
            case Put::Folder: write_file(project / linked / "x", "not a file"); break;
            case Put::Fifo:
                if (!make_fifo(project / linked)) return std::nullopt;
                break;
        }
        return project;
    }

    SigningKey key;
    Release installed, prepared, published;
    UpdateServer server;
};

TEST_F(WorkFolderTest, RefusedItemsChangeNothing) {
    struct Case {
        const char* name;
        std::string item;
        Put put;
        std::string error;
    };
    std::vector<Case> cases = {
        {"work folder is a link", ".update", Put::LinkOut, "link simbólico em .update"},
        {"old is a link", ".update/old", Put::LinkOut, "link simbólico em .update/old"},
        {"staging is a link", ".update/staging", Put::LinkOut, "link simbólico em .update/staging"},
        {"ready is a link", ".update/ready", Put::LinkOut, "link simbólico em .update/ready"},
        {"ready.json is a link", ".update/ready.json", Put::LinkOut, "link simbólico em .update/ready.json"},
        {"work folder is a file", ".update", Put::File, ".update: não é uma pasta"},
        {"old is a file", ".update/old", Put::File, ".update/old: não é uma pasta"},
        {"ready.json is a folder", ".update/ready.json", Put::Folder, ".update/ready.json: não é um arquivo comum"},
    };
    // A temporary name holding anything but a regular file: refused before an open could block
    // on a FIFO or write through a link.
    for (const std::string name : {".update/applying.tmp", ".update/ready.tmp", ".update/manifest.json.tmp",
                                   ".update/manifest.sig.tmp"}) {
        cases.push_back({"temporary name is a FIFO", name, Put::Fifo, name + ": não é um arquivo comum"});
        cases.push_back({"temporary name is a folder", name, Put::Folder, name + ": não é um arquivo comum"});
        cases.push_back({"temporary name is a link", name, Put::LinkOut, "link simbólico em " + name});
    }
    struct Step {
        const char* name;
        // The error the step gave, as the entry or the check prints it.
        std::function<std::string(WorkFolderTest&, const fs::path& project)> run;
    };
    const Step steps[] = {
        {"start-up",
         [](WorkFolderTest&, const fs::path& p) {
             auto r = remove_old_backup(p);
             return r ? std::string("removed") : r.error().text;
         }},
        {"apply",
         [](WorkFolderTest& t, const fs::path& p) {
             auto r = apply_prepared_update(p, t.key.public_key());
             return r ? std::string(*r ? "applied" : "nothing") : r.error().text;
         }},
        {"check",
         [](WorkFolderTest& t, const fs::path& p) {
             std::vector<std::string> states;
             CheckContext c;
             c.project_folder = p;
             c.base_address = t.server.base();
             c.installed = load_installed_manifest(p, t.key.public_key());
             c.key = t.key.public_key();
             c.send = [&states](JsonValue v) { states.push_back(*v.find("state")->get_string()); };
             ::testing::internal::CaptureStderr();
             check_and_stage_update(c);
             std::string err = ::testing::internal::GetCapturedStderr();
             EXPECT_EQ(states.back(), "error");
             const std::string prefix = "atualização: ";
             if (!err.starts_with(prefix) || !err.ends_with("\n")) return "line: " + err;
             return err.substr(prefix.size(), err.size() - prefix.size() - 1);
         }},
    };
    std::size_t left_out = 0;
    for (const Case& c : cases) {
        for (const Step& s : steps) {
            TempDir top;
            const auto arranged = arrange(top.path(), c.item, c.put);
            if (!arranged) {
                ++left_out;
                continue;
            }
            const fs::path& project = *arranged;
            ASSERT_EQ(load_installed_manifest(project, key.public_key()).version, "v1");
            const auto before = snapshot(top.path());
            EXPECT_EQ(s.run(*this, project), c.error) << c.name << " " << c.item << ", " << s.name;
            EXPECT_EQ(snapshot(top.path()), before) << c.name << " " << c.item << ", " << s.name;
        }
    }
    if (left_out) GTEST_SKIP() << "the other rows passed; " << left_out << " need a link or FIFO, which cannot be made here";
}

// A download's ".part" name holding a FIFO, a folder or a link is replaced by the download; the
// link's target outside stays as it was.
TEST_F(WorkFolderTest, PartNameOfAnyKindIsReplaced) {
    std::size_t left_out = 0;
    for (Put put : {Put::Fifo, Put::Folder, Put::LinkOut}) {
        TempDir top;
        const auto arranged = arrange(top.path(), ".update/staging/a.txt.part", put);
        if (!arranged) {
            ++left_out;
            continue;
        }
        const fs::path& project = *arranged;
        const auto outside = snapshot(top.path() / "outside");
        std::vector<std::string> states;
        CheckContext c;
        c.project_folder = project;
        c.base_address = server.base();
        c.installed = load_installed_manifest(project, key.public_key());
        c.key = key.public_key();
        c.send = [&states](JsonValue v) { states.push_back(*v.find("state")->get_string()); };
        check_and_stage_update(c);
        EXPECT_EQ(states.back(), "ready") << static_cast<int>(put);
        EXPECT_EQ(read_file(project / ".update/ready/a.txt"), "v3 a") << static_cast<int>(put);
        EXPECT_EQ(snapshot(top.path() / "outside"), outside) << static_cast<int>(put);
    }
    if (left_out) GTEST_SKIP() << "the other rows passed; " << left_out << " need a link or FIFO, which cannot be made here";
}

// The same killed apply in a sound work folder is rolled back at start-up, so the fixture
// above is one the steps would act on.
TEST_F(WorkFolderTest, SoundFolderIsRolledBack) {
    TempDir top;
    const fs::path project = *arrange(top.path(), "", Put::LinkOut);
    ASSERT_TRUE(remove_old_backup(project));
    EXPECT_EQ(read_file(project / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(project / ".update/old"));
    EXPECT_FALSE(fs::exists(project / ".update/ready.json"));
    EXPECT_FALSE(fs::exists(project / ".update/staging"));
}

}  // namespace
