// Frame decoding: JSON text in, typed fields or the exact message out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/frame.hpp"

namespace tarnwick {
namespace {

// A text that does not parse records a failure naming it, but the test goes on with a default
// JsonValue, because EXPECT, unlike ASSERT, does not return. Callers can therefore pass the result
// straight to the decoder, and one malformed text does not stop the table rows after it.
JsonValue json(const std::string& text) {
    auto v = parse_json(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? std::move(*v) : JsonValue();
}

// Turns either outcome into a string, so that a table row needs one comparison. A text that
// decodes gives "<decoded>", which no row expects: a wrongly accepted frame then fails with a
// readable difference, and error() is not read from a result that holds a value.
std::string decode_error(const std::string& text) {
    auto f = frame_from_json(json(text));
    return f ? std::string("<decoded>") : f.error().text;
}

// A frame holding one command, for the command cases.
std::string one_command(const std::string& command) {
    // The argument goes in as one complete JSON value, braces included, so "7" gives
    // "commands":[7]. Width and height are valid here, which leaves the command to decide whether
    // the frame decodes.
    return R"({"width":240,"height":176,"commands":[)" + command + "]}";
}

// Members without the enclosing braces and without "kind", so a test can put further members
// before and after them. The caller supplies the comma on either side.
constexpr const char* kSprite = R"("x":1,"y":2,"w":16,"h":16,"uv":[0,0,1,0,0,1,1,1],"color":[255,255,255,255])";

// The name shows up only when a row fails. The json is a whole frame text, and want is compared in
// full, so a changed quote or backtick in a message fails the row too.
struct ErrorCase {
    const char* name;
    std::string json;
    std::string want;
};

// Besides the wording, the rows fix which problem is reported when a text has two. A wrong value
// in a present member wins over a missing member, missing members are reported in declared order,
// and a bad array element wins over a wrong array length. Reordering the decoder's checks breaks
// these rows even if it still refuses the same texts.
TEST(FrameDecode, RefusesWithTheReadersMessage) {
    // Integer fields look at how the number is written as well as its value: 240.0 is refused for
    // a u32 although it is whole. The bounds are tried one past the end, 4294967296 being 2^32 for
    // a u32 and 256 for a u8. Fixed-size arrays have one message for too few elements and another
    // for too many, hence the rows with 7 and 9 for the 8 numbers of uv.
    const ErrorCase cases[] = {
        {"no commands, every other field present",
         R"({"width":240,"height":176,"overlay":[],"title":"t","mode":"game","textInput":false,"requests":[],
             "world":[],"quit":false,"restart":false,"saveSettings":{}})",
         "missing field `commands`"},
        {"no width", R"({"height":176,"commands":[]})", "missing field `width`"},
        {"width before height when both are missing", R"({"commands":[]})", "missing field `width`"},
        {"a bad commands member comes before a missing width (byte order)", R"({"commands":{},"height":176})",
         "invalid type: map, expected a sequence"},
        {"empty script table as commands", R"({"width":240,"height":176,"commands":{}})",
         "invalid type: map, expected a sequence"},
        {"fractional width", R"({"width":240.5,"height":176,"commands":[]})",
         "invalid type: floating point `240.5`, expected u32"},
        {"whole float width", R"({"width":240.0,"height":176,"commands":[]})",
         "invalid type: floating point `240.0`, expected u32"},
        {"negative width", R"({"width":-1,"height":176,"commands":[]})", "invalid value: integer `-1`, expected u32"},
        {"width past u32", R"({"width":4294967296,"height":176,"commands":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {"text width", R"({"width":"240","height":176,"commands":[]})",
         "invalid type: string \"240\", expected u32"},
        {"boolean width", R"({"width":true,"height":176,"commands":[]})",
         "invalid type: boolean `true`, expected u32"},
        {"null width", R"({"width":null,"height":176,"commands":[]})", "invalid type: null, expected u32"},
        {"null in a flag", R"({"width":240,"height":176,"commands":[],"quit":null})",
         "invalid type: null, expected a boolean"},
        {"null in a list", R"({"width":240,"height":176,"commands":[],"overlay":null})",
         "invalid type: null, expected a sequence"},
        {"number as title", R"({"width":240,"height":176,"commands":[],"title":5})",
         "invalid type: integer `5`, expected a string"},
        {"requests not a list", R"({"width":240,"height":176,"commands":[],"requests":{"id":1}})",
         "invalid type: map, expected a sequence"},
        {"frame not a record", "5", "invalid type: integer `5`, expected struct Frame"},
        {"frame as text", R"("abc")", "invalid type: string \"abc\", expected struct Frame"},
        {"unknown kind", one_command(R"({"kind":"circle","x":0})"),
         "unknown variant `circle`, expected one of `sprite`, `rect`, `image`, `text`"},
        {"no kind", one_command(R"({"x":0,"y":0,"w":1,"h":1,"color":[0,0,0,0]})"), "missing field `kind`"},
        {"kind not text", one_command(R"({"kind":3})"), "invalid type: integer `3`, expected variant identifier"},
        {"command as array", one_command(R"(["rect",0,0,1,1,[0,0,0,0]])"),
         "invalid type: sequence, expected internally tagged enum Command"},
        {"command as number", one_command("7"), "invalid type: integer `7`, expected internally tagged enum Command"},
        {"sprite without uv", one_command(R"({"kind":"sprite","x":1,"y":2,"w":16,"h":16,"color":[1,1,1,1]})"),
         "missing field `uv`"},
        {"missing fields reported in declared order", one_command(R"({"kind":"image","uv":[0,0,0,0,0,0,0,0]})"),
         "missing field `image`"},
        {"uv of 7", one_command(R"({"kind":"sprite","x":1,"y":2,"w":16,"h":16,"uv":[0,0,1,0,0,1,1],"color":[1,1,1,1]})"),
         "invalid length 7, expected an array of length 8"},
        {"uv of 9",
         one_command(R"({"kind":"sprite","x":1,"y":2,"w":16,"h":16,"uv":[0,0,1,0,0,1,1,1,1],"color":[1,1,1,1]})"),
         "invalid length 9, expected 8 elements in sequence"},
        {"color as a record", one_command(R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"color":{"r":1}})"),
         "invalid type: map, expected an array of length 4"},
        {"color of 3", one_command(R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"color":[1,2,3]})"),
         "invalid length 3, expected an array of length 4"},
        {"a bad element is found before the short length",
         one_command(R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"color":[1,"a"]})"),
         "invalid type: string \"a\", expected f32"},
        {"text position as text", one_command(R"({"kind":"text","text":"a","x":"1","y":0,"color":[1,1,1,1]})"),
         "invalid type: string \"1\", expected f32"},
        {"null text scale", one_command(R"({"kind":"text","text":"a","x":1,"y":0,"color":[1,1,1,1],"scale":null})"),
         "invalid type: null, expected f32"},
        {"light byte 256", R"({"width":240,"height":176,"commands":[],"lightmap":{"width":1,"height":1,"pixels":[0,0,0,256]}})",
         "invalid value: integer `256`, expected u8"},
        {"whole float light byte",
         R"({"width":240,"height":176,"commands":[],"lightmap":{"width":1,"height":1,"pixels":[0,128.0,0,0]}})",
         "invalid type: floating point `128.0`, expected u8"},
        {"light without pixels", R"({"width":240,"height":176,"commands":[],"lightmap":{"width":1,"height":1}})",
         "missing field `pixels`"},
        {"UI layer without commands", R"({"width":240,"height":176,"commands":[],"ui":{"width":480,"height":352}})",
         "missing field `commands`"},
        {"UI layer as a number", R"({"width":240,"height":176,"commands":[],"ui":3})",
         "invalid type: integer `3`, expected struct UiLayer"},
        {"layout without world", R"({"width":240,"height":176,"commands":[],"layout":{"uiScale":2}})",
         "missing field `world`"},
        {"world rectangle cut short in array form",
         R"({"width":240,"height":176,"commands":[],"layout":[2,[0,0,960,704]]})",
         "invalid length 4, expected struct WorldRect with 6 elements"},
        {"world rectangle too long in array form",
         R"({"width":240,"height":176,"commands":[],"layout":[2,[0,0,960,704,4,true,1]]})",
         "invalid length 7, expected fewer elements in array"},
        {"integer flag as number",
         R"({"width":240,"height":176,"commands":[],"layout":{"uiScale":2,"world":{"x":0,"y":0,"w":1,"h":1,"scale":1,"integer":1}}})",
         "invalid type: integer `1`, expected a boolean"},
        {"frame array ending before the light buffer", "[240,176,[],[]]",
         "invalid length 4, expected struct Frame with 16 elements"},
        {"frame array of 17", "[240,176,[],[],null,null,null,null,null,false,[],null,[],null,false,false,0]",
         "invalid length 17, expected fewer elements in array"},
        {"frame array element checked before its length", R"([240,"x"])", "invalid type: string \"x\", expected u32"},
    };
    // EXPECT rather than ASSERT, so that one run reports every row that differs, each under its
    // name.
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(decode_error(c.json), c.want) << c.name;
    }
}

