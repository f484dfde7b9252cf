/*
 * Loads a map from either of two forms, compiled binary or JSON text, into one JsonValue tree.
 * read_map_file tells them apart by the leading magic number. For the binary form,
 * read_compiled_map checks the container and its digest, inflates the body and hands it to
 * read_map_payload, where PayloadReader makes one forward pass: first a string table, then a
 * single root value whose strings and keys are indexes into that table. The reader's methods share
 * one cursor and return false at the first error, leaving its text in error_.
 */
#include "kmap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "inflate.h"
#include "sha256.h"
#include "utf8.h"

namespace tarnwick::protocol {

namespace {

constexpr const char* kNotCompiled = "não é um mapa compilado (.kmap) válido";
constexpr const char* kTampered = "mapa compilado adulterado ou corrompido (SHA-256 não confere)";
constexpr const char* kTooLarge = "mapa compilado grande demais";
constexpr const char* kSizeMismatch = "tamanho descomprimido não confere";
constexpr const char* kNotUtf8 = "string não UTF-8";
constexpr const char* kTrailing = "bytes sobrando no mapa compilado";
constexpr const char* kTruncated = "mapa compilado truncado ou corrompido";
constexpr const char* kBadVarint = "varint inválido";
constexpr const char* kBadIndex = "índice de string inválido";
constexpr const char* kOutOfRange = "inteiro fora da faixa";
constexpr const char* kBadFloat = "float inválido";
constexpr const char* kTooDeep = "mapa compilado profundo demais";

// Builds the number byte by byte, so neither the alignment of p nor the host's byte order matters.
// The top byte is widened to unsigned first, because shifting a promoted int by 24 could reach its
// sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Counts are bounded by the bytes left, but an array of arrays could still reserve that much
// at every level; reserving at most this many lets longer lists grow as they are read.
constexpr std::uint64_t kReserveCap = 4096;

template <class V>
void bounded_reserve(V& v, std::uint64_t extra) {
    // Counts from the current size because the vector may already hold items: a tile with four
    // members and three extras reserves seven.
    v.reserve(v.size() + static_cast<std::size_t>(std::min(extra, kReserveCap)));
}

class PayloadReader {
public:
    // The payload must outlive the reader, since the cursor and the string table point into it.
    explicit PayloadReader(ByteView payload) : p_(payload.data()), end_(payload.data() + payload.size()) {}

    // The table has to be complete before the root is read, as every string reference is checked
    // against its size.
    bool read(JsonValue& root) {
        std::uint64_t count = 0;
        if (!read_count(count)) return false;
        bounded_reserve(strings_, count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t len = 0;
            if (!read_count(len)) return false;
            // read_count has already limited len to the bytes left, so both this check and the
            // view below stay inside the payload.
            if (!valid_utf8(p_, len)) return fail(kNotUtf8);
            strings_.emplace_back(reinterpret_cast<const char*>(p_), len);
            p_ += len;
        }
        if (!read_value(0, root)) return false;
        // The root value must use up the payload exactly; leftover bytes are an error.
        if (p_ != end_) return fail(kTrailing);
        return true;
    }

    std::string& error() { return error_; }

private:
    bool fail(const char* text) {
        error_ = text;
        return false;
    }

    std::uint64_t left() const { return static_cast<std::uint64_t>(end_ - p_); }

