/*
 * Converts JsonValue trees to MessagePack and back, and measures encodings without building them.
 * Writing is one recursive walk over the tree, templated on its output: a byte vector gives the
 * encoding, a counter gives its size, so the two can't disagree on the forms chosen. Reading is a
 * recursive descent that picks the value's family from its first byte and gathers container
 * contents on two stacks shared by all nesting levels. Both sides report failure as a plain bool,
 * which the public functions turn into an error text. A Reader that has failed is left in
 * mid-value and must be discarded.
 */
#include "msgpack.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "utf8.h"

namespace tarnwick::protocol {

namespace {

// ---- writer ----

// Counts the bytes a Writer would append, so a size is the writer's own choice of forms.
struct ByteCount {
    std::size_t n = 0;
    void push_back(std::uint8_t) { ++n; }
};

// `Out` needs push_back, and for string contents either an insert or the counter branch in
// write_string. The reference is kept, so the output must outlive the Writer.
template <class Out>
class Writer {
public:
    explicit Writer(Out& out) : out_(out) {}

    // Returns false when a string, array or object has more than 0xFFFFFFFF bytes or entries, as
    // no header can hold that count. The failure stops the walk at once, with earlier bytes
    // already in the output.
    bool write(const JsonValue& v) {
        switch (v.kind()) {
            case JsonKind::Null: out_.push_back(0xC0); return true;
            case JsonKind::Bool: out_.push_back(std::get<bool>(v.storage()) ? 0xC3 : 0xC2); return true;
            case JsonKind::Uint: write_uint(std::get<std::uint64_t>(v.storage())); return true;
            case JsonKind::Int: {
                const std::int64_t i = std::get<std::int64_t>(v.storage());
                // A non-negative Int takes the unsigned path, so 5 is the single byte 0x05 whether
                // it is held as Int or Uint.
                if (i >= 0) write_uint(static_cast<std::uint64_t>(i));
                else write_negative(i);
                return true;
            }
            case JsonKind::Double: {
                // Doubles are written with all 64 bits and never narrowed to a float or an
                // integer, so 1.0 takes nine bytes and no precision is lost.
                out_.push_back(0xCB);
                put_be(std::bit_cast<std::uint64_t>(std::get<double>(v.storage())), 8);
                return true;
            }
            case JsonKind::String: return write_string(*v.get_string());
            case JsonKind::Array: {
                const JsonArray& a = *v.get_array();
                if (!write_count(a.size(), 0x90, 0xDC, 0xDD)) return false;
                for (const JsonValue& e : a) {
                    if (!write(e)) return false;
                }
                return true;
            }
            case JsonKind::Object: {
                const JsonObject& o = *v.get_object();
                if (!write_count(o.size(), 0x80, 0xDE, 0xDF)) return false;
                for (const JsonMember& m : o) {
                    if (!write_string(m.key) || !write(m.value)) return false;
                }
                return true;
            }
        }
        return false;
    }