// Width, height and commands are the three members a frame object cannot leave out; the case table
// above refuses a frame without width or commands. Everything else has a default, checked here
// field by field.
TEST(FrameDecode, MinimalFrameTakesEveryDefault) {
    auto f = frame_from_json(json(R"({"width":240,"height":176,"commands":[]})"));
    // The streamed text is evaluated only when the assertion fails, which is exactly when there is
    // an error to read. ASSERT also returns from the test, so the lines below can dereference f.
    ASSERT_TRUE(f) << f.error().text;
    EXPECT_EQ(f->width, 240u);
    EXPECT_EQ(f->height, 176u);
    EXPECT_TRUE(f->commands.empty());
    EXPECT_TRUE(f->overlay.empty());
    // Each operand tests presence, not content: a title that decoded to an empty string would
    // count as set and fail this line.
    EXPECT_FALSE(f->lightmap || f->title || f->ui || f->layout || f->mode || f->open_url || f->save_settings);
    EXPECT_FALSE(f->text_input || f->quit || f->restart);
    EXPECT_TRUE(f->requests.empty());
    EXPECT_TRUE(f->world.empty());
}

// Null stands for absence in the optional records and texts alone. The case table holds the other
// half of the rule: null in a flag such as quit, in a list such as overlay or in a number is an
// invalid type.
TEST(FrameDecode, NullOptionalRecordsAndTextsCountAsAbsent) {
    auto f = frame_from_json(json(R"({"width":0,"height":176,"commands":[],"lightmap":null,"title":null,"ui":null,
        "layout":null,"mode":null,"openUrl":null,"saveSettings":null})"));
    ASSERT_TRUE(f) << f.error().text;
    EXPECT_EQ(f->width, 0u) << "zero decodes; validation refuses it";
    EXPECT_FALSE(f->lightmap || f->title || f->ui || f->layout || f->mode || f->open_url || f->save_settings);
}

