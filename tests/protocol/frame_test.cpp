/*
 * Checks the framing layer in both directions: a message becomes a payload behind a two-byte
 * length, low byte first, and a reader turns a byte stream back into payloads. Bytes are appended
 * in chunks of any size, take_frame is called until it has no whole frame left, and each payload
 * then goes to decode_frame_payload. The tests keep apart take_frame's three outcomes: a payload,
 * an empty optional when more bytes are needed, and an error.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "support/world_codec.h"

namespace tarnwick::protocol {
namespace {

using testing::hex;
using testing::to_hex;

// The length counts the payload and not itself: a logout is the single byte 09 behind 01 00.
TEST(EncodeFrame, ByteExactAndLimits) {
    EXPECT_EQ(to_hex(encode_frame(LogoutMessage{}).value()), "01 00 09");
    EXPECT_EQ(to_hex(encode_frame(PingMessage{1}).value()), "02 00 08 01");

    // Tag, three length bytes and the payload.
    auto at_limit = encode_frame(CommandMessage{Bytes(65535 - 4, 1)});
    // The payload is 65531 data bytes plus 4, exactly 65535, the largest length two bytes can
    // hold. With the prefix the frame is 65537 bytes long.
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), 65537u);
    EXPECT_EQ((*at_limit)[0], 0xFF);
    EXPECT_EQ((*at_limit)[1], 0xFF);

    // One data byte more makes the payload 65536. The error reports that payload size, without the
    // prefix.
    auto over = encode_frame(CommandMessage{Bytes(65536 - 4, 1)});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), (ProtocolError{FrameTooLarge{65536, 65535}}));
    EXPECT_EQ(over.error().text(), "frame de 65536 bytes excede o limite de 65535");
}

TEST(ProtocolErrorText, EveryVariant) {
    EXPECT_EQ(ProtocolError{EmptyFrame{}}.text(), "frame vazio");
    EXPECT_EQ(ProtocolError{InvalidPayload{"x"}}.text(), "payload inválido: x");
    EXPECT_EQ(ProtocolError{EncodeFailed{"y"}}.text(), "falha ao codificar: y");
    EXPECT_EQ(ProtocolError{InvalidMessage{"z"}}.text(), "mensagem inválida: z");
}

TEST(FrameReader, EdgeCases) {
    {
        // Half a length prefix is not an error, just too little data.
        auto r = new_frame_reader(65535);
        r.append(hex("03"));
        EXPECT_EQ(take_frame(r).value(), std::nullopt);
    }
    {
        auto r = new_frame_reader(65535);
        r.append(hex("00 00"));
        auto got = take_frame(r);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "frame vazio");
        EXPECT_EQ(r.buffered(), 2u);  // an error leaves the buffer as it was
    }
    {
        auto r = new_frame_reader(65535);
        // The prefix promises three bytes and two have come, so the reader waits and keeps them
        // until the third arrives.
        r.append(hex("03 00 61 62"));
        EXPECT_EQ(take_frame(r).value(), std::nullopt);
        r.append(hex("63"));
        EXPECT_EQ(take_frame(r).value(), hex("61 62 63"));
        EXPECT_EQ(r.buffered(), 0u);
    }
    {
        auto r = new_frame_reader(65535);
        // Taking a frame removes its own bytes only; the trailing 09 stays as the start of the
        // next one.
        r.append(hex("02 00 08 01 09"));
        EXPECT_EQ(take_frame(r).value(), hex("08 01"));
        EXPECT_EQ(to_hex(Bytes(r.unread().begin(), r.unread().end())), "09");
    }
    {
        // The length 11 is refused from the prefix alone, before a payload byte arrives, so an
        // oversized frame is never waited for.
        auto r = new_frame_reader(10);
        r.append(hex("0B 00"));
        auto got = take_frame(r);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), (ProtocolError{FrameTooLarge{11, 10}}));
        EXPECT_EQ(got.error().text(), "frame de 11 bytes excede o limite de 10");
        EXPECT_EQ(r.buffered(), 2u);
    }
    // A larger limit is cut down to what the two-byte length can express.
    EXPECT_EQ(new_frame_reader(100000).max_len(), 65535u);
}

TEST(FrameReader, SplitAtEveryOffsetKeepsEveryFrameInOrder) {
    // The 300-byte state needs both length bytes, so some cuts fall inside a prefix whose high
    // byte is not zero.
    const ServerMessage messages[] = {PongMessage{1}, StateMessage{Bytes(300, 7)},
                                      ClosedMessage{2, "até logo"}, OtherServerMessage{9},
                                      PongMessage{2}};
    Bytes stream;
    for (const auto& m : messages) {
        Bytes f = testing::server_frame(m);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        // Each stream is cut at a and b into three chunks. With b equal to a the middle chunk is
        // empty, and with b at the end the last one is, so empty appends are covered too.
        for (std::size_t b : {a, (a + stream.size()) / 2, stream.size()}) {
            auto r = new_frame_reader(65535);
            std::vector<ServerMessage> got;
            // One append can complete several frames, so this takes them until the optional is
            // empty. A failed assertion leaves only the lambda; the count check below then stops
            // the test.
            auto drain = [&] {
                while (true) {
                    auto f = take_frame(r);
                    ASSERT_TRUE(f);
                    if (!*f) break;
                    auto m = decode_frame_payload(**f);
                    ASSERT_TRUE(m) << m.error().text();
                    got.push_back(*m);
                }
            };
            r.append(ByteView(stream).first(a));
            drain();
            r.append(ByteView(stream).subspan(a, b - a));
            drain();
            r.append(ByteView(stream).subspan(b));
            drain();
            ASSERT_EQ(got.size(), std::size(messages)) << a << "/" << b;
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], messages[i]);
            EXPECT_EQ(r.buffered(), 0u);
        }
    }
}

TEST(FrameReader, ManySmallFramesInOneChunkComeOutInOrder) {
    Bytes chunk;
    for (int i = 0; i < 20000; ++i) {
        // Values cycle through 0 to 99, so a lost or swapped frame shows up as a mismatch.
        Bytes f = testing::server_frame(PongMessage{static_cast<std::uint32_t>(i % 100)});
        chunk.insert(chunk.end(), f.begin(), f.end());
    }
    // This is half a prefix, so the loop below must end with the byte still unread.
    chunk.push_back(0x05);  // start of a next frame
    auto r = new_frame_reader(65535);
    r.append(chunk);
    std::size_t taken = 0;
    while (auto f = take_frame(r).value()) {
        ++taken;
        EXPECT_EQ(decode_frame_payload(*f).value(),
                  ServerMessage{PongMessage{static_cast<std::uint32_t>((taken - 1) % 100)}});
    }
    EXPECT_EQ(taken, 20000u);
    EXPECT_EQ(to_hex(Bytes(r.unread().begin(), r.unread().end())), "05");
}

TEST(DecodeFramePayload, RejectsExtraBytes) {
    // 10 05 is a whole pong with value 5; the 00 after it must be rejected, not ignored.
    auto got = decode_frame_payload(hex("10 05 00"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "payload inválido: bytes extras no frame");
    EXPECT_EQ(decode_frame_payload(hex("10 05")).value(), ServerMessage{PongMessage{5}});
    EXPECT_EQ(decode_frame_payload(hex("12")).error().text(),
              "payload inválido: valor fora do esperado");
}

}  // namespace
}  // namespace tarnwick::protocol