    // Writes the low `bytes` bytes of `v`, highest first, as MessagePack requires on any host.
    // put_be(300, 2) gives 0x01 0x2C.
    void put_be(std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // Tries the forms from shortest to longest, so the order of the tests matters. 127 is its own
    // byte, 200 becomes CC C8 and 300 becomes CD 01 2C.
    void write_uint(std::uint64_t n) {
        if (n <= 0x7F) {
            out_.push_back(static_cast<std::uint8_t>(n));
        } else if (n <= 0xFF) {
            out_.push_back(0xCC);
            put_be(n, 1);
        } else if (n <= 0xFFFF) {
            out_.push_back(0xCD);
            put_be(n, 2);
        } else if (n <= 0xFFFFFFFFu) {
            out_.push_back(0xCE);
            put_be(n, 4);
        } else {
            out_.push_back(0xCF);
            put_be(n, 8);
        }
    }

    // Expects a value below zero. The two's complement bits are cut to the chosen width, which
    // loses nothing because the range was tested first: -1 is the single byte FF, while -33 falls
    // just outside the one-byte form and becomes D0 DF.
    void write_negative(std::int64_t v) {
        const auto bits = static_cast<std::uint64_t>(v);
        if (v >= -32) {
            out_.push_back(static_cast<std::uint8_t>(bits));
        } else if (v >= -128) {
            out_.push_back(0xD0);
            put_be(bits, 1);
        } else if (v >= -32768) {
            out_.push_back(0xD1);
            put_be(bits, 2);
        } else if (v >= INT32_MIN) {
            out_.push_back(0xD2);
            put_be(bits, 4);
        } else {
            out_.push_back(0xD3);
            put_be(bits, 8);
        }
    }

    bool write_string(const std::string& s) {
        const std::size_t n = s.size();
        if (!write_string_header(n)) return false;
        // ByteCount has no insert, so this has to be `if constexpr`: the branch not taken is never
        // instantiated. Counting adds the length in one step without touching the text.
        if constexpr (std::is_same_v<Out, ByteCount>) out_.n += n;
        else out_.insert(out_.end(), s.begin(), s.end());
        return true;
    }

    bool write_string_header(std::size_t n) {
        // The short form keeps the length in the low five bits: 0xA0 | 31 is 0xBF, the last marker
        // of that family.
        if (n <= 31) {
            out_.push_back(static_cast<std::uint8_t>(0xA0 | n));
        } else if (n <= 0xFF) {
            out_.push_back(0xD9);
            put_be(n, 1);
        } else if (n <= 0xFFFF) {
            out_.push_back(0xDA);
            put_be(n, 2);
        } else if (n <= 0xFFFFFFFFu) {
            out_.push_back(0xDB);
            put_be(n, 4);
        } else {
            return false;
        }
        return true;
    }

    // `fix` is the base marker whose low four bits take the count; `m16` and `m32` mark the longer
    // forms. Arrays and maps have no 8-bit count, so 15 entries need one byte but 16 already need
    // three: DC 00 10 for an array.
    bool write_count(std::size_t n, std::uint8_t fix, std::uint8_t m16, std::uint8_t m32) {
        if (n <= 15) {
            out_.push_back(static_cast<std::uint8_t>(fix | n));
        } else if (n <= 0xFFFF) {
            out_.push_back(m16);
            put_be(n, 2);
        } else if (n <= 0xFFFFFFFFu) {
            out_.push_back(m32);
            put_be(n, 4);
        } else {
            return false;
        }
        return true;
    }

private:
    Out& out_;
};

// ---- reader ----

bool ascii_or_utf8(const std::uint8_t* p, std::size_t n) {
    // Most keys and texts are short ASCII; skip the vector check for them.
    if (n <= 32) {
        // ORs the bytes together so that one test of the top bit covers them all. An empty text
        // passes here; a byte of 0x80 or more only sends the text on to the full check.
        std::uint8_t any = 0;
        for (std::size_t i = 0; i < n; ++i) any |= p[i];
        if (!(any & 0x80)) return true;
    }
    return valid_utf8(p, n);
}

// Walks a borrowed byte range, which must stay valid while reading. `p_` only moves forward and
// never passes `end_`, because each read compares against the bytes left first.
class Reader {
public:
    Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

