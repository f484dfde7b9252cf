/*
 * Checks the MessagePack writer and reader against fixed bytes and then against each other. The
 * writer table pins the smallest form for each value at the points where the form changes. The
 * reader table covers longer forms, values that change on the way in, and input that must be
 * refused. A separate test finds the nesting limit, and a final one sends generated trees through
 * both directions, requiring equal values, equal bytes and a correct size prediction.
 */
#include "msgpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "hex.h"

namespace tarnwick::protocol {
namespace {

using testing::hex;
using testing::to_hex;

JsonValue obj(std::initializer_list<JsonMember> members) { return JsonValue(JsonObject(members)); }
JsonValue arr(std::initializer_list<JsonValue> values) { return JsonValue(JsonArray(values)); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MsgpackWriter, SmallestFormTable) {
    // Sixteen elements are the first count that no longer fits the one-byte array header, and
    // fifteen members are the last that fit the one-byte map header.
    JsonArray sixteen(16, JsonValue(0));
    JsonObject fifteen;
    for (int i = 0; i < 15; ++i) fifteen.set(std::string(1, static_cast<char>('a' + i)), JsonValue(i));
    struct Case {
        JsonValue value;
        const char* want_prefix;  // the whole encoding unless noted by `whole = false`
        bool whole = true;
    };
    // Values from zero up use the unsigned forms and negative ones the signed forms, so 128 is CC
    // 80 and -128 is D0 80. A float keeps its nine-byte form even when it is a whole number.
    // Object members are written in key order: {"b": 1, "a": 2} starts with "a".
    const Case cases[] = {
        {JsonValue(nullptr), "C0"},
        {JsonValue(false), "C2"},
        {JsonValue(true), "C3"},
        {JsonValue(0), "00"},
        {JsonValue(127), "7F"},
        {JsonValue(128), "CC 80"},
        {JsonValue(255), "CC FF"},
        {JsonValue(256), "CD 01 00"},
        {JsonValue(65535), "CD FF FF"},
        {JsonValue(65536), "CE 00 01 00 00"},
        {JsonValue(4294967295u), "CE FF FF FF FF"},
        {JsonValue(4294967296ull), "CF 00 00 00 01 00 00 00 00"},
        {JsonValue(UINT64_MAX), "CF FF FF FF FF FF FF FF FF"},
        {JsonValue(-1), "FF"},
        {JsonValue(-32), "E0"},
        {JsonValue(-33), "D0 DF"},
        {JsonValue(-128), "D0 80"},
        {JsonValue(-129), "D1 FF 7F"},
        {JsonValue(-32768), "D1 80 00"},
        {JsonValue(-32769), "D2 FF FF 7F FF"},
        {JsonValue(static_cast<long long>(INT32_MIN)), "D2 80 00 00 00"},
        {JsonValue(static_cast<long long>(INT32_MIN) - 1), "D3 FF FF FF FF 7F FF FF FF"},
        {JsonValue(static_cast<long long>(INT64_MIN)), "D3 80 00 00 00 00 00 00 00"},
        {JsonValue(1.0), "CB 3F F0 00 00 00 00 00 00"},
        {JsonValue(-0.0), "CB 80 00 00 00 00 00 00 00"},
        {JsonValue(""), "A0"},
        {JsonValue(std::string(31, 'x')), "BF", false},
        {JsonValue(std::string(32, 'x')), "D9 20", false},
        {JsonValue(std::string(256, 'x')), "DA 01 00", false},
        {JsonValue(std::string(65536, 'x')), "DB 00 01 00 00", false},
        {JsonValue(JsonArray{}), "90"},
        {JsonValue(sixteen), "DC 00 10", false},
        {JsonValue(JsonObject{}), "80"},
        {JsonValue(fifteen), "8F", false},
        {obj({{"b", 1}, {"a", 2}}), "82 A1 61 02 A1 62 01"},
        {obj({{"type", "stopWalk"}}), "81 A4 74 79 70 65 A8 73 74 6F 70 57 61 6C 6B"},
    };
    for (const auto& c : cases) {
        auto got = encode_msgpack_value(c.value);
        ASSERT_TRUE(got);
        // The size is computed without encoding, so it has to follow the same choice of forms as
        // the writer.
        EXPECT_EQ(msgpack_size(c.value), got->size());
        std::string h = to_hex(*got);
        if (c.whole) {
            EXPECT_EQ(h, c.want_prefix);
        } else {
            // Long values are compared by their header alone, which is where the choice of form
            // shows.
            EXPECT_EQ(h.substr(0, std::string(c.want_prefix).size()), c.want_prefix);
        }
    }
}

TEST(MsgpackReader, Table) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<JsonValue> want;  // nullopt: "MessagePack inválido"
    };
    // Floats that JSON cannot express, NaN and the infinities, become null. Signed forms holding a
    // value from zero up come out unsigned, so D0 05 equals a plain 5. A binary key is accepted
    // after the first member but not as the first one, and it then counts as the same key as an
    // equal string. When a key repeats, the later value wins. Counts far beyond the input, such as
    // FF FF with one byte left, are refused.
    const Case cases[] = {
        {"float32 NaN", hex("CA 7F C0 00 00"), JsonValue(nullptr)},
        {"float32 infinity", hex("CA 7F 80 00 00"), JsonValue(nullptr)},
        {"float32 widened exactly", hex("CA 3F 8C CC CD"), JsonValue(static_cast<double>(1.1f))},
        {"float64 infinity", hex("CB 7F F0 00 00 00 00 00 00"), JsonValue(nullptr)},
        {"float64 NaN", hex("CB 7F F8 00 00 00 00 00 00"), JsonValue(nullptr)},
        {"float64", hex("CB 3F F0 00 00 00 00 00 00"), JsonValue(1.0)},
        {"int8 5 is unsigned", hex("D0 05"), JsonValue(5)},
        {"int8 -5", hex("D0 FB"), JsonValue(-5)},
        {"int16 -129", hex("D1 FF 7F"), JsonValue(-129)},
        {"int32 positive", hex("D2 00 01 00 00"), JsonValue(65536)},
        {"int64 min", hex("D3 80 00 00 00 00 00 00 00"), JsonValue(static_cast<long long>(INT64_MIN))},
        {"uint64 max", hex("CF FF FF FF FF FF FF FF FF"), JsonValue(UINT64_MAX)},
        {"uint16", hex("CD 01 00"), JsonValue(256)},
        {"negative fixint", hex("E0"), JsonValue(-32)},
        {"str8", hex("D9 02 C3 A9"), JsonValue("é")},
        {"str16 empty", hex("DA 00 00"), JsonValue("")},
        {"binary value", hex("C4 01 41"), std::nullopt},
        {"binary second key", hex("82 A1 61 01 C4 01 62 02"), obj({{"a", 1}, {"b", 2}})},
        {"binary first key", hex("81 C4 01 62 02"), std::nullopt},
        {"binary key not utf-8", hex("82 A1 61 01 C4 01 FF 02"), std::nullopt},
        {"binary key repeats string key", hex("82 A1 61 01 C4 01 61 02"), obj({{"a", 2}})},
        {"integer key", hex("81 01 02"), std::nullopt},
        {"nil key", hex("81 C0 02"), std::nullopt},
        {"array key", hex("81 90 02"), std::nullopt},
        {"repeated key later wins", hex("82 A1 61 01 A1 61 02"), obj({{"a", 2}})},
        {"keys sorted", hex("83 A1 63 01 A1 61 02 A1 62 03"), obj({{"a", 2}, {"b", 3}, {"c", 1}})},
        {"map16 empty", hex("DE 00 00"), JsonValue(JsonObject{})},
        {"array32", hex("DD 00 00 00 02 01 C0"), arr({1, nullptr})},
        {"C1", hex("C1"), std::nullopt},
        {"bin16", hex("C5 00 00"), std::nullopt},
        {"ext fixext1", hex("D4 01 00"), std::nullopt},
        {"ext8", hex("C7 00 01"), std::nullopt},
        {"ext32", hex("C9 00 00 00 00 01"), std::nullopt},
        {"invalid utf-8", hex("A2 C3 28"), std::nullopt},
        {"overlong utf-8", hex("A2 C0 AF"), std::nullopt},
        {"surrogate", hex("A3 ED A0 80"), std::nullopt},
        {"above U+10FFFF", hex("A4 F4 90 80 80"), std::nullopt},
        {"truncated string", hex("A3 61 62"), std::nullopt},
        {"truncated uint32", hex("CE 00 01"), std::nullopt},
        {"truncated float", hex("CB 3F F0"), std::nullopt},
        {"huge array count", concat({hex("DC FF FF"), hex("01")}), std::nullopt},
        {"huge map count", hex("DF FF FF FF FF A1 61 01"), std::nullopt},
        {"empty input", Bytes{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = decode_msgpack_value(c.bytes);
        if (c.want) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, *c.want) << c.name;
            // Without this check, a signed 5 from D0 05 might pass as equal to the unsigned one.
            EXPECT_EQ(got->kind(), c.want->kind()) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            // The refused rows share one text; just the leftover-bytes case below has its own.
            EXPECT_EQ(got.error().text(), "mensagem inválida: MessagePack inválido") << c.name;
        }
    }
    auto extra = decode_msgpack_value(hex("C0 C0"));
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().text(), "mensagem inválida: bytes extras após o MessagePack");
}

