/*
 * Builds compiled-map bytes by hand or with the test writer and checks what the map readers make
 * of them. Whole files pass through the magic, digest, version, size and decompression checks,
 * while bare payloads go straight to the value reader, so one bad byte can be tested without a new
 * digest. Error rows compare exact text, because the text shows which check refused the input. A
 * further test reads one document both as JSON text and as a compiled file and requires equal
 * results. The last fixture sets file times in a temporary directory to test the choice between
 * two paths.
 */
#include "kmap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hex.h"
#include "state.h"
#include "support/kmap_writer.h"
#include "support/world_codec.h"

namespace tarnwick::protocol {
namespace {

using testing::hex;
using testing::KmapOptions;
using testing::put_varint;
using testing::zigzag;

JsonValue json(std::string_view text) { return parse_json(text).value(); }

// A payload: the string table, then the root value's bytes.
Bytes payload(std::initializer_list<std::string> strings, const Bytes& root) {
    Bytes out;
    // Counts and lengths are varints, and lengths are in bytes, not characters. The root value has
    // no length of its own. For example, payload({"a"}, hex("00")) is 01 01 61 00: one string, one
    // byte long, "a", then the root.
    put_varint(out, strings.size());
    for (const auto& s : strings) {
        put_varint(out, s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    out.insert(out.end(), root.begin(), root.end());
    return out;
}

// Joins hex literals with computed varints, so a row can mix fixed tags with values that would be
// tedious to spell out by hand.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes varint(std::uint64_t v) {
    Bytes out;
    put_varint(out, v);
    return out;
}

// A file that is accepted yields "(read)", so a row that should fail shows up as an ordinary text
// mismatch instead of an access to a missing error.
std::string read_error(ByteView bytes) {
    auto got = read_compiled_map(bytes);
    return got ? std::string("(read)") : got.error();
}

TEST(ReadCompiledMap, FileChecksInOrder) {
    // Tag 8 opens an object with one member; key index 0 refers to "a", and tag 3 holds the
    // unsigned value 5. With the string table in front, the payload is 8 bytes long.
    const Bytes good_payload = payload({"a"}, hex("08 01 00 03 05"));  // {"a": 5}
    const Bytes good = testing::kmap_file_from_payload(good_payload);
    // The rows below are all damaged or altered forms of this input, so the test stops here if the
    // undamaged file is not readable.
    ASSERT_EQ(read_compiled_map(good).value(), json(R"({"a":5})"));
    // Bytes after the final DEFLATE block are not part of the stream.
    KmapOptions trailing;
    trailing.deflated = testing::deflate_raw(good_payload);
    trailing.deflated->insert(trailing.deflated->end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(read_compiled_map(testing::kmap_file_from_payload(good_payload, trailing)).value(),
              json(R"({"a":5})"));

    Bytes short_file = good;
    // Resizing keeps the leading bytes, so the magic is still intact and the length is what has to
    // be refused.
    short_file.resize(43);
    Bytes bad_magic = good;
    // The digest is not recomputed after this edit, yet the format message is expected, so the
    // magic must be checked before the digest.
    bad_magic[3] = 'Q';
    KmapOptions version2;
    version2.version = 2;
    KmapOptions version2_flipped = version2;
    // This file has both an unsupported version and a flipped bit. The digest message is expected,
    // which fixes the order: the digest is compared before the version is looked at.
    version2_flipped.flip_after_digest = 13;
    KmapOptions too_large;
    // This is 2^28 + 1. The declared size alone must cause the refusal, since the real payload is
    // still 8 bytes.
    too_large.size = 268435457;
    KmapOptions garbage;
    garbage.deflated = hex("FF FF FF FF");
    KmapOptions t_small;
    // The declared size is 7 for an 8-byte payload, so decompression runs out of output space. The
    // next case declares 9, where decompression succeeds but yields fewer bytes than promised. The
    // two mistakes therefore have different messages.
    t_small.size = static_cast<std::uint32_t>(good_payload.size() - 1);
    KmapOptions t_large;
    t_large.size = static_cast<std::uint32_t>(good_payload.size() + 1);
    KmapOptions truncated_stream;
    truncated_stream.deflated = testing::deflate_raw(good_payload);
    // Losing the last byte leaves a stream without its proper end, which is reported as bad data,
    // just like the garbage above.
    truncated_stream.deflated->pop_back();

    struct Case {
        const char* name;
        Bytes file;
        std::string want;
    };
    const Case cases[] = {
        {"43 bytes", short_file, "não é um mapa compilado (.kmap) válido"},
        {"magic", bad_magic, "não é um mapa compilado (.kmap) válido"},
        {"flipped bit before the version check", testing::kmap_file_from_payload(good_payload, version2_flipped),
         "mapa compilado adulterado ou corrompido (SHA-256 não confere)"},
        {"version", testing::kmap_file_from_payload(good_payload, version2),
         "versão de mapa compilado não suportada: 2"},
        {"size limit", testing::kmap_file_from_payload(good_payload, too_large), "mapa compilado grande demais"},
        {"deflate garbage", testing::kmap_file_from_payload(good_payload, garbage),
         "deflate inválido: LIBDEFLATE_BAD_DATA"},
        {"deflate truncated", testing::kmap_file_from_payload(good_payload, truncated_stream),
         "deflate inválido: LIBDEFLATE_BAD_DATA"},
        {"T too small", testing::kmap_file_from_payload(good_payload, t_small),
         "deflate inválido: LIBDEFLATE_INSUFFICIENT_SPACE"},
        {"T too large", testing::kmap_file_from_payload(good_payload, t_large), "tamanho descomprimido não confere"},
        {"payload", testing::kmap_file_from_payload(payload({"a"}, hex("0A"))), "tag de valor desconhecida: 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.file), c.want) << c.name;

    // Every single flipped bit before the digest is caught by it.
    for (std::size_t i = 0; i + 32 < good.size(); ++i) {
        Bytes f = good;
        // One bit is flipped in each byte. A flip inside the magic is refused before the digest is
        // compared, which is why two messages are accepted here.
        f[i] ^= 0x40;
        const std::string e = read_error(f);
        EXPECT_TRUE(e == "mapa compilado adulterado ou corrompido (SHA-256 não confere)" ||
                    e == "não é um mapa compilado (.kmap) válido")
            << i << ": " << e;
    }
}

TEST(ReadMapPayload, ErrorRows) {
    Bytes deep;  // 65 nested one-element arrays, the innermost value at depth 65
    // Tag 7 with count 1 is an array of one element, and the final 0 is a null. The root counts as
    // depth 0, so the null inside 65 arrays sits at depth 65.
    for (int i = 0; i < 65; ++i) deep.insert(deep.end(), {7, 1});
    deep.push_back(0);
    // Dropping the first tag and count removes one array, which puts the null at depth 64, the
    // deepest level accepted.
    Bytes deep_ok(deep.begin() + 2, deep.end());
    // Nine bytes carry 63 bits, so the tenth must end the number. Here it is 81, whose top bit
    // asks for an eleventh byte, and the varint is refused even though another byte follows.
    Bytes tenth_bit7 = cat({hex("03"), hex("80 80 80 80 80 80 80 80 80 81 00")});
    struct Case {
        const char* name;
        Bytes bytes;
        std::string want;
    };
    // Counts and lengths are held against the bytes that remain: 07 05 00 announces five elements
    // with one byte left and is truncated. Indexes must lie inside the string table, so index 1
    // fails when the table holds just "a". Tag 4 stores n for the value -1 - n, so n = 2^63 would
    // fall one below the smallest int64. Floats are little-endian, and infinity and NaN are
    // refused.
    const Case cases[] = {
        {"empty", {}, "mapa compilado truncado ou corrompido"},
        {"string count beyond the bytes", hex("05 00"), "mapa compilado truncado ou corrompido"},
        {"string length beyond the bytes", hex("01 04 61 62"), "mapa compilado truncado ou corrompido"},
        {"string not UTF-8", hex("01 02 C3 28 00"), "string não UTF-8"},
        {"string surrogate", hex("01 03 ED A0 80 00"), "string não UTF-8"},
        {"no root", hex("00"), "mapa compilado truncado ou corrompido"},
        {"varint cut", payload({}, hex("03 80")), "mapa compilado truncado ou corrompido"},
        {"tenth varint byte with bit 7", payload({}, tenth_bit7), "varint inválido"},
        {"string index", payload({"a"}, hex("06 01")), "índice de string inválido"},
        {"key index", payload({"a"}, hex("08 01 02 00")), "índice de string inválido"},
        {"tag 4 over int64", payload({}, cat({hex("04"), varint(1ull << 63)})), "inteiro fora da faixa"},
        {"float infinity", payload({}, hex("05 00 00 00 00 00 00 F0 7F")), "float inválido"},
        {"float NaN", payload({}, hex("05 00 00 00 00 00 00 F8 7F")), "float inválido"},
        {"float cut", payload({}, hex("05 00 00 00")), "mapa compilado truncado ou corrompido"},
        {"array count beyond the bytes", payload({}, hex("07 05 00")), "mapa compilado truncado ou corrompido"},
        {"tag 10", payload({}, hex("0A")), "tag de valor desconhecida: 10"},
        {"tag 255", payload({}, hex("FF")), "tag de valor desconhecida: 255"},
        {"depth 65", payload({}, deep), "mapa compilado profundo demais"},
        {"trailing byte", payload({}, hex("00 00")), "bytes sobrando no mapa compilado"},
        {"flag byte missing", payload({}, hex("09 01 00 01 00 00")), "mapa compilado truncado ou corrompido"},
        {"tile count beyond the bytes", payload({}, hex("09 01 00 09 00 00 00")),
         "mapa compilado truncado ou corrompido"},
    };
    for (const auto& c : cases) {
        auto got = read_map_payload(c.bytes);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.want) << c.name;
    }
    EXPECT_TRUE(read_map_payload(payload({}, deep_ok)));
}

TEST(ReadMapPayload, IntegersAndVarints) {
    struct Case {
        Bytes root;
        JsonValue want;
    };
    Bytes tenth_low = hex("03 FF FF FF FF FF FF FF FF FF 03");  // only bit 0 of the tenth byte counts
    // Tag 4 maps 0 to -1 and INT64_MAX to INT64_MIN, which covers the negative range without a
    // sign bit. The form 80 00 is a longer spelling of 0 and is accepted. In the tenth byte 03,
    // bit 1 would land on bit 64 and is dropped.
    const Case cases[] = {
        {hex("04 00"), JsonValue(-1)},
        {cat({hex("04"), varint(INT64_MAX)}), JsonValue(static_cast<long long>(INT64_MIN))},
        {cat({hex("03"), varint(UINT64_MAX)}), JsonValue(UINT64_MAX)},
        {tenth_low, JsonValue(UINT64_MAX)},
        {hex("03 80 00"), JsonValue(0)},
        {hex("05 00 00 00 00 00 00 F0 3F"), JsonValue(1.0)},
        {hex("05 00 00 00 00 00 00 00 80"), JsonValue(-0.0)},
    };
    for (const auto& c : cases) {
        auto got = read_map_payload(payload({}, c.root));
        ASSERT_TRUE(got) << testing::to_hex(c.root) << ": " << got.error();
        EXPECT_EQ(*got, c.want);
        // The kind is compared separately, so the test does not depend on whether equality tells a
        // float 1.0 from an integer 1.
        EXPECT_EQ(got->kind(), c.want.kind());
    }
}

TEST(ReadMapPayload, TileChunkDeltasAndFlags) {
    // Strings: 0 "z", 1 "tiles", 2 "grass", 3 "x", 4 "note", 5 "id".
    Bytes chunks = cat({
        hex("09 02"),
        // Chunk 1: {"z": 7, "tiles": "replaced"} and four tiles.
        hex("02 00 03 07 01 06 01"), hex("04"),
        cat({varint(zigzag(0)), varint(zigzag(3)), hex("01 02")}),         // (3,0) ground
        cat({varint(zigzag(0)), varint(zigzag(-2)), hex("02 04")}),        // (1,0) variant 4
        cat({varint(zigzag(2)), varint(zigzag(5)), hex("F4 01 08 01 05 03 09")}),  // (5,2) items, high bits
        cat({varint(zigzag(-1)), varint(zigzag(1)), hex("08 02 03 03 63 04 06 02")}),  // extras with "x"
        // Chunk 2 starts again from 0,0.
        hex("01 00 03 06"), hex("01"), cat({varint(zigzag(0)), varint(zigzag(1)), hex("00")}),
    });
    auto got = read_map_payload(payload({"z", "tiles", "grass", "x", "note", "id"}, chunks));
    ASSERT_TRUE(got) << got.error();
    // The decoded tile list replaces the "tiles" member stored in the chunk. Flag byte F4 acts as
    // 04, its high bits ignored. An "x" among the extras overrides the decoded coordinate, so the
    // fourth tile reports 99 instead of 1.
    EXPECT_EQ(write_json(*got),
              R"([{"tiles":[{"ground":"grass","x":3,"y":0},{"groundVariant":4,"x":1,"y":0},)"
              R"({"items":[{"id":9}],"x":5,"y":2},{"note":"grass","x":99,"y":1}],"z":7},)"
              R"({"tiles":[{"x":1,"y":0}],"z":6}])");
    const JsonValue* first = &(*got->get_array())[0];
    // Coordinates are summed as signed numbers, but one that is not negative must come out with
    // the unsigned kind, as the JSON parser would give it.
    EXPECT_EQ((*first->find("tiles")->get_array())[0].find("x")->kind(), JsonKind::Uint);
}

TEST(ReadMapPayload, CoordinateOverflow) {
    auto tiles = [](std::initializer_list<std::pair<std::int64_t, std::int64_t>> deltas) {
        // One chunk without members of its own. The string table is empty too, so the "tiles", "x"
        // and "y" keys in the result come from the reader, not from the payload.
        Bytes b = hex("09 01 00");
        put_varint(b, deltas.size());
        for (auto [dy, dx] : deltas) {
            put_varint(b, zigzag(dy));
            put_varint(b, zigzag(dx));
            b.push_back(0);
        }
        return payload({}, b);
    };
    // Each coordinate is pushed one step past the end of int64 by its second tile: y upwards, y
    // downwards, then x upwards. The sum must be refused, not wrapped.
    EXPECT_EQ(read_map_payload(tiles({{INT64_MAX, 0}, {1, 0}})).error(), "inteiro fora da faixa");
    EXPECT_EQ(read_map_payload(tiles({{INT64_MIN, 0}, {-1, 0}})).error(), "inteiro fora da faixa");
    EXPECT_EQ(read_map_payload(tiles({{0, INT64_MAX}, {0, 1}})).error(), "inteiro fora da faixa");
    // Extreme deltas are fine as long as the sum fits: INT64_MAX + INT64_MIN is -1, which is the x
    // of the second tile.
    auto edge = read_map_payload(tiles({{INT64_MIN, INT64_MAX}, {0, INT64_MIN}}));
    ASSERT_TRUE(edge) << edge.error();
    EXPECT_EQ(write_json(*edge), R"([{"tiles":[{"x":9223372036854775807,"y":-9223372036854775808},)"
                                 R"({"x":-1,"y":-9223372036854775808}]}])");
}

// Covers what a tile chunk can lose: negative coordinates, a variant of 0, empty item and tile
// lists, members without a flag of their own, and floors out of order. The meta numbers reach both
// ends of the 64-bit range, and 30.0 must stay a float.
const char* kDocument = R"({
  "format": "tarnwick.map", "version": 2, "name": "três andares",
  "start": {"x": 3, "y": 4, "z": 7, "dir": 2},
  "floors": [
    {"z": 7, "tiles": [
      {"x": 0, "y": 0, "ground": "grass"},
      {"x": 1, "y": 0, "ground": "grass", "groundVariant": 2},
      {"x": 5, "y": 0, "ground": "stone", "items": [{"id": "torch"}, {"wall": "brick", "manual": true, "shape": "horizontal"}]},
      {"x": -3, "y": 2, "open": true, "exit": {"dx": 0, "dy": -1}},
      {"x": -2, "y": 2, "ground": "sand", "rotation": 3, "groundVariant": 0}
    ]},
    {"z": 8, "tiles": []},
    {"z": 6, "tiles": [{"x": 10, "y": 12, "items": [], "text": "linha\nnova", "weight": 1.5}]}
  ],
  "spawns": [{"x": 1, "y": 1, "z": 7, "kind": "rat", "radius": 3, "respawnSeconds": 30.0}],
  "meta": {"nested": [[-1, -9223372036854775808, 18446744073709551615, 0.1, null, false]]}
})";

TEST(ReadMapFile, DocumentThroughTheWriterEqualsItsJsonText) {
    const JsonValue doc = json(kDocument);
    const Bytes file = testing::kmap_file(doc);
    // The floors really are written as tile chunks.
    const Bytes p = testing::kmap_payload(doc);
    EXPECT_NE(std::find(p.begin(), p.end(), std::uint8_t{9}), p.end());

    auto compiled = read_map_file(file);
    ASSERT_TRUE(compiled) << compiled.error();
    // The same entry point gets the raw text, so both results come from read_map_file and differ
    // only in the format it detects.
    auto text = read_map_file(ByteView(reinterpret_cast<const std::uint8_t*>(kDocument), std::strlen(kDocument)));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*compiled, *text);
    // Equal text and equal digests are required besides equal values, so a compiled map can stand
    // in for its JSON source wherever the digest is compared.
    EXPECT_EQ(write_json(*compiled), write_json(*text));
    EXPECT_EQ(json_digest(*compiled), json_digest(*text));
}

TEST(ReadMapFile, MagicDecidesTheFormat) {
    auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // Three bytes are not the full magic, so the input goes to the JSON parser and carries its
    // error. With the fourth byte the input counts as compiled and is refused as such, with no
    // second try as JSON.
    EXPECT_EQ(read_map_file(bytes("TKM")).error(), json_error_text(parse_json("TKM").error()));
    EXPECT_EQ(read_map_file(bytes("TKMP")).error(), "não é um mapa compilado (.kmap) válido");
    EXPECT_EQ(read_map_file(bytes(R"({"a":[1]})")).value(), json(R"({"a":[1]})"));
    EXPECT_EQ(read_map_file(bytes("[1,")).error(), json_error_text(parse_json("[1,").error()));
}

class ChooseMapPath : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run at the same time out of each
        // other's directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("kmap-choose-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run with the same process id would break the case in
        // which neither file exists.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path touch(const char* name, std::filesystem::file_time_type when) {
        auto p = dir_ / name;
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the time is set. A later write would replace the chosen time.
        std::ofstream(p) << "x";
        std::filesystem::last_write_time(p, when);
        return p;
    }

    std::filesystem::path dir_;
};

TEST_F(ChooseMapPath, Rules) {
    using namespace std::chrono_literals;
    // Explicit times an hour back make the order independent of clock resolution and of how fast
    // the test runs.
    const auto t = std::filesystem::file_time_type::clock::now() - 1h;
    const auto doc = dir_ / "map.json";
    const auto compiled = dir_ / "map.kmap";

    // The steps build on each other: each touch changes one file and keeps the state left by the
    // steps before. With neither file present, the document path is returned unchanged.
    EXPECT_EQ(choose_map_path(doc), doc);  // neither exists
    touch("map.kmap", t);
    EXPECT_EQ(choose_map_path(doc), compiled);  // document missing
    touch("map.json", t);
    EXPECT_EQ(choose_map_path(doc), compiled);  // same time
    // One second is enough to prefer the document; on a tie the compiled file wins, as the step
    // above shows.
    touch("map.json", t + 1s);
    EXPECT_EQ(choose_map_path(doc), doc);  // document newer
    touch("map.kmap", t + 2s);
    EXPECT_EQ(choose_map_path(doc), compiled);
}

}  // namespace
}  // namespace tarnwick::protocol