    // Up to ten 7-bit groups; of a tenth byte only bit 0 counts, and its bit 7 must be clear.
    bool read_varint(std::uint64_t& out) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < 10; ++i) {
            if (p_ == end_) return fail(kTruncated);
            const std::uint8_t b = *p_++;
            if (i == 9) {
                if (b & 0x80) return fail(kBadVarint);
                out = v | (static_cast<std::uint64_t>(b & 1) << 63);
                return true;
            }
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                out = v;
                return true;
            }
        }
        return false;  // not reached
    }

    // A count or a length: never more than the bytes left.
    bool read_count(std::uint64_t& out) {
        if (!read_varint(out)) return false;
        if (out > left()) return fail(kTruncated);
        return true;
    }

    // The view refers to payload bytes; callers turn it into an owned string when they build a
    // value or a key.
    bool read_string_ref(std::string_view& out) {
        std::uint64_t i = 0;
        if (!read_varint(i)) return false;
        if (i >= strings_.size()) return fail(kBadIndex);
        out = strings_[i];
        return true;
    }

    bool read_byte(std::uint8_t& out) {
        if (p_ == end_) return fail(kTruncated);
        out = *p_++;
        return true;
    }

    // Reads one tag byte and then the body that tag calls for. The depth test comes first, so
    // nesting is refused before more input is consumed.
    bool read_value(int depth, JsonValue& out) {
        if (depth > kKmapMaxDepth) return fail(kTooDeep);
        std::uint8_t tag = 0;
        if (!read_byte(tag)) return false;
        switch (tag) {
            case 0: out = JsonValue(nullptr); return true;
            case 1: out = JsonValue(false); return true;
            case 2: out = JsonValue(true); return true;
            case 3: {
                std::uint64_t v = 0;
                if (!read_varint(v)) return false;
                out = JsonValue(v);
                return true;
            }
            case 4: {
                std::uint64_t v = 0;
                if (!read_varint(v)) return false;
                // Tag 4 stores a negative number n as -n - 1: 0 means -1, and INT64_MAX means
                // INT64_MIN. The range check keeps the cast and the subtraction from overflowing.
                if (v > static_cast<std::uint64_t>(INT64_MAX)) return fail(kOutOfRange);
                out = JsonValue(static_cast<long long>(-static_cast<std::int64_t>(v) - 1));
                return true;
            }
            case 5: {
                if (left() < 8) return fail(kTruncated);
                std::uint64_t bits = 0;
                // The eight bytes are little-endian, so the loop starts from the highest one,
                // p_[7].
                for (int i = 7; i >= 0; --i) bits = (bits << 8) | p_[i];
                p_ += 8;
                const double d = std::bit_cast<double>(bits);
                if (!std::isfinite(d)) return fail(kBadFloat);
                out = JsonValue(d);
                return true;
            }
            case 6: {
                std::string_view s;
                if (!read_string_ref(s)) return false;
                out = JsonValue(s);
                return true;
            }
            case 7: {
                std::uint64_t n = 0;
                if (!read_count(n)) return false;
                JsonArray a;
                bounded_reserve(a, n);
                for (std::uint64_t i = 0; i < n; ++i) {
                    a.emplace_back();
                    if (!read_value(depth + 1, a.back())) return false;
                }
                out = JsonValue(std::move(a));
                return true;
            }
            case 8: {
                std::vector<JsonMember> members;
                if (!read_members(depth + 1, members)) return false;
                // Keys may come in any order and may repeat; from_members sorts them and the later
                // one wins.
                out = JsonValue(JsonObject::from_members(std::move(members)));
                return true;
            }
            case 9: return read_tile_chunks(depth, out);
            default:
                error_ = "tag de valor desconhecida: " + std::to_string(tag);
                return false;
        }
    }

    // An object body: count, then (key index, value) pairs, values at `value_depth`.
    bool read_members(int value_depth, std::vector<JsonMember>& members) {
        std::uint64_t n = 0;
        if (!read_count(n)) return false;
        bounded_reserve(members, n);
        for (std::uint64_t i = 0; i < n; ++i) {
            std::string_view key;
            if (!read_string_ref(key)) return false;
            members.push_back(JsonMember{std::string(key), JsonValue()});
            if (!read_value(value_depth, members.back().value)) return false;
        }
        return true;
    }

    static std::int64_t zigzag(std::uint64_t u) {
        // Even codes are non-negative and odd ones negative. For 3, 1 is XORed with all ones and
        // gives -2; for 4, 2 is XORed with 0 and stays 2.
        return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
    }

    bool read_zigzag(std::int64_t& out) {
        std::uint64_t u = 0;
        if (!read_varint(u)) return false;
        out = zigzag(u);
        return true;
    }

    // Expands the packed form into an ordinary array of chunk objects. Each chunk is its own
    // members, a tile count and then the tiles; a tile is dy, dx, a flags byte and the fields that
    // byte announces, read in the fixed order below.
    bool read_tile_chunks(int depth, JsonValue& out) {
        std::uint64_t chunks = 0;
        if (!read_count(chunks)) return false;
        JsonArray result;
        bounded_reserve(result, chunks);
        for (std::uint64_t c = 0; c < chunks; ++c) {
            std::vector<JsonMember> chunk;
            if (!read_members(depth + 1, chunk)) return false;
            std::uint64_t count = 0;
            if (!read_count(count)) return false;
            JsonArray tiles;
            bounded_reserve(tiles, count);
            // Positions restart from 0,0 in every chunk, so no chunk depends on the one before it.
            std::int64_t x = 0, y = 0;
            for (std::uint64_t t = 0; t < count; ++t) {
                std::int64_t dy = 0, dx = 0;
                if (!read_zigzag(dy) || !read_zigzag(dx)) return false;
                if (__builtin_add_overflow(y, dy, &y)) return fail(kOutOfRange);
                // y is always a step from the previous tile, but x is a step only within a row; a
                // new row gives x outright. The (dy, dx) pairs (2,5), (0,1), (1,3) place tiles at
                // x,y = 5,2, then 6,2, then 3,3.
                if (dy != 0) {
                    x = dx;
                } else if (__builtin_add_overflow(x, dx, &x)) {
                    return fail(kOutOfRange);
                }
                std::uint8_t flags = 0;
                if (!read_byte(flags)) return false;
                // Built in key order, so the object needs no sort unless extras follow.
                std::vector<JsonMember> tile;
                // Two slots for x and y, plus one for each of the three optional fields present:
                // flags 5 reserves four.
                tile.reserve(2 + std::popcount(static_cast<unsigned>(flags & 7)));
                if (flags & 1) {
                    std::string_view ground;
                    if (!read_string_ref(ground)) return false;
                    tile.push_back(JsonMember{"ground", JsonValue(ground)});
                }
                if (flags & 2) {
                    std::uint64_t variant = 0;
                    if (!read_varint(variant)) return false;
                    tile.push_back(JsonMember{"groundVariant", JsonValue(variant)});
                }
                if (flags & 4) {
                    std::uint64_t n = 0;
                    if (!read_count(n)) return false;
                    JsonArray items;
                    bounded_reserve(items, n);
                    for (std::uint64_t i = 0; i < n; ++i) {
                        items.emplace_back();
                        if (!read_value(depth + 2, items.back())) return false;
                    }
                    tile.push_back(JsonMember{"items", JsonValue(std::move(items))});
                }
                tile.push_back(JsonMember{"x", JsonValue(static_cast<long long>(x))});
                tile.push_back(JsonMember{"y", JsonValue(static_cast<long long>(y))});
                if (flags & 8) {
                    // Extras go after the built members, so an extra with the same key, say "x",
                    // replaces the built value in from_members.
                    if (!read_members(depth + 2, tile)) return false;
                }
                tiles.push_back(JsonValue(JsonObject::from_members(std::move(tile))));
            }
            // Added last, so this list wins over a "tiles" key among the chunk's own members.
            chunk.push_back(JsonMember{"tiles", JsonValue(std::move(tiles))});
            result.push_back(JsonValue(JsonObject::from_members(std::move(chunk))));
        }
        out = JsonValue(std::move(result));
        return true;
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    // Views into the payload, so the table itself copies no text.
    std::vector<std::string_view> strings_;
    std::string error_;
};

}  // namespace

