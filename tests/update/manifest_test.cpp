/*
 * Checks the update manifest code from its text encodings up to a release installed on disk,
 * comparing results and the exact Portuguese error texts, so rewording a message breaks these
 * tests. Most tests walk a table of rows, and two helpers glue together JSON text that the
 * decoding and signature tests feed to the manifest functions. Fallible calls return either a
 * value or an error with a text, and the tests settle which one they hold before they read a
 * value. Tests that touch the disk work in a temporary folder of their own and share no state with
 * the others.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/update/manifest.hpp"
#include "support/update_release.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::update;
using tarnwick::testing::Release;
using tarnwick::testing::SigningKey;
using tarnwick::testing::TempDir;
namespace fs = std::filesystem;

TEST(Base64, Decode) {
    struct Case {
        const char* name;
        std::string input;
        bool ok;
        std::string want;
    };
    // Padding may stand only at the very end, and white space is dropped around the text but not
    // inside it. In "QR==", Q is 010000 and R is 010001: the first eight bits give 01000001, which
    // is "A", and the four bits left over are ignored even though they are not zero.
    const Case cases[] = {
        {"one byte", "QQ==", true, "A"},
        {"low bits of last character ignored", "QR==", true, "A"},
        {"white space around", " QUJD\n", true, "ABC"},
        {"unicode space around", "\xC2\xA0QUJD\xE2\x80\x83", true, "ABC"},
        {"empty", "", true, ""},
        {"two bytes", "QUI=", true, "AB"},
        {"three characters", "QUJ", false, ""},
        {"three padding signs", "Q===", false, ""},
        {"padding before the last group", "QQ==QUJD", false, ""},
        {"character outside the alphabet", "QU-D", false, ""},
        {"padding inside a group", "Q=JD", false, ""},
        {"inner space", "QU JD", false, ""},
    };
    for (const Case& c : cases) {
        auto got = decode_base64(c.input);
        // Stops the whole test on a mismatch, because the lines below read the value or the error
        // and each exists only in its own outcome.
        ASSERT_EQ(got.has_value(), c.ok) << c.name;
        if (c.ok) EXPECT_EQ(*got, c.want) << c.name;
        else EXPECT_EQ(got.error().text, "base64 inválido") << c.name;
    }
}

TEST(Base64, EncodeRoundTrips) {
    EXPECT_EQ(encode_base64("A"), "QQ==");
    EXPECT_EQ(encode_base64(""), "");
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The step of 37 leaves remainder 1 when divided by 3, so the prefix lengths 0, 37, 74, 111
    // and so on cycle through the remainders 0, 1, 2. That covers output with no padding, with two
    // padding signs and with one. The prefixes also hold a zero byte and bytes above 127.
    for (std::size_t n = 0; n < all.size(); n += 37) {
        auto back = decode_base64(encode_base64(all.substr(0, n)));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, all.substr(0, n));
    }
}

TEST(ManifestPath, Rules) {
    struct Case {
        std::string path;
        const char* reason;  // nullptr: valid
    };
    // The rows also fix the order of the checks: "a b/../c" has both a space and a ".." segment,
    // and the characters are reported. A segment may not be empty or end in a dot. Device names
    // are matched without regard to case on the part before the first dot, so "Aux.tar.gz" is
    // refused, while "COM10" has one digit too many and ".nul" has nothing before its dot.
    const Case cases[] = {
        {std::string(240, 'a'), nullptr},
        {std::string(241, 'a'), "tamanho"},
        {"", "tamanho"},
        {"a//b", "segmento"},
        {"/a", "segmento"},
        {"a/", "segmento"},
        {"a/./b", "segmento"},
        {"../a", "segmento"},
        {"a/...", "segmento"},
        {"a\\b", "caracteres"},
        {"a b", "caracteres"},
        {"caf\xC3\xA9", "caracteres"},
        {"a b/../c", "caracteres"},
        {"bin/tarnwick-1.2_x", nullptr},
        // Names Windows reads as another file, refused on every system alike.
        {"manifest.json.", "segmento"},
        {"manifest.sig.", "segmento"},
        {".update.", "segmento"},
        {".update./ready.json", "segmento"},
        {"data./x", "segmento"},
        {"...", "segmento"},
        {"data/.../x", "segmento"},
        {"a ", "caracteres"},
        {"data/CON", "reservado"},
        {"data/nul.txt", "reservado"},
        {"COM1.json", "reservado"},
        {"prn", "reservado"},
        {"Aux.tar.gz", "reservado"},
        {"com0/x", "reservado"},
        {"LPT9", "reservado"},
        {"lpt1.a.b", "reservado"},
        {"CONSOLE", nullptr},
        {"COM10", nullptr},
        {"xnul.txt", nullptr},
        {"nul_x", nullptr},
        {"COM", nullptr},
        {".nul", nullptr},
        {"a.b/c.d", nullptr},
    };
    for (const Case& c : cases) {
        auto got = check_manifest_path(c.path);
        if (!c.reason) {
            EXPECT_TRUE(got) << c.path;
            continue;
        }
        ASSERT_FALSE(got) << c.path;
        // The message carries the path exactly as given, even when it is refused for its length or
        // its characters.
        EXPECT_EQ(got.error().text, std::string("caminho inválido (") + c.reason + "): " + c.path);
    }
}

// The size is passed as raw JSON text, so that a caller can write "1.0" or "-1". Nothing is
// escaped, so a path with a quote or a backslash would break the JSON; extra must bring its own
// leading comma.
std::string entry_json(const std::string& path, const std::string& size, const std::string& sha,
                       const std::string& extra = "") {
    return "{\"path\":\"" + path + "\",\"size\":" + size + ",\"sha256\":\"" + sha + "\"" + extra + "}";
}

// Entries are joined by the caller with commas. The format is raw JSON text, while the version is
// put between quotes here.
std::string manifest_json(const std::string& entries, const std::string& format = "1",
                          const std::string& version = "v1") {
    return "{\"format\":" + format + ",\"platform\":\"linux-x86_64\",\"version\":\"" + version +
           "\",\"files\":[" + entries + "]}";
}

TEST(Manifest, FieldRules) {
    const std::string sha(64, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;  // empty: valid
    };
    // Several rows pin which rule answers first. "manifest.json." fails the general segment rule
    // before the reserved names are looked at, and a bad path is reported before a bad hash. The
    // reserved names count only at the top of the release, so "a/manifest.json" passes. Repeats
    // are found without regard to case and reported in the later spelling: "a/B" then "A/b" names
    // "A/b". The size limit is inclusive: 268435456 passes and one more fails.
    const Case cases[] = {
        {"valid, unknown key ignored", manifest_json(entry_json("a", "1", sha, ",\"mode\":7")), ""},
        {"array form", "[1,\"p\",\"v\",[[\"a\",1,\"" + sha + "\",true]]]", ""},
        {"format 2", manifest_json("", "2"), "formato 2 não suportado"},
        {"empty version", manifest_json("", "1", ""), "plataforma/versão inválidas"},
        {"version with a space", manifest_json("", "1", "v 1"), "plataforma/versão inválidas"},
        {"reserved first segment", manifest_json(entry_json(".Update/x", "1", sha)),
         "caminho inválido (reservado): .Update/x"},
        {"later .update allowed", manifest_json(entry_json("a/.update", "1", sha)), ""},
        {"manifest.json reserved", manifest_json(entry_json("manifest.json", "1", sha)),
         "caminho inválido (reservado): manifest.json"},
        {"Manifest.json reserved", manifest_json(entry_json("Manifest.json", "1", sha)),
         "caminho inválido (reservado): Manifest.json"},
        {"MANIFEST.SIG reserved", manifest_json(entry_json("MANIFEST.SIG", "1", sha)),
         "caminho inválido (reservado): MANIFEST.SIG"},
        {"manifest.json. as written", manifest_json(entry_json("manifest.json.", "1", sha)),
         "caminho inválido (segmento): manifest.json."},
        {"a device among valid entries",
         manifest_json(entry_json("data/a", "1", sha) + "," + entry_json("data/nul.txt", "1", sha)),
         "caminho inválido (reservado): data/nul.txt"},
        {"later manifest.json allowed", manifest_json(entry_json("a/manifest.json", "1", sha)), ""},
        {"case-only repeat", manifest_json(entry_json("a/B", "1", sha) + "," + entry_json("A/b", "1", sha)),
         "caminho repetido: A/b"},
        {"largest size", manifest_json(entry_json("a", "268435456", sha)), ""},
        {"size too large", manifest_json(entry_json("a", "268435457", sha)), "arquivo grande demais: a"},
        {"upper-case sha", manifest_json(entry_json("a", "1", "A" + sha.substr(1))), "sha256 inválido: a"},
        {"short sha", manifest_json(entry_json("a", "1", sha.substr(1))), "sha256 inválido: a"},
        {"long sha", manifest_json(entry_json("a", "1", sha + "a")), "sha256 inválido: a"},
        {"bad path wins over bad sha", manifest_json(entry_json("a//b", "1", "x")),
         "caminho inválido (segmento): a//b"},
    };
    for (const Case& c : cases) {
        auto got = decode_manifest(c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << (got ? "" : got.error().text);
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().text, c.error) << c.name;
        }
    }
}

TEST(Manifest, RecordErrorsNameTheReader) {
    const std::string sha(64, 'a');
    // These inputs fail while the record is being read, before the field rules apply. The format
    // 4294967296 is 2 to the power 32, one more than 32 unsigned bits hold, so it ends here and
    // not as an unsupported format. The deep nesting sits under an unknown key, which shows that
    // ignored values still have to pass the reader.
    const std::string cases[] = {
        manifest_json(entry_json("a", "1.0", sha)),               // size as a float
        manifest_json(entry_json("a", "-1", sha)),                // negative size
        manifest_json(entry_json("a", "1", sha, ",\"exec\":1")),  // exec not boolean
        "{\"format\":1,\"format\":1,\"platform\":\"p\",\"version\":\"v\",\"files\":[]}",
        "{\"format\":1,\"platform\":\"p\",\"version\":\"v\"}",
        manifest_json("") + " x",
        "{\"format\":4294967296,\"platform\":\"p\",\"version\":\"v\",\"files\":[]}",
        "{\"format\":1,\"platform\":\"p\",\"version\":\"v\",\"files\":[],\"x\":" + std::string(70, '[') +
            std::string(70, ']') + "}",
    };
    for (const std::string& bytes : cases) {
        auto got = decode_manifest(bytes);
        ASSERT_FALSE(got) << bytes;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message is left free.
        EXPECT_EQ(got.error().text.rfind("manifesto: ", 0), 0u) << got.error().text;
    }
    // An entry may leave out exec, which then reads as false.
    auto entry = decode_manifest(manifest_json(entry_json("a", "1", sha)));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->files.at(0).exec);
}

TEST(Manifest, Signature) {
    SigningKey key;
    SigningKey other;
    const std::string bytes = manifest_json(entry_json("a", "1", std::string(64, 'b')));
    const std::string sig = key.sign(bytes);

    // A line ending after the signature is tolerated, as an editor or a tool may add one to the
    // file.
    auto ok = verify_manifest(key.public_key(), bytes, sig + "\r\n");
    // The streamed message is evaluated only when the assertion fails, so error() is not read on
    // success.
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(ok->version, "v1");

    // A space after the opening brace leaves the JSON meaning the same, yet the signature must
    // fail: it covers the exact bytes, so a manifest must not be parsed and written again before
    // it is verified.
    std::string changed = bytes;
    changed.insert(changed.begin() + 1, ' ');
    EXPECT_EQ(verify_manifest(key.public_key(), changed, sig).error().text, "assinatura inválida");
    EXPECT_EQ(verify_manifest(other.public_key(), bytes, sig).error().text, "assinatura inválida");
    // "QQ==" is valid base64 but decodes to a single byte, so it fails as a signature, while "!!!"
    // already fails at decoding and keeps that error.
    EXPECT_EQ(verify_manifest(key.public_key(), bytes, "QQ==").error().text, "assinatura inválida");
    EXPECT_EQ(verify_manifest(key.public_key(), bytes, "!!!").error().text, "base64 inválido");
}

TEST(Manifest, ResolveRefusesLinkedFolders) {
    TempDir dir;
    fs::create_directories(dir.path() / "real" / "b");
    if (!tarnwick::testing::make_link(dir.path() / "real", dir.path() / "link"))
        GTEST_SKIP() << "no folder link can be made here (Wine makes neither junctions nor symbolic links)";
    // Here "link" is a parent folder, so the path is refused although "link/b" leads to a real
    // folder.
    auto linked = resolve_entry_path(dir.path(), "link/b/c");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().text, "link simbólico em link/b/c");
    // A link as the last part is returned unfollowed. Turning it down as file content is left to
    // file_matches_entry, which the next test covers.
    auto last = resolve_entry_path(dir.path(), "link");
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, dir.path() / "link");
    // Missing folders are no error, since a new release may bring paths that are not there yet.
    auto missing = resolve_entry_path(dir.path(), "no/such/file");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, dir.path() / "no" / "such" / "file");
}

TEST(Manifest, FileMatchesEntry) {
    TempDir dir;
    const std::string content = "hello";
    // The fields are path, size, hash and the exec flag. The size is 5 here, so "longer" with its
    // 6 bytes cannot match.
    ManifestEntry entry{"f", content.size(), tarnwick::testing::sha256_hex(content), false};
    tarnwick::testing::write_file(dir.path() / "f", content);
    tarnwick::testing::write_file(dir.path() / "longer", content + "!");
    fs::create_directory(dir.path() / "folder");
    // Links and FIFOs only where the system makes them (Wine makes neither).
    const bool link = tarnwick::testing::make_link(dir.path() / "f", dir.path() / "link");
    const bool fifo = tarnwick::testing::make_fifo(dir.path() / "fifo");

    struct Case {
        const char* name;
        bool want;
    };
    // The link points to a file with the right content and still must not match. The FIFO has no
    // writer, so a plain blocking open for reading would hang the test instead of failing it.
    const Case cases[] = {{"f", true}, {"missing", false}, {"folder", false},
                          {"link", false}, {"fifo", false}, {"longer", false}};
    for (const Case& c : cases) {
        // A link or FIFO that could not be made would be just a missing file and give false
        // anyway, so its row would prove nothing.
        if ((c.name == std::string("link") && !link) || (c.name == std::string("fifo") && !fifo)) continue;
        EXPECT_EQ(file_matches_entry(dir.path() / c.name, entry), c.want) << c.name;
    }
    // The skip comes last so that the other rows have run and their failures still count.
    if (!link || !fifo) GTEST_SKIP() << "the other rows passed; no link or FIFO can be made here";
}

TEST(Manifest, InstalledRelease) {
    SigningKey key;
    SigningKey other;
    Release release;
    release.files = {{"bin/x", "abc"}};
    // The bytes are built once, so that the text signed and the text written to disk are the same.
    const std::string bytes = release.manifest_bytes();
    TempDir dir;
    const Manifest identity = builtin_release_identity();
    EXPECT_TRUE(identity.files.empty());
    EXPECT_EQ(identity.format, 1u);

    // The signature goes in first, leaving manifest.json as the one missing piece. Loading reports
    // no error: it falls back to the built-in identity, both here and when the key does not fit.
    tarnwick::testing::write_file(dir.path() / "manifest.sig", key.sign(bytes));
    EXPECT_EQ(load_installed_manifest(dir.path(), key.public_key()), identity) << "manifest.json missing";

    tarnwick::testing::write_file(dir.path() / "manifest.json", bytes);
    EXPECT_EQ(load_installed_manifest(dir.path(), other.public_key()), identity) << "another key";

    Manifest installed = load_installed_manifest(dir.path(), key.public_key());
    EXPECT_EQ(installed.version, "v2");
    // Stops the test before files[0] is read from a list that might be empty.
    ASSERT_EQ(installed.files.size(), 1u);
    EXPECT_EQ(installed.files[0].path, "bin/x");
}

TEST(Manifest, UpdateKey) {
    SigningKey key;
    auto decoded = decode_update_key("  " + key.public_base64() + "\n");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, key.public_key());
    EXPECT_FALSE(decode_update_key(""));
    // The lengths 31 and 33 sit on either side of the 32 bytes a key must have, so valid base64
    // alone is not enough.
    EXPECT_FALSE(decode_update_key(encode_base64(std::string(31, 'k'))));
    EXPECT_FALSE(decode_update_key(encode_base64(std::string(33, 'k'))));
}

}  // namespace
