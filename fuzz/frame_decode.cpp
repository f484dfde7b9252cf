// JSON text -> Frame decoding -> validation -> batching into a sink that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/draw.hpp"
#include "engine/frame.hpp"
#include "engine/layout.hpp"

namespace {

using namespace tarnwick;

// Checks that a frame accepted by validation turns into well-formed batches. The entry point
// decodes the input, drops refused frames, computes a layout for 960 x 704 and sends the command
// lists through one Batcher: commands and overlay under the world transform, the ui lists under
// the UI transform. CountingSink receives the batches and traps on one that breaks the quad rules.
class CountingSink final : public BatchSink {
public:
    std::expected<void, Error> submit(Slot slot, std::span<const Vertex> vertices,
                                      std::span<const std::uint16_t> indices) override {
        if (vertices.empty() || vertices.size() % 4 != 0 || vertices.size() > kMaxBatchQuads * 4) __builtin_trap();
        // A quad is 4 vertices and 6 indices, so 8 vertices need exactly 12 indices. The division
        // has no remainder because the check above refused other counts.
        if (indices.size() != vertices.size() / 4 * 6) __builtin_trap();
        for (const std::uint16_t i : indices) {
            if (i >= vertices.size()) __builtin_trap();
        }
        if (slot.kind == SlotKind::image && slot.image >= images) __builtin_trap();
        quads += vertices.size() / 4;
        return {};
    }
    std::size_t images = 0;
    std::size_t quads = 0;
};

const TextureSet& textures() {
    // Built on the first call and shared by later inputs, which only read it.
    static const TextureSet set = [] {
        TextureSet t;
        t.images.push_back({"background", nullptr});
        t.images.push_back({"brand", nullptr});
        t.glyphs.width = 1024;
        t.glyphs.height = 64;
        t.glyphs.glyphs[U'?'] = Glyph{1, 1, 20, 40, 0, 1, 3, 7, 4};
        t.glyphs.glyphs[U'A'] = Glyph{22, 1, 20, 40, 0.5f, 0, 3, 7, 4.5f};
        t.glyphs.glyphs[U' '] = Glyph{43, 1, 0, 0, 0, 12, 0, 0, 3};
        return t;
    }();
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The driver's empty run passes no buffer at all.
    const std::string_view text = size ? std::string_view(reinterpret_cast<const char*>(data), size) : "";
    auto json = protocol::parse_json(text);
    if (!json) return 0;
    auto frame = frame_from_json(*json);
    if (!frame) {
        // A refusal must say why, so an empty error text counts as a failure.
        if (frame.error().text.empty()) __builtin_trap();
        return 0;
    }
    if (!validate_frame(*frame)) return 0;

    const Layout layout = compute_layout(frame->layout, 960, 704, frame->width, frame->height);
    const Transform world{layout.x, layout.y, layout.scale};
    const Transform ui{0, 0, layout.ui_scale};
    Batcher batcher;
    CountingSink sink;
    // Must be set before the first draw: at the default of 0 the sink would trap on any image
    // slot.
    sink.images = textures().images.size();
    (void)batcher.draw_commands(sink, textures(), frame->commands, world);
    (void)batcher.draw_commands(sink, textures(), frame->overlay, world);
    if (frame->ui) {
        (void)batcher.draw_commands(sink, textures(), frame->ui->backdrop, ui);
        (void)batcher.draw_commands(sink, textures(), frame->ui->commands, ui);
    }
    (void)world_clip_rect(layout);
    return 0;
}