TEST(FrameDecode, FullFrameFillsEveryField) {
    // TARNWICK_TESTS_DIR has to be a string literal from the build, because it is joined to the
    // path by literal concatenation. A file that cannot be opened leaves the text empty instead of
    // raising an error at this point.
    std::ifstream in(TARNWICK_TESTS_DIR "/fixtures/frame/full_frame.json");
    std::stringstream text;
    text << in.rdbuf();
    auto f = frame_from_json(json(text.str()));
    ASSERT_TRUE(f) << f.error().text;

    // The count is asserted first because the indexing below is unchecked. std::get then doubles
    // as a check of the kind: it throws if the command decoded to another alternative, which fails
    // the test.
    ASSERT_EQ(f->commands.size(), 3u);
    const auto& sprite = std::get<SpriteCommand>(f->commands[0]);
    EXPECT_EQ(sprite.x, 16.0f);
    EXPECT_EQ(sprite.y, -8.5f);
    // Exact comparison is fine for these floats, since 0.25, 0.5, 0.125 and the -8.5 above are
    // binary fractions that a float holds without rounding.
    EXPECT_EQ(sprite.uv, (Uv{0.25f, 0, 0.5f, 0, 0.25f, 0.125f, 0.5f, 0.125f}));
    EXPECT_EQ(sprite.color, (Color{255, 128, 0, 200}));
    const auto& rect = std::get<RectCommand>(f->commands[1]);
    EXPECT_EQ(rect.w, 240.0f);
    const auto& image = std::get<ImageCommand>(f->commands[2]);
    EXPECT_EQ(image.image, "background");

    ASSERT_EQ(f->overlay.size(), 1u);
    const auto& block = std::get<TextCommand>(f->overlay[0]);
    EXPECT_EQ(block.text, "Olá");
    EXPECT_EQ(block.scale, 1.0f) << "scale defaults to 1";
    EXPECT_FALSE(block.uses_glyph_atlas());

    ASSERT_TRUE(f->lightmap);
    EXPECT_EQ(f->lightmap->width, 1u);
    // Four bytes for the single pixel of a light buffer 1 wide, in the order red, green, blue,
    // alpha.
    EXPECT_EQ(f->lightmap->pixels, (std::vector<std::uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(f->title, "Tarnwick — Thornmere");
    ASSERT_TRUE(f->ui);
    EXPECT_EQ(f->ui->width, 480.0f);
    ASSERT_EQ(f->ui->commands.size(), 2u);
    EXPECT_TRUE(std::get<TextCommand>(f->ui->commands[0]).uses_glyph_atlas());
    // The font name is compared with its case: "UI" falls back to the block font, while the draw
    // tests write "ui" and do get glyphs.
    EXPECT_FALSE(std::get<TextCommand>(f->ui->commands[1]).uses_glyph_atlas()) << "font \"UI\" is the block font";
    EXPECT_EQ(std::get<TextCommand>(f->ui->commands[1]).scale, 2.0f);
    ASSERT_EQ(f->ui->backdrop.size(), 1u);
    ASSERT_TRUE(f->layout);
    EXPECT_EQ(f->layout->ui_scale, 2.0f);
    EXPECT_EQ(f->layout->world.x, 10.5f);
    EXPECT_EQ(f->layout->world.scale, 4.0f);
    EXPECT_TRUE(f->layout->world.integer);
    EXPECT_EQ(f->mode, "game");
    EXPECT_TRUE(f->text_input);
    ASSERT_EQ(f->requests.size(), 1u);
    // Requests stay JSON values instead of becoming typed fields, so a member is looked up by name
    // and then read as a string.
    EXPECT_EQ(*f->requests[0].find("path")->get_string(), "/v1/sessions");
    EXPECT_EQ(f->open_url, "https://tarnwick.example/pt-br/register");
    ASSERT_EQ(f->world.size(), 2u);
    EXPECT_TRUE(f->world[1].is_null()) << "world operations pass unchanged, nulls included";
    ASSERT_TRUE(f->save_settings);
    EXPECT_TRUE(f->save_settings->find("zoom"));
    EXPECT_TRUE(f->quit);
    EXPECT_FALSE(f->restart);
}

// Unknown members are skipped at both levels, camera in the frame and role, floor and sprite in
// the command. The last one is named like a command kind, yet the kind is still taken from "kind".
TEST(FrameDecode, UnknownMembersAreIgnored) {
    auto f = frame_from_json(json(std::string(R"({"camera":{"x":1},"width":240,"height":176,"commands":[{"kind":"sprite",)") +
                                  kSprite + R"(,"role":"ground","floor":7,"sprite":"grass"}]})"));
    ASSERT_TRUE(f) << f.error().text;
    ASSERT_EQ(f->commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SpriteCommand>(f->commands[0]));
}

TEST(FrameDecode, NumbersNarrowToSinglePrecision) {
    // The decoder lets these values through: 1e39 lies beyond the largest float, about 3.4e38, and
    // becomes infinity with its sign kept. An out-of-range coordinate is thus not a decode error.
    auto f = frame_from_json(json(one_command(R"({"kind":"rect","x":1e39,"y":-1e39,"w":0.1,"h":3,"color":[0,0,0,0]})")));
    ASSERT_TRUE(f) << f.error().text;
    const auto& r = std::get<RectCommand>(f->commands[0]);
    EXPECT_TRUE(std::isinf(r.x) && r.x > 0) << "overflow becomes infinity for validation to refuse";
    EXPECT_TRUE(std::isinf(r.y) && r.y < 0);
    // The JSON number 0.1 has to land on the same float as the literal 0.1f, so this fails if the
    // value is kept in double precision or cut instead of rounded.
    EXPECT_EQ(r.w, 0.1f);
    // FLT_MAX rounds to itself; just below the overflow midpoint still rounds down.
    auto g = frame_from_json(json(one_command(
        R"({"kind":"rect","x":3.4028234663852886e38,"y":3.4028235677973362e38,"w":0,"h":0,"color":[0,0,0,0]})")));
    ASSERT_TRUE(g) << g.error().text;
    EXPECT_EQ(std::get<RectCommand>(g->commands[0]).x, std::numeric_limits<float>::max());
    EXPECT_EQ(std::get<RectCommand>(g->commands[0]).y, std::numeric_limits<float>::max());
}

// Records may also come as arrays, where position replaces the member name. Fields must therefore
// keep their declared order, because moving one shifts the meaning of the elements after it.
TEST(FrameDecode, ArrayFormFillsFieldsInDeclaredOrder) {
    // Ten of the frame's 16 positions are filled: width, height, commands, overlay, light buffer,
    // title, UI layer, layout, mode and text input. The case table shows that an array ending
    // after four is refused, while the positions left out here take their defaults. The nested
    // records are shortened in the same way.
    auto f = frame_from_json(json(R"([240,176,[],[],null,"título",[480,352,[]],[2,[0,0,960,704,4]],"menu",true])"));
    ASSERT_TRUE(f) << f.error().text;
    EXPECT_FALSE(f->lightmap) << "null in the light buffer position counts as none";
    EXPECT_EQ(f->title, "título");
    ASSERT_TRUE(f->ui);
    EXPECT_EQ(f->ui->height, 352.0f);
    ASSERT_TRUE(f->layout);
    EXPECT_EQ(f->layout->world.w, 960.0f);
    // The world array stops after its fifth element, the scale, so the sixth, the integer flag,
    // defaults to false. Four elements would be refused.
    EXPECT_FALSE(f->layout->world.integer);
    EXPECT_EQ(f->mode, "menu");
    EXPECT_TRUE(f->text_input);
    EXPECT_FALSE(f->quit);
}

}  // namespace
}  // namespace tarnwick