    bool read(JsonValue& out) {
        if (p_ == end_) return false;
        const std::uint8_t m = *p_++;
        if (m <= 0x7F) {
            out = JsonValue(static_cast<std::uint64_t>(m));
            return true;
        }
        // Testing the two ends of the range first leaves 0x80 to 0xDF, so the upper-bound tests
        // that follow are enough to tell objects, arrays and strings apart.
        if (m >= 0xE0) {
            // The marker itself is the number: as a signed byte, 0xE0 is -32 and 0xFF is -1.
            out = JsonValue(static_cast<std::int64_t>(static_cast<std::int8_t>(m)));
            return true;
        }
        if (m <= 0x8F) return read_object(m & 0x0F, out);
        if (m <= 0x9F) return read_array(m & 0x0F, out);
        if (m <= 0xBF) return read_string(m & 0x1F, out);
        std::uint64_t n = 0;
        switch (m) {
            case 0xC0: out = JsonValue(nullptr); return true;
            case 0xC2: out = JsonValue(false); return true;
            case 0xC3: out = JsonValue(true); return true;
            case 0xCA: {
                if (!take_be(4, n)) return false;
                const double d = std::bit_cast<float>(static_cast<std::uint32_t>(n));
                // JSON has no NaN or infinity, so non-finite numbers are read as null instead of
                // being refused. The widening from float to double before this is exact.
                out = std::isfinite(d) ? JsonValue(d) : JsonValue(nullptr);
                return true;
            }
            case 0xCB: {
                if (!take_be(8, n)) return false;
                const double d = std::bit_cast<double>(n);
                out = std::isfinite(d) ? JsonValue(d) : JsonValue(nullptr);
                return true;
            }
            case 0xCC: case 0xCD: case 0xCE: case 0xCF:
                // The four markers are consecutive and their widths double, so CC, CD, CE and CF
                // give 1, 2, 4 and 8 bytes.
                if (!take_be(1u << (m - 0xCC), n)) return false;
                out = JsonValue(n);
                return true;
            case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
                const unsigned width = 1u << (m - 0xD0);
                if (!take_be(width, n)) return false;
                // Sign-extend from the field's width.
                const unsigned shift = 64 - 8 * width;
                // Moves the field's sign bit up to bit 63, then shifts back arithmetically to copy
                // it down. For D0 DF the shift is 56 and the result is -33; at eight bytes the
                // shift is 0 and nothing changes.
                const auto v = static_cast<std::int64_t>(n << shift) >> shift;
                out = JsonValue(static_cast<long long>(v));
                return true;
            }
            case 0xD9: case 0xDA: case 0xDB:
                if (!take_be(1u << (m - 0xD9), n)) return false;
                return read_string(n, out);
            case 0xDC: case 0xDD:
                // Counts start at two bytes here, hence 2u and not 1u: DC reads 2 bytes and DD
                // reads 4.
                if (!take_be(2u << (m - 0xDC), n)) return false;
                return read_array(n, out);
            case 0xDE: case 0xDF:
                if (!take_be(2u << (m - 0xDE), n)) return false;
                return read_object(n, out);
            default:
                // C1, binary and extension values.
                return false;
        }
    }

    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

private:
    // On short input, neither the position nor `out` changes.
    bool take_be(unsigned bytes, std::uint64_t& out) {
        if (left() < bytes) return false;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p_[i];
        p_ += bytes;
        out = v;
        return true;
    }

    bool take_text(std::uint64_t n, std::string& out) {
        // The claimed length is checked before the text is scanned or copied, so a false length
        // costs no memory.
        if (n > left()) return false;
        if (!ascii_or_utf8(p_, n)) return false;
        out.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }

    bool read_string(std::uint64_t n, JsonValue& out) {
        std::string s;
        if (!take_text(n, s)) return false;
        out = JsonValue(std::move(s));
        return true;
    }

    // Refuses once the counter is down to 1. It starts at kMaxMsgpackDepth + 1, so exactly 1,023
    // containers can be open at once, which also bounds the recursion of read(). Callers add the
    // level back only on success, since a failure ends the whole read.
    bool enter() {
        if (depth_left_ == 1) return false;
        --depth_left_;
        return true;
    }