MapResult read_map_payload(ByteView payload) {
    PayloadReader reader(payload);
    JsonValue root;
    if (!reader.read(root)) return std::unexpected(std::move(reader.error()));
    return root;
}

MapResult read_compiled_map(ByteView bytes) {
    const std::size_t len = bytes.size();
    // The length test must come first: it guards the read of the magic number, and the offsets
    // used further down count on kKmapMinSize.
    if (len < kKmapMinSize || le32(bytes.data()) != kKmapMagic) return std::unexpected(kNotCompiled);
    // The last 32 bytes hold the digest of everything before them, header included. Checking it
    // before the version means a damaged version field is reported as corruption, not as an
    // unsupported version.
    const Digest digest = sha256(bytes.first(len - 32));
    if (std::memcmp(digest.data(), bytes.data() + len - 32, 32) != 0) return std::unexpected(kTampered);
    const unsigned version = bytes[4] | (bytes[5] << 8);
    if (version != kKmapVersion) {
        return std::unexpected("versão de mapa compilado não suportada: " + std::to_string(version));
    }
    const std::uint32_t size = le32(bytes.data() + 8);
    // The declared size is bounded before it is passed to inflate_raw.
    if (size > kKmapMaxPayload) return std::unexpected(kTooLarge);
    Inflated payload = inflate_raw(bytes.subspan(kKmapHeaderSize, len - 32 - kKmapHeaderSize), size);
    if (payload.failure) return std::unexpected(std::string("deflate inválido: ") + payload.failure);
    if (payload.size != size) return std::unexpected(kSizeMismatch);
    // The inflated buffer is released on return; that is fine because the tree owns copies of its
    // strings.
    return read_map_payload(ByteView(payload.data.get(), payload.size));
}

MapResult read_map_file(ByteView bytes) {
    // Needs four bytes to read the magic number; shorter input, even empty, goes to the JSON
    // reader. Once the magic matches, a failure is final and JSON is not tried.
    if (bytes.size() > 3 && le32(bytes.data()) == kKmapMagic) return read_compiled_map(bytes);
    // Default options apply, so a repeated key in a JSON map takes its last value, as in the
    // compiled form.
    auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) return std::unexpected(json_error_text(parsed.error()));
    return std::move(*parsed);
}

// Picks the compiled sibling unless it is missing or older than the document. Equal times favour
// the compiled file, and so does a document whose time can't be read. The error_code overloads
// report a missing file through ec instead of throwing.
std::filesystem::path choose_map_path(const std::filesystem::path& path) {
    std::filesystem::path compiled = path;
    compiled.replace_extension("kmap");
    std::error_code ec;
    const auto compiled_time = std::filesystem::last_write_time(compiled, ec);
    if (ec) return path;
    const auto document_time = std::filesystem::last_write_time(path, ec);
    if (ec || compiled_time >= document_time) return compiled;
    return path;
}

}  // namespace tarnwick::protocol
