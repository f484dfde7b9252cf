/*
 * Checks how assets load from a project folder and what the embedded copies hold. Loading tests
 * fill a scratch folder with a small complete project, change a part of it and compare the loaded
 * values or the error text, which load_error reduces to one string. Environment variables come
 * from a lookup built over a map, so a test sets them without touching the process's environment.
 * Other tests hold index sizes against an atlas size, and check the embedded index against the
 * embedded PNG's bytes, its sprite bounds and the sprite ids its items and outfits refer to.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/assets.hpp"
#include "engine/platform/files.hpp"
#include "runtime/embedded.hpp"
#include "support/png_fixture.hpp"
#include "support/test_paths.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

using TempDir = testing::ScratchFolder;

// Replaces the whole content of an existing file, so a case can overwrite what fill_project wrote.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // loader opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string png(std::uint32_t w, std::uint32_t h) {
    // Eight-bit RGBA needs four samples a pixel, so png(4, 2) passes 32 of them, all 200. The
    // width is widened to size_t first so that the product is not computed in 32 bits.
    test::PngImage s{w, h, 8, 6, false, std::vector<std::uint16_t>(std::size_t{w} * h * 4, 200), {}, {}};
    return test::make_png(s);
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
    // The lookup owns its copy of the variables, because it outlives this call.
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // A variable that is absent gives nullopt and one set to "" gives an empty string; the
        // "empty counts as set" case below depends on that difference.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// A complete small project: 4x2 atlas and its index, map, entities, the real font, and two
// login images.
void fill_project(const fs::path& p) {
    write(p / kMapPath, R"({"floors":[]})");
    write(p / kEntitiesPath, R"({"creatures":{}})");
    write(p / kAtlasIndexPath, R"({"atlas":{"width":4,"height":2}})");
    write(p / kAtlasImagePath, png(4, 2));
    // copy_file does not create folders, so the font's parent folder has to be there first.
    fs::create_directories((p / kFontPath).parent_path());
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / kFontPath, p / kFontPath);
    // Written out of name order on purpose of the check: LoadsASmallProject expects "a" before "b"
    // in the size table.
    write(p / kLoginImagesPath / "b.png", png(3, 1));
    write(p / kLoginImagesPath / "a.png", png(1, 2));
}

// A project file's name as the loader writes it: joined in the system's own separator.
std::string shown(const fs::path& project, std::string_view relative) {
    return path_to_utf8(join_utf8(project, relative));
}

// Answers "ok" or the error text, so success and failure can be compared as one string. The
// default lookup knows no variables, which leaves the map at its default path.
std::string load_error(const fs::path& p, const EnvLookup& env = env_of({})) {
    auto b = load_project_assets(p, env);
    return b ? std::string("ok") : b.error().text;
}

TEST(ProjectAssets, LoadsASmallProject) {
    TempDir t;
    fill_project(t.path);
    EXPECT_TRUE(project_holds_atlas(t.path));
    auto b = load_project_assets(t.path, env_of({}));
    ASSERT_TRUE(b) << b.error().text;
    EXPECT_EQ(b->atlas_width, 4u);
    EXPECT_EQ(b->atlas_height, 2u);
    EXPECT_EQ(protocol::write_json(b->map), R"({"floors":[]})");
    EXPECT_EQ(protocol::write_json(image_size_table(b->ui_images)),
              R"({"a":{"height":2,"width":1},"b":{"height":1,"width":3}})");
    EXPECT_FALSE(b->font.glyphs.empty());
}

TEST(ProjectAssets, LayoutTable) {
    // What the system says of a file that is not there (on Windows, a missing folder on the
    // way says more).
    auto missing = [](const fs::path& file) {
        // The failing open leaves behind the error that the next line turns into text. If the open
        // succeeded, that text would describe something else, hence the check.
        EXPECT_EQ(system_file_ops().open(file, OpenMode::Read), kNoFile);
        return system_error_text(last_file_error());
    };
    struct Case {
        const char* name;
        // Both functions get the project folder: change edits the filled project, and want builds
        // the expected text from paths known only once the scratch folder exists. They are
        // std::function because some of the lambdas capture `missing`.
        std::function<void(const fs::path&)> change;
        std::function<std::string(const fs::path&)> want;  // "ok" or the error
    };
    const std::vector<Case> cases = {
        {"atlas.png alone", [](const fs::path& p) {
             // Removes the project folder itself; write creates it again for the atlas alone. Map,
             // entities, index and font are then all absent, and the expected error names the map,
             // so the map has to be the first one reported.
             fs::remove_all(p);
             write(p / kAtlasImagePath, png(4, 2));
         }, [&](const fs::path& p) { return shown(p, kMapPath) + ": " + missing(p / kMapPath); }},
        {"no entities", [](const fs::path& p) { fs::remove(p / kEntitiesPath); },
         [&](const fs::path& p) { return shown(p, kEntitiesPath) + ": " + missing(p / kEntitiesPath); }},
        {"no index", [](const fs::path& p) { fs::remove(p / kAtlasIndexPath); },
         [&](const fs::path& p) { return shown(p, kAtlasIndexPath) + ": " + missing(p / kAtlasIndexPath); }},
        {"no font: its relative name", [](const fs::path& p) { fs::remove(p / kFontPath); },
         [&](const fs::path& p) { return std::string(kFontPath) + ": " + missing(p / kFontPath); }},
        {"broken font", [](const fs::path& p) { write(p / kFontPath, "not a font"); },
         [](const fs::path&) { return std::string(kFontPath) + ": fonte inválida: "; }},
        {"index out of step", [](const fs::path& p) { write(p / kAtlasIndexPath, R"({"atlas":{"width":5,"height":2}})"); },
         [](const fs::path&) { return std::string(kAtlasMismatchMessage); }},
        {"broken index json", [](const fs::path& p) { write(p / kAtlasIndexPath, "{"); },
         [](const fs::path& p) { return shown(p, kAtlasIndexPath) + ": JSON inválido: "; }},
        {"upper-case extension ignored", [](const fs::path& p) { write(p / kLoginImagesPath / "X.PNG", "junk"); },
         [](const fs::path&) { return std::string("ok"); }},
        {"no extension ignored", [](const fs::path& p) { write(p / kLoginImagesPath / "README", "junk"); },
         [](const fs::path&) { return std::string("ok"); }},
        {"a .png that is no PNG", [](const fs::path& p) { write(p / kLoginImagesPath / "bad.png", "junk"); },
         [](const fs::path& p) { return shown(p, std::string(kLoginImagesPath) + "/bad.png") + ": "; }},
#ifndef _WIN32  // Windows names are UTF-16: none reads back as bytes that are not UTF-8
        {"stem not utf-8", [](const fs::path& p) { write(p / kLoginImagesPath / "b\xff.png", png(1, 1)); },
         [](const fs::path& p) {
             return shown(p, kLoginImagesPath) + "/b\\xff.png: Nome de imagem inválido";
         }},
#endif
        {"entities is a directory", [](const fs::path& p) {
             // The file has to go first: create_directories fails on a path that exists and is not
             // a folder.
             fs::remove(p / kEntitiesPath);
             fs::create_directories(p / kEntitiesPath);
         }, [](const fs::path& p) { return shown(p, kEntitiesPath) + ": " + system_error_text(a_folder_error()); }},
#ifndef _WIN32  // Windows folders hold no named pipes
        {"map is a fifo", [](const fs::path& p) {
             // mkfifo fails when the name is taken, so the regular map file is removed before it.
             fs::remove(p / kMapPath);
             ::mkfifo((p / kMapPath).c_str(), 0600);
         }, [](const fs::path& p) { return shown(p, kMapPath) + ": não é um arquivo comum"; }},
#endif
        {"map of 257 MiB", [](const fs::path& p) {
             // Growing the file to 269,484,032 bytes fills it with zeros without the test writing
             // them. Zeros after the map's text would also be bad JSON, so the expected message
             // shows that the size is judged before the content.
             fs::resize_file(p / kMapPath, 257ULL << 20);
         }, [](const fs::path& p) { return shown(p, kMapPath) + ": arquivo grande demais"; }},
        {"index of 65 MiB", [](const fs::path& p) {
             // The index has a lower limit than the map: 65 MiB is already too much here.
             fs::resize_file(p / kAtlasIndexPath, 65ULL << 20);
         }, [](const fs::path& p) { return shown(p, kAtlasIndexPath) + ": arquivo grande demais"; }},
    };
    for (const auto& c : cases) {
        // A fresh project for each case keeps one change from leaking into the next.
        TempDir t;
        fill_project(t.path);
        c.change(t.path);
        // A fifo opened for reading would wait for a writer for good: the test's time limit.
        const std::string got = load_error(t.path);
        // Worked out after the change, since `missing` expects the file to be gone already.
        const std::string want = c.want(t.path);
        // A wanted text ending in ": " is only a prefix, because the decoder's or parser's own
        // wording follows it, as in "fonte inválida: ". Any other text must match in full.
        if (want.ends_with(": ")) EXPECT_TRUE(got.starts_with(want)) << c.name << ": " << got;
        else EXPECT_EQ(got, want) << c.name;
    }
}

// The login images are optional: without their folder the load succeeds with an empty list,
// whereas a missing map, entities file, index or font is an error.
TEST(ProjectAssets, NoLoginFolderGivesNoImages) {
    TempDir t;
    fill_project(t.path);
    fs::remove_all(t.path / kLoginImagesPath);
    auto b = load_project_assets(t.path, env_of({}));
    ASSERT_TRUE(b) << b.error().text;
    EXPECT_TRUE(b->ui_images.empty());
}

TEST(ProjectAssets, HoldsAtlas) {
    TempDir t;
    EXPECT_FALSE(project_holds_atlas(t.path));
    // This makes a folder named like the atlas image itself, not just its parents.
    fs::create_directories(t.path / kAtlasImagePath);
    EXPECT_TRUE(project_holds_atlas(t.path)) << "a directory counts; loading then names it";
    // The folder is empty, so a plain remove is enough, and it frees the name for the link.
    fs::remove(t.path / kAtlasImagePath);
    std::error_code ec;
    // The error_code overload reports a refused link instead of throwing, so the test can skip
    // where links cannot be made.
    fs::create_symlink(t.path / "nowhere.png", t.path / kAtlasImagePath, ec);
    if (ec) GTEST_SKIP() << "no link could be made here (Wine makes none): " << ec.message();
    EXPECT_FALSE(project_holds_atlas(t.path)) << "a dangling link";
}

TEST(ProjectAssets, MapPathFromTheEnvironment) {
    // No such folder is needed, since the expectations compare path text only.
    const fs::path p = "/proj";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string want;
    };
    // A relative value is joined to the project and an absolute one replaces it. TARNWICK_MAP wins
    // over BRISEL_MAP even when it is empty, which leaves just "/proj/". A ".." stays in the path
    // unresolved.
    const Case cases[] = {
        {"default", {}, "/proj/src/maps/thornmere.json"},
        {"own variable", {{"TARNWICK_MAP", "m/a.json"}}, "/proj/m/a.json"},
        {"older variable", {{"BRISEL_MAP", "m/b.json"}}, "/proj/m/b.json"},
        {"own wins", {{"TARNWICK_MAP", "a.json"}, {"BRISEL_MAP", "b.json"}}, "/proj/a.json"},
        {"empty counts as set", {{"TARNWICK_MAP", ""}, {"BRISEL_MAP", "b.json"}}, "/proj/"},
        {"absolute", {{"TARNWICK_MAP", "/elsewhere/m.json"}}, "/elsewhere/m.json"},
        {"parent", {{"TARNWICK_MAP", "../m.json"}}, "/proj/../m.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::slashed(project_map_path(p, env_of(c.env))), c.want) << c.name;
}

TEST(ProjectAssets, CompiledSiblingChosenByAge) {
    TempDir t;
    fill_project(t.path);
    const fs::path kmap = join_utf8(t.path, "src/maps/thornmere.kmap");
    // The content is 64 bytes that the loader rejects, so an attempt to use this file shows up as
    // an error naming it.
    write(kmap, "TKMP" + std::string(60, '\0'));
    const auto now = fs::file_time_type::clock::now();
    // Both times are set explicitly, since two files written in quick succession may carry equal
    // or too close times. An hour either way is far beyond any file system's time resolution.
    fs::last_write_time(t.path / kMapPath, now);
    fs::last_write_time(kmap, now - std::chrono::hours(1));
    EXPECT_EQ(load_error(t.path), "ok") << "an older compiled map is not used";
    fs::last_write_time(kmap, now + std::chrono::hours(1));
    // Once the compiled map is newer it is chosen, and its failure is reported rather than covered
    // by falling back to the JSON map, which is still valid.
    EXPECT_TRUE(load_error(t.path).starts_with(path_to_utf8(kmap) + ": ")) << load_error(t.path);
}

TEST(ProjectAssets, JsonDepthAndNumbers) {
    TempDir t;
    fill_project(t.path);
    // The nesting limit is inclusive: 128 open brackets pass and 129 are refused.
    write(t.path / kEntitiesPath, std::string(128, '[') + std::string(128, ']'));
    EXPECT_EQ(load_error(t.path), "ok");
    write(t.path / kEntitiesPath, std::string(129, '[') + "1" + std::string(129, ']'));
    EXPECT_EQ(load_error(t.path), shown(t.path, kEntitiesPath) + ": JSON aninhado demais: mais de 128 níveis");
    // 1e400 is beyond the largest double, about 1.8e308, and must be an error rather than become
    // infinity.
    write(t.path / kEntitiesPath, "[1e400]");
    EXPECT_TRUE(load_error(t.path).starts_with(shown(t.path, kEntitiesPath) + ": JSON inválido"));
}

TEST(AtlasIndex, SizeCheck) {
    struct Case {
        const char* name;
        std::string index;
        bool ok;
    };
    // Sizes must be JSON integers equal to the image's: 1024.0 is refused although its value
    // matches. 4294968320 is 2^32 + 1024, so cutting it to 32 bits before comparing would wrongly
    // accept it.
    const Case cases[] = {
        {"integers", R"({"atlas":{"width":1024,"height":480}})", true},
        {"float width", R"({"atlas":{"width":1024.0,"height":480}})", false},
        {"string width", R"({"atlas":{"width":"1024","height":480}})", false},
        {"negative", R"({"atlas":{"width":-1024,"height":480}})", false},
        {"null", R"({"atlas":{"width":null,"height":480}})", false},
        {"missing", R"({"atlas":{"height":480}})", false},
        {"wraps to 1024 in 32 bits", R"({"atlas":{"width":4294968320,"height":480}})", false},
        {"height", R"({"atlas":{"width":1024,"height":481}})", false},
        {"atlas not an object", R"({"atlas":[1024,480]})", false},
        {"root not an object", R"([1024,480])", false},
    };
    for (const auto& c : cases) {
        auto r = check_atlas_size(*protocol::parse_json(c.index), 1024, 480);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        // A wrong type, a missing member and a wrong number all give the same message.
        if (!r) EXPECT_EQ(r.error().text, kAtlasMismatchMessage) << c.name;
    }
}

// The message tells the reader to run a script, so this fails when the script is moved or renamed
// without changing the message, or the other way round.
TEST(AtlasIndex, TheMismatchNamesAToolThatExists) {
    EXPECT_TRUE(fs::exists(fs::path(TARNWICK_SOURCE_DIR) / "tools/build-atlas.mjs"));
    EXPECT_NE(std::string(kAtlasMismatchMessage).find("node tools/build-atlas.mjs"), std::string::npos);
}

TEST(EmbeddedAssets, LoadAndHoldTheLoginImages) {
    auto b = load_embedded_assets();
    ASSERT_TRUE(b) << b.error().text;
    // Width, then height, by image name.
    const std::map<std::string, std::pair<int, int>> sizes = {
        {"background", {858, 341}}, {"btn_dark", {112, 53}},         {"btn_dark_hover", {112, 53}},
        {"btn_red", {112, 53}},     {"btn_red_hover", {112, 53}},    {"field", {40, 40}},
        {"gear", {43, 41}},         {"gem", {56, 57}},               {"icon_lock", {30, 29}},
        {"icon_user", {30, 28}},    {"logo", {493, 199}},            {"panel", {160, 146}},
        {"tarnwick_lettering", {121, 45}}, {"tarnwick_logo", {121, 105}}, {"tarnwick_mark", {91, 67}},
    };
    JsonObject want;
    for (const auto& [name, wh] : sizes) {
        want.set(name, JsonValue(JsonObject{{"width", wh.first}, {"height", wh.second}}));
    }
    // Comparing whole tables catches an extra image as well as a missing or resized one.
    EXPECT_EQ(image_size_table(b->ui_images), JsonValue(want));
    // Strictly ascending names mean the list is sorted and holds no duplicate.
    for (std::size_t i = 1; i < b->ui_images.size(); ++i) EXPECT_LT(b->ui_images[i - 1].name, b->ui_images[i].name);
}

TEST(EmbeddedAssets, IndexDescribesTheAtlas) {
    auto b = load_embedded_assets();
    ASSERT_TRUE(b) << b.error().text;
    const JsonValue& index = b->atlas_index;
    EXPECT_EQ(*index.find("format"), JsonValue("tarnwick.atlas"));
    EXPECT_EQ(*index.find("version"), JsonValue(6));
    EXPECT_EQ(*index.find("spriteSize"), JsonValue(16));
    // 64 columns of 16 pixels make the width of 1024 checked below.
    EXPECT_EQ(*index.find("cols"), JsonValue(64));
    EXPECT_EQ(b->atlas_width, 1024u);
    EXPECT_EQ(b->atlas_height, 480u);

    // The index's revision must be the SHA-256 of the PNG's bytes in lower-case hex, so changing
    // either one without the other fails here.
    const std::string_view png_bytes = embedded_data_atlas_png();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(png_bytes.data()), png_bytes.size(), digest);
    std::string hex;
    for (unsigned char c : digest) {
        static constexpr char kHex[] = "0123456789abcdef";
        // High half first: the byte 0xA7 becomes "a7".
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    EXPECT_EQ(*index.find("atlas")->find("revision"), JsonValue(hex));

    const JsonObject& sprites = *index.find("sprites")->get_object();
    // An empty sprite table would let the bounds loop pass without checking anything.
    ASSERT_FALSE(sprites.empty());
    for (const JsonMember& s : sprites) {
        const auto x = s.value.find("x")->get_uint64();
        const auto y = s.value.find("y")->get_uint64();
        const JsonValue* w = s.value.find("w");
        const JsonValue* h = s.value.find("h");
        // A sprite without w or h is 16 pixels in that direction: at x = 1008 with no w it ends at
        // 1024, exactly on the edge, and passes.
        const std::uint64_t ww = w ? *w->get_uint64() : 16, hh = h ? *h->get_uint64() : 16;
        ASSERT_TRUE(x && y) << s.key;
        EXPECT_LE(*x + ww, 1024u) << s.key;
        EXPECT_LE(*y + hh, 480u) << s.key;
    }
    // An absent list is accepted. A failed ASSERT returns from this lambda only, so the other ids
    // of that list are skipped while the remaining lists are still checked.
    auto check_ids = [&](const JsonValue* list, const std::string& where) {
        if (!list) return;
        for (const JsonValue& id : *list->get_array()) {
            ASSERT_TRUE(id.is_string()) << where;
            EXPECT_TRUE(sprites.contains(*id.get_string())) << where << ": " << *id.get_string();
        }
    };
    for (const JsonMember& item : *index.find("items")->get_object()) check_ids(item.value.find("sprites"), item.key);
    for (const JsonMember& outfit : *index.find("outfits")->get_object()) {
        check_ids(outfit.value.find("sprites"), outfit.key);
        // The label gets " dead" so that a failure tells which of the outfit's two lists holds the
        // unknown id.
        check_ids(outfit.value.find("dead"), outfit.key + " dead");
    }
}

}  // namespace
}  // namespace tarnwick
