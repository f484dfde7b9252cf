// World frames: a 2-byte little-endian payload length (1..65,535), then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "error.h"
#include "messages.h"

namespace tarnwick::protocol {

inline constexpr std::size_t kMaxFramePayload = 65535;

Result<Bytes> encode_frame(const ClientMessage& message);

// The receive buffer of one connection. Taken frames advance a read offset, and the unread
// bytes are moved to the front only before an append or once the taken part outgrows them,
// so cutting many small frames out of one large read stays linear.
class FrameReader {
public:
    explicit FrameReader(std::size_t max_len) : max_len_(max_len) {}

    void append(ByteView bytes);
    std::size_t max_len() const { return max_len_; }
    // Bytes received and not yet taken.
    std::size_t buffered() const { return storage_.size() - start_; }
    ByteView unread() const { return ByteView(storage_).subspan(start_); }

    friend Result<std::optional<Bytes>> take_frame(FrameReader& reader);

private:
    void compact();

    Bytes storage_;
    std::size_t start_ = 0;
    std::size_t max_len_;
};

FrameReader new_frame_reader(std::size_t requested_max_len);

// One payload, or nothing while no complete frame is buffered. An error leaves the buffer as
// it was.
Result<std::optional<Bytes>> take_frame(FrameReader& reader);

Result<ServerMessage> decode_frame_payload(ByteView payload);

}  // namespace tarnwick::protocol
