/*
 * Builds outgoing frames and cuts incoming ones from a byte stream. Received bytes go through
 * append, take_frame removes one payload at a time, and decode_frame_payload turns that payload
 * into a message.
 */
#include "frame.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::protocol {

Result<Bytes> encode_frame(const ClientMessage& message) {
    // The length is known only after encoding, so two zero bytes hold its place until the size
    // checks pass.
    Bytes out(2, 0);
    encode_client_message(message, out);
    const std::size_t len = out.size() - 2;
    if (len == 0) return std::unexpected(ProtocolError{EmptyFrame{}});
    if (len > kMaxFramePayload) {
        return std::unexpected(ProtocolError{FrameTooLarge{len, kMaxFramePayload}});
    }
    out[0] = static_cast<std::uint8_t>(len & 0xFF);
    out[1] = static_cast<std::uint8_t>(len >> 8);
    return out;
}

FrameReader new_frame_reader(std::size_t requested_max_len) {
    return FrameReader(std::min(requested_max_len, kMaxFramePayload));
}

void FrameReader::compact() {
    storage_.erase(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
}

void FrameReader::append(ByteView bytes) {
    if (bytes.empty()) return;
    // Dropping the taken bytes first keeps them from piling up across appends; it also invalidates
    // views from unread().
    if (start_ > 0) compact();
    storage_.insert(storage_.end(), bytes.begin(), bytes.end());
}

Result<std::optional<Bytes>> take_frame(FrameReader& r) {
    const std::size_t have = r.buffered();
    if (have < 2) return std::optional<Bytes>{};
    const std::uint8_t* p = r.storage_.data() + r.start_;
    // Low byte first: 0x2C 0x01 gives 44 + 256 = 300.
    const std::size_t len = static_cast<std::size_t>(p[0]) | (static_cast<std::size_t>(p[1]) << 8);
    if (len == 0) return std::unexpected(ProtocolError{EmptyFrame{}});
    // Tested before the wait for the payload, so a length over the limit fails on the header
    // alone.
    if (len > r.max_len_) return std::unexpected(ProtocolError{FrameTooLarge{len, r.max_len_}});
    if (have < len + 2) return std::optional<Bytes>{};
    Bytes payload(p + 2, p + 2 + len);
    // Advances only after the payload is copied; an incomplete frame stays whole for the next
    // call.
    r.start_ += len + 2;
    // Moving the rest only once more has been taken than is left keeps the buffer within
    // twice the unread bytes at a cost linear in the bytes taken.
    if (r.start_ >= r.buffered()) r.compact();
    return std::optional<Bytes>(std::move(payload));
}

Result<ServerMessage> decode_frame_payload(ByteView payload) {
    ByteCursor cursor(payload);
    auto message = decode_server_message(cursor);
    if (!message) return message;
    // A message must use up its whole frame; leftover bytes make it invalid.
    if (cursor.left() != 0) return invalid_payload("bytes extras no frame");
    return message;
}

}  // namespace tarnwick::protocol
