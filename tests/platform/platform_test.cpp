// The platform layer's services, the same cases on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/platform/sockets.hpp"
#include "engine/platform/utf16.hpp"
#include "engine/platform/windows_path.hpp"
#include "support/links.hpp"
#include "support/test_paths.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("tarnwick_platform_" + std::string(info->name()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes through the system's table: open, write, sync, close.
    static void write(const fs::path& path, std::string_view bytes, OpenMode mode = OpenMode::Replace) {
        const FileOps& ops = system_file_ops();
        FileHandle f = ops.open(path, mode);
        ASSERT_NE(f, kNoFile) << system_error_text(last_file_error());
        ASSERT_EQ(ops.write(f, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
        ASSERT_EQ(ops.sync(f), 0);
        ASSERT_EQ(ops.close(f), 0);
    }
    static std::string read(const fs::path& path) {
        auto text = read_regular_file(path, 1 << 20);
        return text ? *text : "<" + text.error().text + ">";
    }

    fs::path root_;
};

// An owned file is closed once, through the table that opened it: when a move replaces it,
// when it is closed by hand (with the close's result), and at the end of its scope, where the
// error of the call that ended the scope stays readable.
TEST_F(PlatformFiles, OwnedFileClosesOnceThroughItsTable) {
    static int closes = 0;
    FileOps ops = system_file_ops();
    ops.close = [](FileHandle f) {
        ++closes;
        set_last_file_error(0);  // a close that succeeds may clear the error, as Windows' may
        return system_file_ops().close(f);
    };
    write(root_ / "f", "x");
    {
        OwnedFile a(ops, root_ / "f", OpenMode::Read);
        ASSERT_TRUE(a);
        OwnedFile b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(closes, 0);
        b = OwnedFile(ops, root_ / "f", OpenMode::Read);  // the first handle goes here
        EXPECT_EQ(closes, 1);
        OwnedFile c(ops, root_ / "f", OpenMode::Read);
        EXPECT_EQ(c.close(), 0);
        EXPECT_FALSE(c);
        EXPECT_EQ(closes, 2);
        set_last_file_error(not_a_folder_error());  // the failure that ends the scope
    }
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(last_file_error(), not_a_folder_error());
    const OwnedFile none(ops, root_ / "absent", OpenMode::Read);
    EXPECT_FALSE(none);
    EXPECT_TRUE(is_missing_error(last_file_error()));
}

// A folder named outside ASCII, given as UTF-8 the way arguments, variables and manifests give
// it, is the same folder through every call and reads back as the same text.
TEST_F(PlatformFiles, Utf8NamesHoldThroughEveryCall) {
    const std::string name = "Jogos/Tarnwick Ção";
    const fs::path folder = root_ / path_from_utf8(name);
    const FileOps& ops = system_file_ops();
    ASSERT_EQ(ops.make_folder(folder.parent_path()), 0);
    ASSERT_EQ(ops.make_folder(folder), 0);
    write(folder / path_from_utf8("configuração.json"), "{}");
    EXPECT_EQ(read(folder / path_from_utf8("configuração.json")), "{}");
    const auto items = folder_items(folder).value_or(std::vector<fs::path>{});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(path_to_utf8(items[0].filename()), "configuração.json");
    EXPECT_TRUE(path_to_utf8(items[0]).ends_with("Tarnwick Ção/configuração.json") ||
                path_to_utf8(items[0]).ends_with("Tarnwick Ção\\configuração.json"));
    EXPECT_FALSE(folder_items(folder / "missing"));
    FileInfo info;
    ASSERT_EQ(ops.info(folder, &info), 0);
    EXPECT_EQ(info.kind, FileKind::Folder);
}

TEST_F(PlatformFiles, InfoTellsKindsApartWithoutFollowingLinks) {
    write(root_ / "file", "abc");
    fs::create_directory(root_ / "folder");
    const bool links = testing::make_link(root_ / "folder", root_ / "folder_link");
    const FileOps& ops = system_file_ops();
    struct Case {
        const char* name;
        FileKind want;
    };
    for (const Case& c : {Case{"file", FileKind::File}, Case{"folder", FileKind::Folder}, Case{"folder_link", FileKind::Link}}) {
        if (c.want == FileKind::Link && !links) continue;
        FileInfo info;
        ASSERT_EQ(ops.info(root_ / c.name, &info), 0) << c.name;
        EXPECT_EQ(info.kind, c.want) << c.name;
    }
    FileInfo info;
    EXPECT_EQ(ops.info(root_ / "missing", &info), -1);
    EXPECT_TRUE(is_missing_error(last_file_error()));
    EXPECT_EQ(ops.info(root_ / "missing" / "below", &info), -1);
    EXPECT_TRUE(is_missing_error(last_file_error()));
    if (links) {
        // Opening through the link is refused, and removing it leaves the folder.
        EXPECT_EQ(ops.open(root_ / "folder_link", OpenMode::Read), kNoFile);
        EXPECT_EQ(ops.remove_file(root_ / "folder_link"), 0);
        EXPECT_TRUE(fs::is_directory(root_ / "folder"));
    } else {
        GTEST_SKIP() << "this system made neither a symbolic link nor a junction";
    }
}

TEST_F(PlatformFiles, RenameReplacesTheTargetAndCreateNewRefusesAnyItem) {
    write(root_ / "target", "old");
    write(root_ / "target.tmp", "new");
    const FileOps& ops = system_file_ops();
    ASSERT_EQ(ops.rename(root_ / "target.tmp", root_ / "target"), 0) << system_error_text(last_file_error());
    EXPECT_EQ(read(root_ / "target"), "new");
    EXPECT_FALSE(fs::exists(root_ / "target.tmp"));
    EXPECT_EQ(ops.open(root_ / "target", OpenMode::CreateNew), kNoFile);
    EXPECT_TRUE(is_exists_error(last_file_error()));
    // A folder moves to a free name.
    fs::create_directory(root_ / "staging");
    write(root_ / "staging" / "a", "a");
    ASSERT_EQ(ops.rename(root_ / "staging", root_ / "ready"), 0) << system_error_text(last_file_error());
    EXPECT_EQ(read(root_ / "ready" / "a"), "a");
}

TEST_F(PlatformFiles, ASecondLockIsBusyUntilTheFirstCloses) {
    const FileOps& ops = system_file_ops();
    FileHandle first = ops.open(root_ / "lock", OpenMode::Lock);
    FileHandle second = ops.open(root_ / "lock", OpenMode::Lock);
    ASSERT_NE(first, kNoFile);
    ASSERT_NE(second, kNoFile);
    ASSERT_EQ(ops.try_lock(first), 0);
    EXPECT_EQ(ops.try_lock(second), -1);
    EXPECT_TRUE(is_busy_error(last_file_error()));
    ops.close(first);
    EXPECT_EQ(ops.try_lock(second), 0);
    ops.close(second);
}

TEST_F(PlatformFiles, ReadRegularFileRefusesFoldersAndLargeFiles) {
    write(root_ / "big", std::string(11, 'x'));
    fs::create_directory(root_ / "folder");
    auto big = read_regular_file(root_ / "big", 10);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text, path_to_utf8(root_ / "big") + ": arquivo grande demais");
    auto folder = read_regular_file(root_ / "folder", 10);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().text.starts_with(path_to_utf8(root_ / "folder") + ": "));
    const std::string shown = "mapa";
    auto missing = read_regular_file(root_ / "missing", 10, &shown);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "mapa: " + system_error_text(last_file_error()));
}