TEST(MsgpackReader, NestingLimit) {
    // The values lie on both sides of the limit: 1023 nested containers are accepted and 1024
    // refused.
    for (int depth : {1023, 1024}) {
        for (std::uint8_t marker : {std::uint8_t{0x91}, std::uint8_t{0x81}}) {
            Bytes bytes;
            for (int i = 0; i < depth; ++i) {
                bytes.push_back(marker);
                // A map entry needs a key before its value, here the one-character string "k".
                // Arrays and maps are tested apart so that both are seen to count towards the
                // limit.
                if (marker == 0x81) bytes.insert(bytes.end(), {0xA1, 0x6B});
            }
            bytes.push_back(0xC0);
            auto got = decode_msgpack_value(bytes);
            EXPECT_EQ(got.has_value(), depth == 1023) << depth << " " << int(marker);
        }
    }
    // The counter is restored after each container: siblings do not add up.
    Bytes wide;
    wide.insert(wide.end(), {0xDC, 0x07, 0xD0});  // 2,000 elements
    // Each element is an array holding an empty array, so 4,000 containers are opened below the
    // outer one while the depth never exceeds three.
    for (int i = 0; i < 2000; ++i) wide.insert(wide.end(), {0x91, 0x90});
    EXPECT_TRUE(decode_msgpack_value(wide));
}

