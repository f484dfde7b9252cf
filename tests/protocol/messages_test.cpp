/*
 * Pins the wire form of client and server messages in both directions. Client messages are
 * compared with fixed bytes and then read back by the test codec, which plays the server. Server
 * messages are decoded from hex tables that state either the expected message or the exact error,
 * together with the bytes left unread. The test codec also supplies a minimal form of the server
 * messages that decode to just their tag. The last test covers the variable-length integers on
 * which these encodings rest, at the limits of each width.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "support/world_codec.h"

namespace tarnwick::protocol {
namespace {

using testing::hex;
using testing::to_hex;

Bytes encode(const ClientMessage& m) {
    Bytes out;
    encode_client_message(m, out);
    return out;
}

TEST(ClientMessages, EncodeByteExact) {
    HelloMessage hello{4, "tarnwick-native 0.1.0", {}, ""};
    // Distinct digest bytes would expose a swapped or shifted copy, which a constant fill would
    // hide.
    for (std::size_t i = 0; i < 32; ++i) hello.map_digest[i] = static_cast<std::uint8_t>(i);
    // Tag 0, version 4, then 0x15 = 21 for the length of the client id. The digest follows without
    // a length because it is always 32 bytes, and the closing 0 is the length of the empty last
    // string. That makes 3 + 21 + 32 + 1 = 57 bytes.
    Bytes hello_want = hex("00 04 15");
    hello_want.insert(hello_want.end(), hello.client_id.begin(), hello.client_id.end());
    hello_want.insert(hello_want.end(), hello.map_digest.begin(), hello.map_digest.end());
    hello_want.push_back(0);

    Bytes command_payload(1536, 0x5A);
    // The length 1536 is 12 * 128 + 0, so its low seven bits with the continuation bit give 80 and
    // the rest gives 0C.
    Bytes command_want = hex("0B 80 0C");
    command_want.insert(command_want.end(), command_payload.begin(), command_payload.end());

    struct Case {
        const char* name;
        ClientMessage message;
        Bytes want;
    };
    const Case cases[] = {
        {"ping 1", PingMessage{1}, hex("08 01")},
        {"ping 300", PingMessage{300}, hex("08 AC 02")},
        {"ping max", PingMessage{0xFFFFFFFF}, hex("08 FF FF FF FF 0F")},
        {"logout", LogoutMessage{}, hex("09")},
        {"input 1,-1", InputMessage{1, -1}, hex("0A 01 FF")},
        {"input 0,0", InputMessage{0, 0}, hex("0A 00 00")},
        {"hello", hello, hello_want},
        {"command 1536", CommandMessage{command_payload}, command_want},
    };
    for (const auto& c : cases) {
        // Comparing hex text makes a failure print readable bytes.
        EXPECT_EQ(to_hex(encode(c.message)), to_hex(c.want)) << c.name;
    }
    EXPECT_EQ(hello_want.size(), 57u);
}

TEST(ClientMessages, WorldCodecReadsBackWhatTheClientWrites) {
    // The last string holds a two-byte character, so a length counted in characters would fail to
    // read back.
    HelloMessage hello{4, "tarnwick-native 0.1.0", {}, "tícket"};
    hello.map_digest.fill(0xAB);
    const ClientMessage messages[] = {hello, PingMessage{77}, LogoutMessage{}, InputMessage{-1, 1},
                                      CommandMessage{hex("81 A1 61 01")}};
    for (const auto& m : messages) {
        Bytes bytes = encode(m);
        ByteCursor cursor(bytes);
        auto back = testing::decode_client_message(cursor);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, m);
        // Nothing may be left over; an encoder that wrote extra bytes would still pass the
        // equality check above.
        EXPECT_EQ(cursor.left(), 0u);
    }
}

struct DecodeCase {
    const char* name;
    const char* bytes;
    // Either the message or the decoder's text.
    std::optional<ServerMessage> want;
    const char* error = nullptr;
    // Bytes the decoder is expected to leave unread after a successful decode.
    std::size_t left = 0;
};

TEST(ServerMessages, DecodeTable) {
    // OtherServerMessage keeps just the tag, yet the body is still walked and checked: tag 11
    // accepts enum value 5 and refuses 6. Lengths and counts come from the input and must not be
    // believed: C0 84 3D announces 1,000,000 stacks with four bytes left and is truncated. Bytes
    // after a complete message are not an error here; they stay in the cursor.
    const DecodeCase cases[] = {
        {"pong 5", "10 05", PongMessage{5}},
        {"empty state", "11 00", StateMessage{}},
        {"state bytes", "11 03 00 C0 FF", StateMessage{hex("00 C0 FF")}},
        {"welcome", "00 07 AC 02 03", WelcomeMessage{7, 300, 3}},
        {"welcome truncated", "00", std::nullopt, kTruncatedText},
        {"closed", "01 06 02 6F 6B", ClosedMessage{6, "ok"}},
        {"closed reason 7", "01 07 00", std::nullopt, kInvalidValueText},
        {"tag 18", "12", std::nullopt, kInvalidValueText},
        {"tag over u32", "FF FF FF FF 10", std::nullopt, kOverlongText},
        {"empty payload", "", std::nullopt, kTruncatedText},
        {"tag 15", "0F", OtherServerMessage{15}},
        {"tag 10 absent", "0A 00", OtherServerMessage{10}},
        {"tag 10 present", "0A 01 05", OtherServerMessage{10}},
        {"tag 10 presence 2", "0A 02", std::nullopt, kBadOptionText},
        {"tag 11 enum 6", "0B 06 00", std::nullopt, kInvalidValueText},
        {"tag 11 enum 5", "0B 05 01 41", OtherServerMessage{11}},
        {"tag 6 enum 8", "06 01 08", std::nullopt, kInvalidValueText},
        {"tag 6 enum 7", "06 01 07", OtherServerMessage{6}},
        {"tag 14 u16 max", "0E 00 00 00 FF FF 03", OtherServerMessage{14}},
        {"tag 14 u16 overlong", "0E 00 00 00 FF FF 04", std::nullopt, kOverlongText},
        {"tag 14 u16 continued", "0E 00 00 00 FF FF 80 00", std::nullopt, kOverlongText},
        {"tag 3 stacks", "03 02 01 02 03 02 05 06 04 05 06 00", OtherServerMessage{3}},
        {"tag 3 million stacks", "03 C0 84 3D 00 00 00 00", std::nullopt, kTruncatedText},
        {"tag 3 stack u32 overlong", "03 01 00 00 00 01 FF FF FF FF 10", std::nullopt, kOverlongText},
        {"tag 12 bad utf-8", "0C 01 02 C3 28 00", std::nullopt, kBadUtf8Text},
        {"tag 12 surrogate", "0C 01 03 ED A0 80 00", std::nullopt, kBadUtf8Text},
        {"string longer than payload", "0C 01 05 41 42", std::nullopt, kTruncatedText},
        {"huge string length", "0C 01 FF FF FF FF FF FF FF FF FF 01", std::nullopt, kTruncatedText},
        {"u64 tenth byte 2", "0C 01 FF FF FF FF FF FF FF FF FF 02", std::nullopt, kOverlongText},
        {"pong with extra byte", "10 05 00", PongMessage{5}, nullptr, 1},
    };
    for (const auto& c : cases) {
        Bytes bytes = hex(c.bytes);
        ByteCursor cursor(bytes);
        auto got = decode_server_message(cursor);
        if (c.error) {
            ASSERT_FALSE(got) << c.name;
            // The whole error value is compared, so the kind of error has to match as well as its
            // text.
            EXPECT_EQ(got.error(), ProtocolError{InvalidPayload{c.error}}) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            EXPECT_EQ(*got, *c.want) << c.name;
            EXPECT_EQ(cursor.left(), c.left) << c.name;
        }
    }
}

TEST(ServerMessages, ZeroShapesFromTheWorldCodecDecode) {
    // Tags 0 and 1 are left out because they decode to their own message types, as do 16 and 17.
    for (std::uint32_t tag = 2; tag <= 15; ++tag) {
        Bytes bytes;
        testing::encode_server_message(OtherServerMessage{tag}, bytes);
        ByteCursor cursor(bytes);
        auto got = decode_server_message(cursor);
        ASSERT_TRUE(got) << tag << ": " << got.error().text();
        EXPECT_EQ(*got, ServerMessage{OtherServerMessage{tag}});
        EXPECT_EQ(cursor.left(), 0u) << tag;
        // Every field is needed: one byte short is truncated input.
        if (bytes.size() > 1) {
            ByteCursor shorter(ByteView(bytes).first(bytes.size() - 1));
            auto cut = decode_server_message(shorter);
            ASSERT_FALSE(cut) << tag;
            EXPECT_EQ(cut.error().text(), std::string("payload inválido: ") + kTruncatedText);
        }
    }
}

TEST(Leb128, BoundaryTable) {
    struct Case {
        unsigned width;
        const char* bytes;
        std::optional<std::uint64_t> want;  // nullopt: the failure below
        const char* error = nullptr;
    };
    // A width allows 3, 5 or 10 bytes, and the last one may carry only the bits still free: 2, 4
    // or 1. So FF FF 03 is 65535, while 04 in the third byte would set bit 16. A continuation bit
    // in the last allowed byte is overlong even if the input ends there; input that ends earlier
    // is truncated.
    const Case cases[] = {
        {16, "00", 0},
        {16, "80 00", 0},  // non-minimal forms are accepted
        {16, "FF FF 03", 65535},
        {16, "FF FF 04", std::nullopt, kOverlongText},
        {16, "80 80 80", std::nullopt, kOverlongText},
        {16, "FF FF", std::nullopt, kTruncatedText},
        {32, "FF FF FF FF 0F", 4294967295u},
        {32, "80 80 80 80 10", std::nullopt, kOverlongText},
        {32, "FF FF FF FF 8F", std::nullopt, kOverlongText},
        {64, "FF FF FF FF FF FF FF FF FF 01", UINT64_MAX},
        {64, "80 80 80 80 80 80 80 80 80 02", std::nullopt, kOverlongText},
        {64, "80 80 80 80 80 80 80 80 80 81", std::nullopt, kOverlongText},
        {64, "AC 02", 300},
        {64, "", std::nullopt, kTruncatedText},
    };
    for (const auto& c : cases) {
        Bytes bytes = hex(c.bytes);
        ByteCursor cursor(bytes);
        auto got = read_leb128(cursor, c.width);
        if (c.want) {
            ASSERT_TRUE(got) << c.width << " " << c.bytes;
            EXPECT_EQ(*got, *c.want) << c.width << " " << c.bytes;
            EXPECT_EQ(cursor.left(), 0u);
        } else {
            ASSERT_FALSE(got) << c.width << " " << c.bytes;
            EXPECT_EQ(got.error(), ProtocolError{InvalidPayload{c.error}}) << c.width << " " << c.bytes;
        }
    }
    // The element type is spelled out because literals of different integer types cannot be
    // deduced into one list. The values 127 and 128 sit on either side of the step from one byte
    // to two.
    for (std::uint64_t v : std::initializer_list<std::uint64_t>{0, 127, 128, 300, 65535, 4294967295u, UINT64_MAX}) {
        Bytes out;
        write_leb128(out, v);
        ByteCursor cursor(out);
        EXPECT_EQ(read_leb128(cursor, 64).value(), v);
    }
}

}  // namespace
}  // namespace tarnwick::protocol