// The one converter pair: every UTF-16 text the system gives survives the trip through UTF-8;
// a UTF-8 text survives the trip through UTF-16 when it is valid apart from lone surrogates'
// three-byte forms; bytes that are no UTF-8 read as U+FFFD, one for each longest start of a
// sequence.
TEST(PlatformText, Utf8AndUtf16) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
        std::optional<std::string> back_as;  // what utf8 comes back as from UTF-16; none: itself
    };
    const Case cases[] = {
        {"empty", "", u"", {}},
        {"ASCII", "data/a.txt", u"data/a.txt", {}},
        {"accents", "Tarnwick Ção", u"Tarnwick Ção", {}},
        {"last of the basic plane", "\xEF\xBF\xBF", u"\uFFFF", {}},
        {"first beyond the basic plane", "\xF0\x90\x80\x80", u"\U00010000", {}},
        {"beyond the basic plane", "\xF0\x9F\x98\x80", u"\U0001F600", {}},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", {}},
        {"lone high surrogate", "a\xED\xA0\x80", u"a\xD800", {}},
        {"lone low surrogate", "\xED\xBF\xBFz", u"\xDFFFz", {}},
        {"pair in the wrong order", "\xED\xB0\x80\xED\xA0\x80", u"\xDC00\xD800", {}},
        {"pair written as two surrogates", "\xED\xA0\x80\xED\xB0\x80", u"\xD800\xDC00", "\xF0\x90\x80\x80"},
        {"invalid byte", "a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
        {"cut-off sequence", "\xE2\x82" "z", u"\uFFFDz", "\xEF\xBF\xBDz"},
        {"overlong form", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(utf8_from_utf16(utf16_from_utf8(c.utf8)), c.back_as.value_or(c.utf8)) << c.name;
        EXPECT_EQ(utf16_from_utf8(utf8_from_utf16(c.utf16)), c.utf16) << c.name;
    }
}

// A relative path is joined segment by segment, in the system's own separator.
TEST(PlatformPaths, JoinUtf8TakesOneSegmentAtATime) {
    const fs::path joined = join_utf8(path_from_utf8("pasta Ção"), "src/data//entities.json");
    EXPECT_EQ(joined, path_from_utf8("pasta Ção") / "src" / "data" / "entities.json");
#ifdef _WIN32
    EXPECT_EQ(path_to_utf8(joined), "pasta Ção\\src\\data\\entities.json");
    // After "\\?\" a "/" is no separator: the join never writes one.
    EXPECT_EQ(path_to_utf8(join_utf8(path_from_utf8("\\\\?\\C:\\p"), "a/b")), "\\\\?\\C:\\p\\a\\b");
#else
    EXPECT_EQ(path_to_utf8(joined), "pasta Ção/src/data/entities.json");
#endif
}

// Past MAX_PATH Windows' wide calls reach the file system only in the extended-length form:
// a drive path as "\\?\C:\...", a share's as "\\?\UNC\server\share\...", with back slashes only
// and "." and ".." taken out; what is short, relative or already a device or extended-length
// path goes as given. What the system hands back in that form reads again in the plain one.
TEST(PlatformPaths, LongPathsTakeTheExtendedLengthForm) {
    const std::wstring deep = std::wstring(130, L'a') + L"\\" + std::wstring(130, L'b');
    const std::wstring deep_slashes = std::wstring(130, L'a') + L"/" + std::wstring(130, L'b');
    struct Case {
        const char* name;
        std::wstring given, want;
    };
    const Case cases[] = {
        {"short drive path", L"C:\\a\\b", L"C:\\a\\b"},
        {"short share path", L"\\\\srv\\share\\a", L"\\\\srv\\share\\a"},
        {"drive path", L"C:\\x\\" + deep, L"\\\\?\\C:\\x\\" + deep},
        {"share path", L"\\\\srv\\share\\" + deep, L"\\\\?\\UNC\\srv\\share\\" + deep},
        {"share path in forward slashes with dots", L"//srv/share/./x/../" + deep_slashes,
         L"\\\\?\\UNC\\srv\\share\\" + deep},
        {"drive path climbing above its root", L"C:\\..\\..\\" + deep, L"\\\\?\\C:\\" + deep},
        {"share path climbing above its share", L"\\\\srv\\share\\..\\" + deep, L"\\\\?\\UNC\\srv\\share\\" + deep},
        {"doubled separators", L"C:\\\\" + deep + L"\\\\c", L"\\\\?\\C:\\" + deep + L"\\c"},
        {"folder's separator kept", L"C:\\" + deep + L"\\", L"\\\\?\\C:\\" + deep + L"\\"},
        {"ending in ..", L"C:\\" + deep + L"\\c\\..", L"\\\\?\\C:\\" + deep + L"\\"},
        {"extended-length drive path", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {"extended-length share path", L"\\\\?\\UNC\\srv\\share\\" + deep, L"\\\\?\\UNC\\srv\\share\\" + deep},
        {"device path", L"\\\\.\\pipe\\" + deep, L"\\\\.\\pipe\\" + deep},
        {"relative path", deep + L"\\c", deep + L"\\c"},
        {"drive-relative path", L"C:" + deep, L"C:" + deep},
        {"rooted path without a drive", L"\\" + deep, L"\\" + deep},
        {"share without its name", L"\\\\srv\\\\" + deep, L"\\\\srv\\\\" + deep},
    };
    for (const Case& c : cases) EXPECT_EQ(extended_length_path(c.given), c.want) << c.name;

    const Case plain[] = {
        {"drive path", L"\\\\?\\C:\\" + deep, L"C:\\" + deep},
        {"drive root", L"\\\\?\\D:\\", L"D:\\"},
        {"share path", L"\\\\?\\UNC\\srv\\share\\x", L"\\\\srv\\share\\x"},
        {"volume name", L"\\\\?\\Volume{1}\\x", L"\\\\?\\Volume{1}\\x"},
        {"plain path", L"C:\\x", L"C:\\x"},
    };
    for (const Case& c : plain) EXPECT_EQ(plain_path(c.given), c.want) << c.name;
}

// A project folder written any of the ways its system takes is made absolute once, as the
// system reads it, and its files are found through joined paths. A link to it (a junction on
// Windows) is followed, with or without a separator after it, so nothing joined onto it
// meets the link.
TEST_F(PlatformFiles, AFolderFromOutsideIsTakenAsTheSystemReadsIt) {
    const fs::path folder = root_ / path_from_utf8("Projeto Ção");
    ASSERT_EQ(system_file_ops().make_folder(folder), 0);
    ASSERT_EQ(system_file_ops().make_folder(join_utf8(folder, "src")), 0);
    ASSERT_EQ(system_file_ops().make_folder(join_utf8(folder, "src/data")), 0);
    write(join_utf8(folder, "src/data/a.json"), "{}");
    const std::string full = path_to_utf8(folder);
    struct Form {
        const char* name;
        std::string given, want;
    };
    std::vector<Form> forms = {{"absolute", full, full}, {"relative", "Projeto Ção", full}};
#ifdef _WIN32
    std::string slashes = full;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    forms.push_back({"long-path prefix", "\\\\?\\" + full, "\\\\?\\" + full});
    forms.push_back({"trailing space", full + " ", full});
    forms.push_back({"trailing dot", full + ".", full});
    forms.push_back({"forward slashes", slashes, full});
    forms.push_back({"drive-relative", full.substr(0, 2) + "Projeto Ção", full});
    forms.push_back({"trailing separator", full + "\\", full});
#else
    forms.push_back({"trailing separator", full + "//", full});
#endif
    if (testing::make_link(path_from_utf8("Projeto Ção"), root_ / "link")) {
        const std::string real = path_to_utf8(fs::canonical(folder));
        forms.push_back({"link", "link", real});
        forms.push_back({"link and a separator", path_to_utf8(root_ / "link") + "/", real});
    } else {
        std::printf("this system makes no link: the link forms are left out\n");
    }
    const fs::path cwd = fs::current_path();
    fs::current_path(root_);
    for (const Form& f : forms) {
        const fs::path got = system_absolute_folder(path_from_utf8(f.given));
        EXPECT_EQ(path_to_utf8(got), f.want) << f.name;
        EXPECT_EQ(read(join_utf8(got, "src/data/a.json")), "{}") << f.name;
    }
    fs::current_path(cwd);
}

TEST(PlatformProcess, ExecutablePathIsThisTestProgram) {
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_TRUE(path_to_utf8(exe->filename()).starts_with("platform_tests"));
    std::error_code ec;
    EXPECT_TRUE(fs::is_regular_file(*exe, ec));
}

TEST(PlatformProcess, SpawningAProgramThatIsNotThereIsAnError) {
    auto r = spawn_detached({"tarnwick-no-such-program-here"});
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_FALSE(spawn_detached({}));
}

// 32 MiB in blocks of 4 KiB, every page written: resident memory and malloc's blocks in use
// both rise by most of it, and what malloc holds is never less than what it handed out.
TEST(PlatformProcess, MemoryFiguresCountWhatTheProgramTakes) {
    constexpr std::size_t kBlock = 4096, kBlocks = 8192;
    const ProcessMemory before = process_memory();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::make_unique<char[]>(kBlock));
        std::fill_n(blocks.back().get(), kBlock, static_cast<char>(i | 1));
    }
    const ProcessMemory after = process_memory();
    constexpr std::uint64_t kMost = kBlock * kBlocks * 3 / 4;
    ASSERT_TRUE(before.resident_bytes && after.resident_bytes);
    EXPECT_GE(*after.resident_bytes, *before.resident_bytes + kMost);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator keeps its own books
    ASSERT_TRUE(before.heap_in_use && after.heap_in_use && after.heap_held);
    EXPECT_GE(*after.heap_in_use, *before.heap_in_use + kMost);
    EXPECT_GE(*after.heap_held, *after.heap_in_use);
#endif
}

