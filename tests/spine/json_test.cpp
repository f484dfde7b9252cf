/*
 * Checks how JSON text becomes a JsonValue and how a JsonValue becomes canonical text. Tables of
 * cases drive parse_json and write_json: accepted input is written, compared with its canonical
 * form, then parsed again and compared as a value. Refused input is checked by error type and by
 * the text from json_error_text. The depth tests build their input with nested. The tests share no
 * state, so their order does not matter.
 */
#include "json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarnwick::protocol {
namespace {

// Puts inner inside the given number of bracket pairs: nested(2, "1") gives [[1]], with the scalar
// at depth 2. Without inner, the innermost array is empty and sits at depth levels - 1. levels
// must not be negative, because the cast to size_t would turn it into a huge count.
std::string nested(int levels, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

struct RoundTrip {
    const char* name;
    std::string input;
    std::string want;  // canonical text
};

TEST(Json, ParsesAndWritesCanonically) {
    // Key order follows the UTF-8 bytes: B is 0x42, a is 0x61, b is 0x62 and é starts with 0xC3,
    // while "aa" follows its own prefix "a".
    const RoundTrip cases[] = {
        {"scalars", R"([null,true,false,0,-1,18446744073709551615,-9223372036854775808])",
         R"([null,true,false,0,-1,18446744073709551615,-9223372036854775808])"},
        {"keys sorted by bytes", R"({"b":1,"a":2,"B":3,"é":4,"aa":5})", R"({"B":3,"a":2,"aa":5,"b":1,"é":4})"},
        {"later repeated key wins", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {"white space dropped", " { \"a\" : [ 1 , 2 ] } \n", R"({"a":[1,2]})"},
        {"floats plain", "[1.5,2.0,0.1,-0.0,100.0,123456789012345.6]",
         "[1.5,2.0,0.1,-0.0,100.0,123456789012345.6]"},
        {"floats at the notation edges", "[1e15,1e16,1.5e-7,0.00001,0.000001,1e300]",
         "[1000000000000000.0,1e+16,1.5e-7,0.00001,1e-6,1e+300]"},
        {"escapes", R"(["a\"b\\c\/d\b\f\n\r\t\u0001\u001f\u00e9\u2028"])",
         "[\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9\xe2\x80\xa8\"]"},
        {"nul inside a string", R"(["a\u0000b"])", R"(["a\u0000b"])"},
        {"empty containers", R"([{},[],""])", R"([{},[],""])"},
    };
    for (const auto& c : cases) {
        auto v = parse_json(c.input);
        ASSERT_TRUE(v.has_value()) << c.name << ": " << json_error_text(v.error());
        EXPECT_EQ(write_json(*v), c.want) << c.name;
        // Parsing the canonical text again proves that writing loses nothing. 2.0 must keep its
        // ".0", for example, since 2 would come back as an integer and compare unequal.
        auto again = parse_json(write_json(*v));
        ASSERT_TRUE(again.has_value()) << c.name;
        EXPECT_EQ(*again, *v) << c.name;
    }
}

TEST(Json, IntegerKinds) {
    auto v = parse_json("[5,-5,5.0]");
    ASSERT_TRUE(v.has_value());
    // The reference points into v, so v has to outlive it.
    const auto& a = *v->get_array();
    EXPECT_EQ(a[0].kind(), JsonKind::Uint);
    EXPECT_EQ(a[1].kind(), JsonKind::Int);
    EXPECT_EQ(a[2].kind(), JsonKind::Double);
    // A value built from a plain non-negative int must equal the parsed Uint, while 5 and 5.0 stay
    // different because their kinds differ.
    EXPECT_EQ(JsonValue(5), a[0]);
    EXPECT_NE(a[0], a[2]);
}

struct Refusal {
    const char* name;
    std::string input;
    std::string message_part;
};

// 18446744073709551616 is 2^64, one above the largest uint64, and is refused instead of being
// turned into a double. message_part is searched for as a substring, so the general message may
// carry more detail after it.
TEST(Json, RefusesBadInput) {
    const Refusal cases[] = {
        {"empty", "", "JSON inválido"},
        {"trailing text", "{} x", "JSON inválido"},
        {"two documents", "1 2", "JSON inválido"},
        {"unterminated", R"({"a":)", "JSON inválido"},
        {"integer above uint64", "18446744073709551616", "JSON inválido"},
        {"float out of range", "1e400", "JSON inválido"},
        {"invalid utf-8", "[\"\xff\"]", "JSON inválido"},
        {"lone surrogate", R"(["\ud800"])", "JSON inválido"},
        {"comment", "[1 /* x */]", "JSON inválido"},
        {"NaN literal", "[NaN]", "JSON inválido"},
        {"depth 129", nested(129, "1"), "JSON aninhado demais: mais de 128 níveis"},
        {"depth 130 containers", nested(130), "JSON aninhado demais: mais de 128 níveis"},
        {"far too deep", nested(5000), "JSON aninhado demais: mais de 128 níveis"},
    };
    for (const auto& c : cases) {
        auto v = parse_json(c.input);
        ASSERT_FALSE(v.has_value()) << c.name;
        ASSERT_TRUE(v.error().is<InvalidPayload>()) << c.name;
        EXPECT_NE(json_error_text(v.error()).find(c.message_part), std::string::npos)
            << c.name << ": " << json_error_text(v.error());
    }
}

TEST(Json, DepthLimitIsExact) {
    // The root is at depth 0: 128 brackets put a scalar at depth 128, 129 empty brackets put
    // the innermost array at depth 128.
    EXPECT_TRUE(parse_json(nested(128, "1")).has_value());
    EXPECT_TRUE(parse_json(nested(129)).has_value());
    EXPECT_FALSE(parse_json(nested(129, "1")).has_value());
    // Objects count towards depth as arrays do: 128 nested objects put the scalar 1 at depth 128,
    // the last one accepted.
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    objects += "1" + std::string(128, '}');
    EXPECT_TRUE(parse_json(objects).has_value());
}

TEST(Json, OptionsNarrowDepthAndRefuseRepeatedKeys) {
    JsonParseOptions manifest{.max_depth = 64, .refuse_repeated_keys = true};
    EXPECT_TRUE(parse_json(nested(64, "1"), manifest).has_value());
    // The scalar lies at depth 65, one past the limit, and the message must name the limit from
    // the options, not the default 128.
    auto deep = parse_json(nested(65, "1"), manifest);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(json_error_text(deep.error()), "JSON aninhado demais: mais de 64 níveis");
    auto repeated = parse_json(R"({"x":{"path":1,"path":2}})", manifest);
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(json_error_text(repeated.error()), "chave JSON repetida: `path`");
    // The two "a" keys belong to different objects, so they are not a repetition.
    EXPECT_TRUE(parse_json(R"({"a":1,"b":{"a":2}})", manifest).has_value());
}

TEST(Json, WriterNumbers) {
    struct Case {
        double in;
        const char* want;
    };
    // Plain notation holds from 1e-5 up to just below 1e16, so 9.999e15 is written out in full and
    // 1e16 gets an exponent. NaN and infinity have no JSON form and become null.
    const Case cases[] = {
        {0.0, "0.0"},     {1.0, "1.0"},         {-2.5, "-2.5"},        {1e-5, "0.00001"},
        {1e-7, "1e-7"},   {1.5e-7, "1.5e-7"},   {1e16, "1e+16"},       {9.999e15, "9999000000000000.0"},
        {0.1 + 0.2, "0.30000000000000004"},    {std::numeric_limits<double>::quiet_NaN(), "null"},
        {INFINITY, "null"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        std::string out;
        write_json_number(c.in, out);
        EXPECT_EQ(out, c.want);
    }
}

TEST(Json, ObjectEditing) {
    JsonObject o{{"b", 1}, {"a", 2}};
    o.set("c", "x");
    // Setting an existing key replaces its value: a goes from 2 to 3 and still appears once.
    o.set("a", 3);
    EXPECT_EQ(write_json(JsonValue(o)), R"({"a":3,"b":1,"c":"x"})");
    EXPECT_TRUE(o.erase("b"));
    EXPECT_FALSE(o.erase("b"));
    ASSERT_NE(o.find("c"), nullptr);
    EXPECT_EQ(*o.find("c")->get_string(), "x");
    EXPECT_EQ(o.find("zz"), nullptr);
    // Looking up a key in a value that is not an object gives null, so callers need no kind check
    // first.
    EXPECT_EQ(JsonValue(5).find("a"), nullptr);
}

}  // namespace
}  // namespace tarnwick::protocol
