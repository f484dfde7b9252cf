// The real client binary over project folders (dummy video driver, offline, no updates).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets.hpp"
#include "support/png_fixture.hpp"
#include "support/test_paths.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A status of -1 stands for a client that was not run or whose command did not exit normally.
struct ClientRun {
    int status = -1;
    std::string err;
};

// Runs the client until it exits by itself or the time is up, then answers its exit status and all
// of its stderr. Settings go into the scratch folder, so runs do not share them.
ClientRun run_client(const fs::path& project, const fs::path& scratch, int timeout_seconds) {
#ifdef _WIN32
    (void)project, (void)scratch, (void)timeout_seconds;
    return {};
#else
    const fs::path err_file = scratch / "stderr.txt";
    // With --preserve-status, timeout passes on the client's own status instead of its 124, so a
    // client that ends cleanly on SIGTERM gives 0.
    const std::string cmd = "SDL_VIDEODRIVER=dummy TARNWICK_CONFIG_DIR='" + (scratch / "config").string() +
                            "' TARNWICK_UPDATE_URL=http://127.0.0.1:9/ timeout --preserve-status -s TERM " +
                            std::to_string(timeout_seconds) + " '" TARNWICK_CLIENT "' --offline '" +
                            project.string() + "' 2>'" + err_file.string() + "' >/dev/null";
    // std::system answers a wait status on POSIX, which has to be unpacked with WIFEXITED and
    // WEXITSTATUS.
    const int raw = std::system(cmd.c_str());
    std::ifstream in(err_file);
    std::ostringstream s;
    s << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
#endif
}

// The client runs here through a POSIX shell and is ended by SIGTERM; the Windows build's
// own checks (tests/windows) run tarnwick.exe under Wine instead.
#ifdef _WIN32
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "runs the client through a POSIX shell and ends it with SIGTERM"
#else
// Expands to an expression so that the semicolon after the macro still ends a statement.
#define SKIP_ON_WINDOWS() (void)0
#endif

using TempDir = testing::ScratchFolder;

TEST(ClientAssets, AtlasOutOfStepWithItsIndexEndsTheStart) {
    SKIP_ON_WINDOWS();
    TempDir t;
    const fs::path p = t.path / "project";
    const fs::path src = TARNWICK_SOURCE_DIR;
    for (const char* f : {kMapPath, kEntitiesPath, kFontPath}) {
        fs::create_directories((p / f).parent_path());
        fs::copy_file(src / f, p / f);
    }
    fs::create_directories((p / kAtlasImagePath).parent_path());
    // One pixel narrower than the 1024 of the image written next; the height agrees, so the width
    // alone is out of step.
    std::ofstream(p / kAtlasIndexPath) << R"({"atlas":{"width":1023,"height":480}})";
    test::PngImage image{1024, 480, 8, 6, false, std::vector<std::uint16_t>(1024u * 480u * 4u, 0), {}, {}};
    std::ofstream(p / kAtlasImagePath, std::ios::binary) << test::make_png(image);
    ClientRun r = run_client(p, t.path, 20);
    EXPECT_EQ(r.status, 1);
    // The whole of stderr is compared, so an additional warning would fail too.
    EXPECT_EQ(r.err, std::string("Tarnwick: ") + kAtlasMismatchMessage + "\n");
}

TEST(ClientAssets, AnEmptyFolderStartsOnTheBuiltInCopies) {
    SKIP_ON_WINDOWS();
    TempDir t;
    fs::create_directories(t.path / "empty");
    // A client that starts well keeps running until SIGTERM after 10 seconds, so expect the test
    // to take that long.
    ClientRun r = run_client(t.path / "empty", t.path, 10);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tarnwick
