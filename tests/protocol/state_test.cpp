/*
 * Checks four things in turn: decoding state frames, merging deltas into a WorldState, encoding
 * commands, and the canonical text behind a JSON digest. A state frame is one format byte followed
 * by MessagePack, plain for 0 and deflated for 1. The decoded value is a delta, which
 * merge_state_delta or apply_state_delta folds into the world. The world carries its encoded size
 * beside its value, and the merge tests compare that running figure with a full count by
 * msgpack_size. Expected values are mostly tables of JSON text, compared through write_json, so
 * key order and number spelling count too.
 */
#include "state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hex.h"
#include "msgpack.h"
#include "sha256.h"
#include "support/world_codec.h"

namespace tarnwick::protocol {
namespace {

using testing::hex;

JsonValue obj(std::initializer_list<JsonMember> members) { return JsonValue(JsonObject(members)); }
JsonValue arr(std::initializer_list<JsonValue> values) { return JsonValue(JsonArray(values)); }
// Only for literals known to parse, since the result is unwrapped without a check.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

std::string error_text(const ProtocolError& e) { return e.text(); }
// Shared start of the protocol errors compared here; the tables hold only the part after it. The
// comparisons take the whole text, so a change of wording in either part fails these tests.
const std::string kInvalid = "mensagem inválida: ";

// MessagePack of a string that makes the whole encoding exactly `total` bytes (str32).
Bytes msgpack_of_size(std::size_t total) {
    // 0xDB marks a str32, whose header is five bytes: the marker and a four-byte length.
    Bytes b = hex("DB");
    // The total must be at least 5, or this unsigned subtraction wraps. For 4194304 it gives
    // 4194299, which is 0x3FFFFB.
    const std::size_t n = total - 5;
    // MessagePack lengths are big-endian, so the high byte goes first: 4194299 is written as 00 3F
    // FF FB.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.resize(total, 'a');
    return b;
}

// Both formats are tried at their size limit and one byte past it. For format 0 the limit is on
// the frame, 4194304 bytes plus the format byte; for format 1 it is on the inflated data, however
// small the frame is.
TEST(DecodeStateFrame, FormatsAndLimits) {
    Bytes format0_at_limit{0};
    {
        Bytes m = msgpack_of_size(4194304);
        format0_at_limit.insert(format0_at_limit.end(), m.begin(), m.end());
    }
    ASSERT_EQ(format0_at_limit.size(), 4194305u);
    Bytes format0_over = format0_at_limit;
    format0_over.push_back(0);  // also a trailing byte, but the size is decided first

    Bytes four_mib = msgpack_of_size(4194304);
    Bytes four_mib_plus = msgpack_of_size(4194305);
    // The four bytes are the map {"a": 1}, the same value the plain format 0 case decodes.
    Bytes deflated = testing::deflate_raw(hex("81 A1 61 01"));
    Bytes truncated = deflated;
    // Losing one byte is enough to leave the stream without its proper end, which must be an error
    // and not a shorter value.
    truncated.pop_back();
    Bytes trailing = deflated;
    trailing.insert(trailing.end(), {0xDE, 0xAD});

    auto frame1 = [](const Bytes& raw) {
        // The vector is filled with 1 so that its first byte is already the format byte; the copy
        // then overwrites the rest.
        Bytes f(raw.size() + 1, 1);
        std::copy(raw.begin(), raw.end(), f.begin() + 1);
        return f;
    };
    // An entry has either an error or a wanted value. The loop branches on error, so want is
    // dereferenced only where error is null and must be set there.
    struct Case {
        const char* name;
        Bytes frame;
        std::optional<JsonValue> want;
        const char* error = nullptr;
    };
    // A format 0 frame over the limit reports an unknown format, the same error as an empty frame,
    // and not the extra-bytes error. The top-level value need not be an object here: an array
    // decodes, and it is the merge that refuses it.
    const Case cases[] = {
        {"empty", {}, std::nullopt, "estado com formato desconhecido"},
        {"format 2", hex("02 C0"), std::nullopt, "estado com formato desconhecido"},
        {"format 0 alone", hex("00"), std::nullopt, "MessagePack inválido"},
        {"format 1 alone", hex("01"), std::nullopt, "estado comprimido inválido"},
        {"format 0 object", hex("00 81 A1 61 01"), obj({{"a", 1}})},
        {"format 0 not an object", hex("00 93 01 02 03"), arr({1, 2, 3})},
        {"format 0 extra byte", hex("00 C0 C0"), std::nullopt, "bytes extras após o MessagePack"},
        {"format 0 at the limit", format0_at_limit, JsonValue(std::string(4194299, 'a'))},
        {"format 0 over the limit", format0_over, std::nullopt, "estado com formato desconhecido"},
        {"format 1", frame1(deflated), obj({{"a", 1}})},
        {"format 1 inflating to 4 MiB", frame1(testing::deflate_raw(four_mib)),
         JsonValue(std::string(4194299, 'a'))},
        {"format 1 inflating past 4 MiB", frame1(testing::deflate_raw(four_mib_plus)), std::nullopt,
         "estado comprimido inválido"},
        {"format 1 truncated", frame1(truncated), std::nullopt, "estado comprimido inválido"},
        {"format 1 garbage", hex("01 FF FF FF"), std::nullopt, "estado comprimido inválido"},
        // Bytes after the final block are not part of the stream.
        {"format 1 trailing bytes", frame1(trailing), obj({{"a", 1}})},
    };
    for (const auto& c : cases) {
        auto got = decode_state_frame(c.frame);
        if (c.error) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(error_text(got.error()), kInvalid + c.error) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            EXPECT_EQ(*got, *c.want) << c.name;
        }
    }
}

// Cuts one deflated delta at each length from zero up to one byte short of the whole, so no prefix
// may pass as a smaller state.
TEST(DecodeStateFrame, EveryTruncationOfADeflateStreamFails) {
    JsonValue delta = json(R"({"creatures":[{"id":"creature-1","x":10,"y":12,"hp":0.75}],"events":[]})");
    Bytes deflated = testing::deflate_raw(encode_msgpack_value(delta).value());
    for (std::size_t n = 0; n < deflated.size(); ++n) {
        // With n at 0 the frame is the format byte alone; otherwise n bytes of the stream follow
        // it.
        Bytes f(n + 1, 1);
        std::copy_n(deflated.begin(), n, f.begin() + 1);
        auto got = decode_state_frame(f);
        ASSERT_FALSE(got) << n;
        EXPECT_EQ(error_text(got.error()), kInvalid + "estado comprimido inválido") << n;
    }
    // The same delta framed whole decodes to an equal value, so the failures above come from the
    // cuts and not from the delta itself.
    EXPECT_EQ(decode_state_frame(testing::state_frame(delta, 1)).value(), delta);
}

// One world runs through all the steps, so each expected state builds on the step before it and
// the entries can't be reordered. The returned copy is the stored state plus the events and tiles
// of that one delta.
TEST(ApplyStateDelta, MergeSequence) {
    WorldState world;
    // A reference, so it shows the merged value after each call without being fetched again.
    const JsonValue& state = world.value;
    struct Step {
        const char* delta;
        const char* want_state;  // nullptr: the delta fails and the state stays
        // A null pointer here only skips the exact comparison; the checks on events, tiles and
        // size still run.
        const char* want_copy;
    };
    // A null removes an object member, at the top or nested, but stays inside an array, because
    // arrays are replaced whole. For example, {"y":{"z":null,"w":2},"x":null} onto p = {"x":1}
    // leaves p = {"y":{"w":2}}. Events and tiles that are missing, null or not arrays come back as
    // empty arrays.
    const Step steps[] = {
        {R"({"a":1,"b":null})", R"({"a":1})", R"({"a":1,"events":[],"tiles":[]})"},
        {R"({"events":[{"kind":"hit"}]})", R"({"a":1})", R"({"a":1,"events":[{"kind":"hit"}],"tiles":[]})"},
        {R"({})", R"({"a":1})", R"({"a":1,"events":[],"tiles":[]})"},
        {R"({"p":5})", R"({"a":1,"p":5})", nullptr},
        {R"({"p":{"x":1}})", R"({"a":1,"p":{"x":1}})", nullptr},
        {R"({"p":{"y":{"z":null,"w":2},"x":null}})", R"({"a":1,"p":{"y":{"w":2}}})", nullptr},
        {R"({"p":null})", R"({"a":1})", nullptr},
        {R"({"list":[1,null,{"k":null}]})", R"({"a":1,"list":[1,null,{"k":null}]})", nullptr},
        {R"({"list":[2]})", R"({"a":1,"list":[2]})", nullptr},
        {R"({"tiles":[{"x":1}],"events":null})", R"({"a":1,"list":[2]})",
         R"({"a":1,"events":[],"list":[2],"tiles":[{"x":1}]})"},
        {R"({"events":5,"tiles":"x"})", R"({"a":1,"list":[2]})", R"({"a":1,"events":[],"list":[2],"tiles":[]})"},
        {R"({"missing":null})", R"({"a":1,"list":[2]})", nullptr},
        {R"([1])", nullptr, nullptr},
        {R"(7)", nullptr, nullptr},
        {R"(null)", nullptr, nullptr},
        {R"("s")", nullptr, nullptr},
    };
    for (const auto& s : steps) {
        // Taken by value, because state follows the world and would match itself after a failed
        // merge that had changed something.
        const JsonValue before = state;
        auto copy = apply_state_delta(world, json(s.delta));
        if (!s.want_state) {
            ASSERT_FALSE(copy) << s.delta;
            EXPECT_EQ(error_text(copy.error()), kInvalid + "delta de estado não é objeto");
            EXPECT_EQ(state, before) << s.delta;
            continue;
        }
        ASSERT_TRUE(copy) << s.delta;
        EXPECT_EQ(write_json(state), s.want_state) << s.delta;
        if (s.want_copy) EXPECT_EQ(write_json(*copy), s.want_copy) << s.delta;
        EXPECT_TRUE(copy->find("events") && copy->find("events")->is_array()) << s.delta;
        EXPECT_TRUE(copy->find("tiles") && copy->find("tiles")->is_array()) << s.delta;
        // Events and tiles belong to one delta. If they were stored, the next copy would repeat
        // them and they would count toward the encoded size.
        EXPECT_FALSE(state.find("events") || state.find("tiles")) << s.delta;
        EXPECT_EQ(world.encoded_size, msgpack_size(state)) << s.delta;
    }
}

// An object of `n` members "k0".."k<n-1>", each 0.
JsonValue members(int n) {
    std::vector<JsonMember> list;
    // Members are passed in counting order, which stops being text order at ten: k10 follows k9
    // here but sorts before k2.
    for (int i = 0; i < n; ++i) list.push_back(JsonMember{"k" + std::to_string(i), JsonValue(0)});
    return JsonValue(JsonObject::from_members(std::move(list)));
}

// The kept size follows every way a merge changes the encoding: headers that change width,
// members replaced, removed and added with nulls inside, and transients that never count.
TEST(MergeStateDelta, KeepsTheEncodedSize) {
    struct Case {
        const char* name;
        JsonValue first;
        JsonValue delta;
    };
    // Sizes are picked where a MessagePack header grows. A map header takes 1 byte up to 15
    // members, 3 up to 65,535 and 5 beyond; a string header goes from 1 byte to 2 at 32 bytes. So
    // the 31-byte string takes 32 bytes encoded and the 32-byte one takes 34.
    const Case cases[] = {
        {"16th member", members(15), obj({{"new", 1}})},
        {"back to 15", members(16), obj({{"k3", nullptr}})},
        {"65,536th member", members(65535), obj({{"new", 1}})},
        {"nested 16th member", obj({{"p", members(15)}}), obj({{"p", obj({{"new", "x"}})}})},
        {"object onto a scalar", obj({{"p", 5}}), obj({{"p", obj({{"a", nullptr}, {"b", obj({{"c", nullptr}})}})}})},
        {"new member with nulls inside", obj({{"a", 1}}), obj({{"b", obj({{"c", nullptr}, {"d", JsonArray{nullptr}}})}})},
        {"string to 32 bytes", obj({{"s", std::string(31, 'x')}}), obj({{"s", std::string(32, 'x')}})},
        {"array to string", obj({{"a", JsonArray{1, 2, 3}}}), obj({{"a", "t"}})},
        {"absent key removed", obj({{"a", 1}}), obj({{"zz", nullptr}})},
        {"transients", obj({{"a", 1}}), obj({{"events", JsonArray{1, 2}}, {"tiles", JsonArray{3}}, {"a", 300}})},
        {"long key", obj({{"a", 1}}), obj({{std::string(40, 'k'), -40}})},
    };
    for (const auto& c : cases) {
        WorldState world;
        // The first value also goes in by a merge, so the size is tested from an empty world
        // before the delta adjusts it.
        ASSERT_TRUE(merge_state_delta(world, c.first)) << c.name;
        EXPECT_EQ(world.encoded_size, msgpack_size(world.value)) << c.name;
        ASSERT_TRUE(merge_state_delta(world, c.delta)) << c.name;
        EXPECT_EQ(world.encoded_size, msgpack_size(world.value)) << c.name;
    }
}

// The bound is on the merged state: exactly kMaxStateEncoding bytes pass, a byte more fails and
// leaves the state as it was, and a delta that shrinks the state passes.
TEST(MergeStateDelta, RefusesAStatePastTheBound) {
    // {"s": <n bytes>} encodes to 1 + 2 + 5 + n bytes.
    const std::size_t n = kMaxStateEncoding - 8;
    WorldState world;
    ASSERT_TRUE(merge_state_delta(world, obj({{"s", std::string(n, 'x')}})));
    // The map header, the key and the str32 header take 8 bytes, so n bytes of text land on the
    // bound itself.
    EXPECT_EQ(world.encoded_size, kMaxStateEncoding);
    // A state at the bound still goes whole, in one frame of either format, to a new connection.
    const Bytes whole = encode_msgpack_value(world.value).value();
    Bytes frame0{0};
    frame0.insert(frame0.end(), whole.begin(), whole.end());
    Bytes frame1{1};
    const Bytes deflated = testing::deflate_raw(whole);
    frame1.insert(frame1.end(), deflated.begin(), deflated.end());
    // The state at the bound has to fit the frame limits of decode_state_frame as well, or a state
    // the merge accepts could not be sent whole.
    for (const Bytes* frame : {&frame0, &frame1}) {
        auto delta = decode_state_frame(*frame);
        ASSERT_TRUE(delta) << "format " << int((*frame)[0]) << ": " << error_text(delta.error());
        WorldState fresh;
        ASSERT_TRUE(merge_state_delta(fresh, std::move(*delta))) << "format " << int((*frame)[0]);
        EXPECT_EQ(fresh.value, world.value) << "format " << int((*frame)[0]);
    }
    // Copies value and size together, as a refused merge must leave both alone.
    const WorldState before = world;
    // The null inside is dropped, so this adds "t": {}, two bytes of key and one of empty map.
    // That is 3 bytes past the bound.
    auto refused = merge_state_delta(world, obj({{"t", obj({{"u", nullptr}})}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), kInvalid + "estado grande demais");
    EXPECT_EQ(world.value, before.value);
    EXPECT_EQ(world.encoded_size, before.encoded_size);
    // Removing s and adding t in one delta passes from a full state, because the merged result is
    // what counts: {"t": 1} is 4 bytes.
    auto copy = apply_state_delta(world, obj({{"s", nullptr}, {"t", 1}}));
    ASSERT_TRUE(copy);
    EXPECT_EQ(write_json(*copy), R"({"events":[],"t":1,"tiles":[]})");

    WorldState fresh;
    // One byte past the bound, on an empty world. The refusal must leave the value null and not a
    // partly built object.
    EXPECT_FALSE(merge_state_delta(fresh, obj({{"s", std::string(n + 1, 'x')}})));
    EXPECT_TRUE(fresh.value.is_null());
}

TEST(MergePatch, NonObjectPatchReplacesAndObjectPatchOnScalarStartsEmpty) {
    struct Case {
        const char* target;
        const char* patch;
        const char* want;
    };
    // An object patch onto 5 starts from an empty object, and its nulls are dropped on the way in.
    // In the third case b was 1 and its patch holds only a null, so b becomes {} and is not
    // removed. The fourth mixes adding, keeping and removing keys in between each other.
    const Case cases[] = {
        {R"({"a":[1,2]})", R"([null])", R"([null])"},
        {R"(5)", R"({"a":{"b":null,"c":1}})", R"({"a":{"c":1}})"},
        {R"({"a":{"b":1}})", R"({"a":{"b":{"c":null}}})", R"({"a":{"b":{}}})"},
        {R"({"b":1,"d":2})", R"({"a":1,"c":null,"e":3,"d":null})", R"({"a":1,"b":1,"e":3})"},
        {R"(null)", R"("s")", R"("s")"},
    };
    for (const auto& c : cases) {
        JsonValue target = json(c.target);
        merge_patch(target, json(c.patch));
        EXPECT_EQ(write_json(target), c.want) << c.target << " + " << c.patch;
    }
}

TEST(EncodeCommandPayload, ShapesAndLength) {
    // 81 opens a map of one member, A4 the four-byte key and A8 the eight-byte value.
    EXPECT_EQ(testing::to_hex(encode_command_payload(obj({{"type", "stopWalk"}})).value()),
              "81 A4 74 79 70 65 A8 73 74 6F 70 57 61 6C 6B");
    // Covers a type that is a number, null or missing, and payloads that are not objects. An array
    // holding the word "type" does not count as having one.
    for (const char* bad : {R"({"type":5})", R"(["type"])", R"({"type":null})", R"({})", "null"}) {
        auto got = encode_command_payload(json(bad));
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(error_text(got.error()), kInvalid + "comando precisa ser objeto com type") << bad;
    }
    // {"type": "say", "text": <n chars>}: 1 + 5 + 4 + 5 + 3 (str16 header) + n bytes.
    auto sized = [](std::size_t total) {
        // 18 is the sum above without the text. The text must be 256 to 65,535 bytes long for its
        // header to take 3 bytes; for a total of 1536 it is 1518.
        return obj({{"type", "say"}, {"text", std::string(total - 18, 'x')}});
    };
    EXPECT_EQ(encode_command_payload(sized(1536)).value().size(), 1536u);
    auto over = encode_command_payload(sized(1537));
    ASSERT_FALSE(over);
    EXPECT_EQ(error_text(over.error()), kInvalid + "comando longo demais");
}

// Checks the digest against the text of write_json and returns that text, so a caller can also
// check its spelling.
std::string digest_text(const JsonValue& v) {
    // The digest must be the SHA-256 of exactly the canonical text.
    const std::string text = write_json(v);
    EXPECT_EQ(json_digest(v), sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    return text;
}

TEST(JsonDigest, CanonicalTextTable) {
    struct Case {
        JsonValue value;
        const char* want;
    };
    // Integers and doubles stay apart: 5 and 5.0 have different texts and so different digests.
    // Plain notation runs from 0.00001 up to 1e15, while 1e-6 and 1e16 switch to an exponent.
    // Infinity and NaN become null. Keys sort by bytes, so B comes before a, and é, which starts
    // with C3, after z.
    const Case cases[] = {
        {obj({{"b", arr({1, -2, 0.5})}, {"a", true}}), R"({"a":true,"b":[1,-2,0.5]})"},
        {JsonValue(5), "5"},
        {JsonValue(5.0), "5.0"},
        {JsonValue(0.0), "0.0"},
        {JsonValue(-0.0), "-0.0"},
        {JsonValue(1.0), "1.0"},
        {JsonValue(JsonArray{}), "[]"},
        {JsonValue(JsonObject{}), "{}"},
        {JsonValue(12.5), "12.5"},
        {JsonValue(0.00001), "0.00001"},
        {JsonValue(1e15), "1000000000000000.0"},
        {JsonValue(1e16), "1e+16"},
        {JsonValue(2.5e20), "2.5e+20"},
        {JsonValue(1.5e-7), "1.5e-7"},
        {JsonValue(1e-6), "1e-6"},
        {JsonValue(5e-324), "5e-324"},
        {JsonValue(-123.456), "-123.456"},
        {JsonValue(std::numeric_limits<double>::infinity()), "null"},
        {JsonValue(std::nan("")), "null"},
        {JsonValue(static_cast<long long>(INT64_MIN)), "-9223372036854775808"},
        {JsonValue(UINT64_MAX), "18446744073709551615"},
        {JsonValue("a\nb"), R"("a\nb")"},
        {JsonValue(std::string("q\"\\/\x7F\x08\t\x0C\r\x01\x1F\xC3\xA9")),
         "\"q\\\"\\\\/\x7F\\b\\t\\f\\r\\u0001\\u001f\xC3\xA9\""},
        {obj({{"ab", 1}, {"a", 2}, {"B", 3}}), R"({"B":3,"a":2,"ab":1})"},
        {obj({{"\xC3\xA9", 1}, {"z", 2}}), "{\"z\":2,\"\xC3\xA9\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_text(c.value), c.want);
    const std::string example = R"({"a":true,"b":[1,-2,0.5]})";
    EXPECT_EQ(example.size(), 25u);
}

TEST(JsonDigest, LongStringsAndDeepTreesStream) {
    std::string long_text(200000, 'x');
    // One character to escape near the start and one far in, so escaping is exercised deep into a
    // long string as well.
    long_text[100] = '\n';
    long_text[150000] = '"';
    JsonValue v = obj({{"s", long_text}, {"t", arr({long_text, JsonValue(1.25)})}});
    // The returned text is not needed; the digest comparison happens inside the helper.
    digest_text(v);
    // The keys are already in order and the numbers finite, so making the value canonical must
    // change nothing.
    EXPECT_EQ(canonical_value(v), v);
}

}  // namespace
}  // namespace tarnwick::protocol