#ifdef _WIN32
// CreateProcessW hands the child one line; the C runtime's parser must give back each
// argument byte for byte.
TEST(PlatformProcess, CommandLineQuotingRoundTrips) {
    const std::vector<std::string> args = {
        "C:\\Jogos\\Tarnwick Ção\\tarnwick.exe", "", "plain", "two words", "quote\"inside", "trailing\\",
        "trailing space\\", "\\\\server\\share\\", "--login-url=https://a.example/x?y=\"1\""};
    const std::wstring line = windows_command_line(args);
    EXPECT_EQ(line.find(L'\n'), std::wstring::npos);
    const std::vector<std::string> back = command_line_words(line);
    EXPECT_EQ(back, args);
}

// Started as "rundll32.exe" by the case below: leaves a mark beside itself.
TEST(PlatformProcess, PlantedCopyMarksItsFolder) {
    if (!std::getenv("TARNWICK_PLATFORM_MARK")) GTEST_SKIP() << "only run as the copy the page case starts";
    const FileOps& ops = system_file_ops();
    ops.close(ops.open(executable_path()->parent_path() / "started", OpenMode::Replace));
}

// A web page opens through the system folder's rundll32.exe, never through one placed in the
// working folder or beside the executable, which Windows would find first by the bare name.
TEST(PlatformProcess, PagesOpenThroughTheSystemFoldersProgram) {
    const char* root = std::getenv("SystemRoot");
    ASSERT_TRUE(root);
    const std::vector<std::string> command = open_url_command("https://a.example/pt-br/account");
    ASSERT_EQ(command.size(), 3u);
    const fs::path program = path_from_utf8(command[0]);
    EXPECT_TRUE(program.is_absolute());
    auto lowered = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    EXPECT_EQ(lowered(path_to_utf8(program)), lowered(path_to_utf8(path_from_utf8(root) / "system32" / "rundll32.exe")));
    EXPECT_EQ(command[1], "url.dll,FileProtocolHandler");
    EXPECT_EQ(command[2], "https://a.example/pt-br/account");
    EXPECT_TRUE(windows_command_line(command).starts_with(program.native()));

    // Copies of this program stand in as the system's rundll32.exe and as two planted ones.
    testing::ScratchFolder system("tarnwick-system-"), work("tarnwick-work-");
    const fs::path self = *executable_path();
    const fs::path planted[] = {work.path / "rundll32.exe", self.parent_path() / "rundll32.exe"};
    struct Cleanup {
        const fs::path* planted;
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::current_path(folder, ec);
            for (int i = 0; i < 2; ++i) fs::remove(planted[i], ec), fs::remove(planted[i].parent_path() / "started", ec);
            _putenv_s("TARNWICK_PLATFORM_MARK", "");
            _putenv_s("GTEST_FILTER", "");
        }
    } cleanup{planted, fs::current_path()};
    fs::copy_file(self, system.path / "rundll32.exe");
    for (const fs::path& p : planted) fs::copy_file(self, p, fs::copy_options::overwrite_existing);
    fs::current_path(work.path);
    ASSERT_EQ(_putenv_s("TARNWICK_PLATFORM_MARK", "1"), 0);
    ASSERT_EQ(_putenv_s("GTEST_FILTER", "PlatformProcess.PlantedCopyMarksItsFolder"), 0);
    ASSERT_TRUE(spawn_detached(open_url_command("https://a.example/", system.path)));
    // Exactly one copy starts: once the system folder's has, the planted ones never will.
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
        started = fs::exists(system.path / "started");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    for (const fs::path& p : planted) EXPECT_FALSE(fs::exists(p.parent_path() / "started")) << path_to_utf8(p);
    // The copy that ran may hold its file a moment after it has ended.
    std::error_code ec;
    for (int i = 0; i < 200 && (fs::remove(system.path / "rundll32.exe", ec), ec); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif

// A copy of this program started by the case below: it says it runs, then waits for the word
// to stop. Without the variable it is no case of its own.
TEST(PlatformProcess, RunningCopyWaitsForItsStopFile) {
    const char* folder = std::getenv("TARNWICK_PLATFORM_RUNNING_COPY");
    if (!folder) GTEST_SKIP() << "only run as the copy the replacement case starts";
    const fs::path dir = path_from_utf8(folder);
    const FileOps& ops = system_file_ops();
    ops.close(ops.open(dir / "started", OpenMode::Replace));
    for (int i = 0; i < 6000 && !fs::exists(dir / "stop"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first copy to end takes "ended.1", the second "ended.2".
    if (FileHandle f = ops.open(dir / "ended.1", OpenMode::CreateNew); f != kNoFile) ops.close(f);
    else ops.close(ops.open(dir / "ended.2", OpenMode::CreateNew));
}

// What the updater does to its own executable: a running program is renamed aside into
// ".update/old", a new one takes its name and starts, and the old one goes once it has ended.
TEST(PlatformProcess, ARunningProgramIsMovedAsideAndItsReplacementStarts) {
    const fs::path dir = fs::temp_directory_path() / path_from_utf8("tarnwick_running Ção");
    // A program that has just ended may hold its file a moment longer (under Wine too).
    auto remove_when_free = [&dir] {
        std::error_code ec;
        for (int i = 0; i < 200 && (fs::remove_all(dir, ec), ec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    remove_when_free();
    fs::create_directories(dir / ".update" / "old");
    const auto self = executable_path();
    ASSERT_TRUE(self);
    const fs::path program = dir / "tarnwick.exe";
    fs::copy_file(*self, program);
#ifdef _WIN32
    ASSERT_EQ(_putenv_s("TARNWICK_PLATFORM_RUNNING_COPY", path_to_utf8(dir).c_str()), 0);
#else
    ASSERT_EQ(::setenv("TARNWICK_PLATFORM_RUNNING_COPY", path_to_utf8(dir).c_str(), 1), 0);
#endif
    const std::vector<std::string> run = {path_to_utf8(program), "--gtest_filter=PlatformProcess.RunningCopyWaitsForItsStopFile"};
    ASSERT_TRUE(spawn_detached(run));
    auto wait_for = [](const fs::path& p) {
        for (int i = 0; i < 6000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(p);
    };
    ASSERT_TRUE(wait_for(dir / "started"));

    const FileOps& ops = system_file_ops();
    const fs::path old = dir / ".update" / "old" / "tarnwick.exe";
    ASSERT_EQ(ops.rename(program, old), 0) << system_error_text(last_file_error());
    fs::copy_file(*self, program);
    fs::remove(dir / "started");
    ASSERT_TRUE(spawn_detached(run));
    EXPECT_TRUE(wait_for(dir / "started"));  // the replacement runs under the old name

    { std::ofstream(dir / "stop") << "stop"; }
    EXPECT_TRUE(wait_for(dir / "ended.1"));
    EXPECT_TRUE(wait_for(dir / "ended.2"));
    // Both copies have ended: the old one can be removed now (a running one may refuse it).
    bool removed = false;
    for (int i = 0; i < 6000 && !removed; ++i) {
        removed = ops.remove_file(old) == 0 || !fs::exists(old);
        if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(removed);
#ifdef _WIN32
    _putenv_s("TARNWICK_PLATFORM_RUNNING_COPY", "");
#else
    ::unsetenv("TARNWICK_PLATFORM_RUNNING_COPY");
#endif
    remove_when_free();
}

TEST(PlatformSockets, ConnectErrorsAreThePlayersWords) {
    auto address = resolve_host("127.0.0.1", 1, "inválido");
    ASSERT_TRUE(address) << address.error().text;
    // Nothing listens on port 1 of the loopback here.
    auto refused = Socket::connect(*address, std::chrono::milliseconds(2000));
    ASSERT_FALSE(refused);
    EXPECT_EQ(socket_error_text(refused.error()), "conexão recusada");
    auto with_nul = resolve_host(std::string("a\0b", 3), 1, "inválido");
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().text, "inválido");
    auto v6 = resolve_host("::1", 443, "inválido");
    EXPECT_TRUE(v6);
}

}  // namespace
}  // namespace tarnwick