JsonValue generate(std::mt19937_64& rng, int depth) {
    // From depth 5 on, just the seven scalar picks remain, which bounds the recursion: containers
    // occur at depths 0 to 4.
    const int pick = static_cast<int>(rng() % (depth > 4 ? 7 : 9));
    switch (pick) {
        case 0: return JsonValue(nullptr);
        case 1: return JsonValue(rng() % 2 == 0);
        case 2: return JsonValue(static_cast<unsigned long long>(rng() >> (rng() % 64)));
        // The random shift spreads values over all magnitudes. Without it nearly all would need
        // the nine-byte form, and the short forms would go untested.
        case 3: return JsonValue(-1 - static_cast<long long>(rng() >> (1 + rng() % 63)));
        // Shifting by at least one keeps the number within the signed range, so the result runs
        // from -1 down to INT64_MIN without overflow.
        case 4: {
            double d = std::bit_cast<double>(rng());
            // The reader turns NaN and infinity into null, so such a value could not survive the
            // round trip and is replaced.
            return std::isfinite(d) ? JsonValue(d) : JsonValue(0.5);
        }
        case 5: {
            static const char* words[] = {"", "a", "ç", "ãé", "\xF0\x9F\x98\x80", "pos"};
            std::string s;
            for (std::uint64_t i = rng() % 4; i > 0; --i) s += words[rng() % 6];
            // One string in ten gets 40 to 339 more characters, which takes it past the 31-byte
            // form and sometimes past the 255-byte one.
            if (rng() % 10 == 0) s.append(40 + rng() % 300, 'z');
            return JsonValue(std::move(s));
        }
        // Whole numbers held as floats must come back as floats, not as integers.
        case 6: return JsonValue(static_cast<double>(static_cast<int>(rng() % 1000)));
        case 7: {
            JsonArray a;
            for (std::uint64_t i = rng() % 20; i > 0; --i) a.push_back(generate(rng, depth + 1));
            return JsonValue(std::move(a));
        }
        default: {
            JsonObject o;
            for (std::uint64_t i = rng() % 20; i > 0; --i) {
                // With 30 possible names and up to 19 members, names can repeat within one object.
                o.set("k" + std::to_string(rng() % 30), generate(rng, depth + 1));
            }
            return JsonValue(std::move(o));
        }
    }
}

TEST(Msgpack, RoundTripOfGeneratedTrees) {
    // A fixed seed gives the same number sequence on each run. The generator's output is set by
    // the standard, unlike that of the library distributions, which is a reason to use plain
    // remainders in generate().
    std::mt19937_64 rng(20261016);
    for (int i = 0; i < 300; ++i) {
        JsonValue v = generate(rng, 0);
        auto bytes = encode_msgpack_value(v);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(msgpack_size(v), bytes->size()) << i;
        auto back = decode_msgpack_value(*bytes);
        ASSERT_TRUE(back) << i;
        EXPECT_EQ(*back, v) << i;
        // One value, one byte form.
        EXPECT_EQ(encode_msgpack_value(*back).value(), *bytes) << i;
    }
}

}  // namespace
}  // namespace tarnwick::protocol
