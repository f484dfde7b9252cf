// Feeds the input to a frame reader in chunks whose sizes come from the input itself, and
// decodes every frame taken. No byte may be lost or invented: bytes taken plus bytes
// buffered equal bytes appended.
#include <cstdint>
#include <cstdlib>

#include "frame.h"

using namespace tarnwick::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // First byte: the reader's maximum (0 means the full 65,535); second: the chunk size seed.
    const std::size_t max_len = data[0] == 0 ? 65535 : data[0] * 64;
    std::size_t chunk = 1 + data[1] % 97;
    ByteView rest(data + 2, size - 2);
    auto reader = new_frame_reader(max_len);
    std::size_t appended = 0, taken = 0;
    while (!rest.empty()) {
        const std::size_t n = std::min(chunk, rest.size());
        reader.append(rest.first(n));
        appended += n;
        rest = rest.subspan(n);
        chunk = chunk * 7 % 251 + 1;
        while (true) {
            const std::size_t before = reader.buffered();
            auto frame = take_frame(reader);
            if (!frame) {
                if (reader.buffered() != before) std::abort();
                break;
            }
            if (!*frame) break;
            const std::size_t len = (*frame)->size();
            if (len == 0 || len > reader.max_len()) std::abort();
            taken += len + 2;
            (void)decode_frame_payload(**frame);
        }
        if (taken + reader.buffered() != appended) std::abort();
        if (reader.buffered() > 0 && reader.buffered() != reader.unread().size()) std::abort();
    }
    return 0;
}