    // Elements and members are gathered on shared stacks, which grow only as values arrive,
    // and then moved into one exactly sized vector per container.
    bool read_array(std::uint64_t n, JsonValue& out) {
        if (!enter()) return false;
        // Everything from `base` up belongs to this array. For [1, [2, 3], 4] the inner array
        // starts at base 1, pushes 2 and 3, moves them out and shrinks the stack back to 1 before
        // it is pushed as an element itself.
        const std::size_t base = values_.size();
        for (std::uint64_t i = 0; i < n; ++i) {
            // Read into a local, not into a slot of values_: a nested array may grow the stack and
            // move its storage.
            JsonValue v;
            if (!read(v)) return false;
            values_.push_back(std::move(v));
        }
        JsonArray a(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(base)),
                    std::make_move_iterator(values_.end()));
        values_.resize(base);
        out = JsonValue(std::move(a));
        ++depth_left_;
        return true;
    }

    // The first key must have a string marker. Later keys may also use the binary markers C4 to
    // C6, whose lengths take 1, 2 or 4 bytes, and their content must still be valid UTF-8.
    // Numbers, null and other kinds of key are refused.
    bool read_key(bool first, std::string& key) {
        if (p_ == end_) return false;
        const std::uint8_t m = *p_++;
        std::uint64_t n = 0;
        if (m >= 0xA0 && m <= 0xBF) {
            n = m & 0x1F;
        } else if (m >= 0xD9 && m <= 0xDB) {
            if (!take_be(1u << (m - 0xD9), n)) return false;
        } else if (!first && m >= 0xC4 && m <= 0xC6) {
            if (!take_be(1u << (m - 0xC4), n)) return false;
        } else {
            return false;
        }
        return take_text(n, key);
    }

    // `n` counts key and value pairs. Nested objects share members_ under the same base rule as
    // arrays, and the order of arrival is kept up to the call to from_members.
    bool read_object(std::uint64_t n, JsonValue& out) {
        if (!enter()) return false;
        const std::size_t base = members_.size();
        for (std::uint64_t i = 0; i < n; ++i) {
            JsonMember m;
            if (!read_key(i == 0, m.key) || !read(m.value)) return false;
            members_.push_back(std::move(m));
        }
        std::vector<JsonMember> ms(
            std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
            std::make_move_iterator(members_.end()));
        members_.resize(base);
        out = JsonValue(JsonObject::from_members(std::move(ms)));
        ++depth_left_;
        return true;
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    int depth_left_ = kMaxMsgpackDepth + 1;
    std::vector<JsonValue> values_;
    std::vector<JsonMember> members_;
};

}  // namespace

Result<void> encode_msgpack_value(const JsonValue& value, Bytes& out) {
    Writer<Bytes> w(out);
    if (!w.write(value)) return invalid_message(kMsgpackUnserializable);
    return {};
}

// Returns either the complete encoding or the error; a partial encoding is dropped with the local
// buffer.
Result<Bytes> encode_msgpack_value(const JsonValue& value) {
    Bytes out;
    if (auto r = encode_msgpack_value(value, out); !r) return std::unexpected(r.error());
    return out;
}

std::size_t msgpack_size(const JsonValue& value) {
    ByteCount count;
    (void)Writer<ByteCount>(count).write(value);
    return count.n;
}

std::size_t msgpack_string_header_size(std::size_t bytes) {
    ByteCount count;
    (void)Writer<ByteCount>(count).write_string_header(bytes);
    return count.n;
}

// Uses the array markers for both container kinds: object headers differ in the marker's value but
// not in length, so 16 entries give 3 either way.
std::size_t msgpack_count_header_size(std::size_t entries) {
    ByteCount count;
    (void)Writer<ByteCount>(count).write_count(entries, 0x90, 0xDC, 0xDD);
    return count.n;
}

Result<JsonValue> decode_msgpack_value(ByteView bytes) {
    Reader r(bytes.data(), bytes.data() + bytes.size());
    JsonValue v;
    // Empty input fails here too, as there is no first byte to read. The trailing check has
    // meaning only after a successful read, when left() counts what follows the value.
    if (!r.read(v)) return invalid_message(kMsgpackInvalid);
    if (r.left() != 0) return invalid_message(kMsgpackTrailing);
    return v;
}

}  // namespace tarnwick::protocol
