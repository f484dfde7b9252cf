/*
 * Encodes a JSON document into a compact binary payload and wraps it in a file with a header,
 * compressed data and a closing SHA-256 digest. The payload is a string table followed by one
 * tagged value; strings are written once and referred to by index. The root's floor list gets a
 * denser tile encoding if a check made beforehand shows that it fits, and is otherwise written as
 * a plain array. The wrapping step also takes raw payload bytes and overrides, so a test can build
 * files that are wrong in one chosen way.
 */
#include "kmap_writer.h"

#include <bit>
#include <cstring>
#include <map>
#include <string>

#include "sha256.h"
#include "support/world_codec.h"

namespace tarnwick::testing {

using namespace protocol;

// Writes seven bits a byte, lowest first, with the top bit set on each byte but the last. 300
// becomes AC 02, and 0 still takes one byte.
void put_varint(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Interleaves the signs so that small negative numbers stay short as varints: 0, -1, 1, -2 become
// 0, 1, 2, 3. The left shift is done unsigned, and the right shift gives all ones for a negative
// number, which flips the bits.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

namespace {

class PayloadWriter {
public:
    Bytes finish(const JsonValue& root) {
        Bytes body;
        // The body is built first because walking it fills the string table, which has to precede
        // it in the output.
        value(root, body, true);
        Bytes out;
        put_varint(out, strings_.size());
        for (const std::string* s : order_) {
            put_varint(out, s->size());
            out.insert(out.end(), s->begin(), s->end());
        }
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    void ref(const std::string& s, Bytes& out) {
        // A new string gets the table size before insertion as its index, so the first is 0; a
        // repeated one keeps its index. The pointers in order_ stay valid because map nodes do not
        // move when others are added.
        auto [it, added] = strings_.try_emplace(s, strings_.size());
        if (added) order_.push_back(&it->first);
        put_varint(out, it->second);
    }

    void members(const JsonObject& o, Bytes& out, const char* skip = nullptr) {
        std::size_t n = 0;
        // The count is written ahead of the members, so it must leave out the same key as the loop
        // below.
        for (const auto& m : o) n += !(skip && m.key == skip);
        put_varint(out, n);
        for (const auto& m : o) {
            if (skip && m.key == skip) continue;
            ref(m.key, out);
            value(m.value, out, false);
        }
    }

    // Checks everything tile_chunks dereferences or subtracts without a test of its own, so the
    // two must change together. An empty floor list passes.
    static bool chunkable(const JsonValue& floors) {
        const JsonArray* list = floors.get_array();
        if (!list) return false;
        for (const JsonValue& floor : *list) {
            const JsonValue* tiles = floor.find("tiles");
            if (!tiles || !tiles->is_array()) return false;
            std::int64_t py = 0, px = 0;
            for (const JsonValue& tile : *tiles->get_array()) {
                const JsonValue* x = tile.find("x");
                const JsonValue* y = tile.find("y");
                if (!x || !y || !x->get_int64() || !y->get_int64()) return false;
                std::int64_t d;
                // Signed overflow would be undefined in tile_chunks. The x difference is checked
                // even where a new row makes it unused.
                if (__builtin_sub_overflow(*y->get_int64(), py, &d) ||
                    __builtin_sub_overflow(*x->get_int64(), px, &d)) {
                    return false;
                }
                py = *y->get_int64();
                px = *x->get_int64();
            }
        }
        return true;
    }

    void tile_chunks(const JsonArray& floors, Bytes& out) {
        out.push_back(9);
        put_varint(out, floors.size());
        for (const JsonValue& floor : floors) {
            members(*floor.get_object(), out, "tiles");
            const JsonArray& tiles = *floor.find("tiles")->get_array();
            put_varint(out, tiles.size());
            // The previous position restarts at 0, 0 on each floor, as it does in chunkable.
            std::int64_t py = 0, px = 0;
            for (const JsonValue& tile : tiles) {
                const std::int64_t x = *tile.find("x")->get_int64();
                const std::int64_t y = *tile.find("y")->get_int64();
                const std::int64_t dy = y - py;
                put_varint(out, zigzag(dy));
                // Within a row x is a difference, and on a new row it is absolute. Tiles (5,2),
                // (6,2), (3,3) give the pairs 2,5 then 0,1 then 1,3 before zigzag.
                put_varint(out, zigzag(dy != 0 ? x : x - px));
                py = y;
                px = x;
                const JsonValue* ground = tile.find("ground");
                const JsonValue* variant = tile.find("groundVariant");
                const JsonValue* items = tile.find("items");
                // A field of an unexpected kind is not dropped: it fails its test here and goes
                // into extra with its key, as a negative groundVariant does.
                const bool g = ground && ground->is_string();
                const bool v = variant && variant->kind() == JsonKind::Uint;
                const bool i = items && items->is_array();
                JsonObject extra;
                for (const auto& m : *tile.get_object()) {
                    if (m.key == "x" || m.key == "y" || (g && m.key == "ground") ||
                        (v && m.key == "groundVariant") || (i && m.key == "items")) {
                        continue;
                    }
                    extra.set(m.key, m.value);
                }
                // The flag bits tell which parts follow, in the same order as the writes below. A
                // tile with just a ground and items has 1 | 4 = 5.
                out.push_back(static_cast<std::uint8_t>(g | v << 1 | i << 2 | !extra.empty() << 3));
                if (g) ref(*ground->get_string(), out);
                if (v) put_varint(out, *variant->get_uint64());
                if (i) {
                    put_varint(out, items->get_array()->size());
                    for (const JsonValue& item : *items->get_array()) value(item, out, false);
                }
                if (!extra.empty()) members(extra, out);
            }
        }
    }

    void value(const JsonValue& v, Bytes& out, bool root) {
        switch (v.kind()) {
            case JsonKind::Null: out.push_back(0); return;
            case JsonKind::Bool: out.push_back(*v.get_bool() ? 2 : 1); return;
            case JsonKind::Uint:
                out.push_back(3);
                put_varint(out, *v.get_uint64());
                return;
            case JsonKind::Int: {
                const std::int64_t i = std::get<std::int64_t>(v.storage());
                out.push_back(4);
                // For a negative i this maps -1 to 0 and -5 to 4. Adding 1 before negating keeps
                // the smallest int64 from overflowing.
                put_varint(out, static_cast<std::uint64_t>(-(i + 1)));
                return;
            }
            case JsonKind::Double: {
                out.push_back(5);
                const auto bits = std::bit_cast<std::uint64_t>(std::get<double>(v.storage()));
                // Shifting the bits out lowest byte first makes the output the same whatever the
                // host's byte order.
                for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
                return;
            }
            case JsonKind::String:
                out.push_back(6);
                ref(*v.get_string(), out);
                return;
            case JsonKind::Array:
                out.push_back(7);
                put_varint(out, v.get_array()->size());
                for (const JsonValue& e : *v.get_array()) value(e, out, false);
                return;
            case JsonKind::Object: {
                out.push_back(8);
                const JsonObject& o = *v.get_object();
                put_varint(out, o.size());
                for (const auto& m : o) {
                    ref(m.key, out);
                    // Only the root object's own "floors" can become chunks; a nested key of that
                    // name is written as a plain value.
                    if (root && m.key == "floors" && chunkable(m.value)) {
                        tile_chunks(*m.value.get_array(), out);
                    } else {
                        value(m.value, out, false);
                    }
                }
                return;
            }
        }
    }

    std::map<std::string, std::uint64_t> strings_;
    std::vector<const std::string*> order_;
};

}  // namespace

// Each call uses a new writer, since the string table is kept in its members and would carry over.
Bytes kmap_payload(const JsonValue& document) { return PayloadWriter().finish(document); }

Bytes kmap_file_from_payload(ByteView payload, const KmapOptions& options) {
    const Bytes deflated = options.deflated ? *options.deflated : deflate_raw(payload);
    // The size is that of the uncompressed payload, even when options.deflated replaces the
    // compressed data.
    const std::uint32_t size = options.size ? *options.size : static_cast<std::uint32_t>(payload.size());
    Bytes out{'T', 'K', 'M', 'P'};
    out.push_back(static_cast<std::uint8_t>(options.version));
    out.push_back(static_cast<std::uint8_t>(options.version >> 8));
    out.push_back(0);
    out.push_back(0);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
    out.insert(out.end(), deflated.begin(), deflated.end());
    // The digest covers the header with its overrides, so a file with a changed version or size
    // still has a matching digest.
    const Digest digest = sha256(out);
    out.insert(out.end(), digest.begin(), digest.end());
    // Flipping after hashing makes the digest mismatch. The index counts from the start of the
    // file and may fall in the digest itself; at() throws if it is past the end.
    if (options.flip_after_digest) out.at(*options.flip_after_digest) ^= 1;
    return out;
}

Bytes kmap_file(const JsonValue& document, const KmapOptions& options) {
    return kmap_file_from_payload(kmap_payload(document), options);
}

}  // namespace tarnwick::testing
