#include "state.h"

#include <charconv>
#include <string>

#include "inflate.h"
#include "msgpack.h"

namespace tarnwick::protocol {

namespace {

constexpr const char* kUnknownFormat = "estado com formato desconhecido";
constexpr const char* kBadCompressed = "estado comprimido inválido";
constexpr const char* kDeltaNotObject = "delta de estado não é objeto";
constexpr const char* kBadCommand = "comando precisa ser objeto com type";
constexpr const char* kCommandTooLong = "comando longo demais";

// The canonical text, fed to SHA-256 in blocks.
class DigestWriter {
public:
    DigestWriter() { buf_.reserve(kBlock + 64); }

    void value(const JsonValue& v) {
        char num[32];
        switch (v.kind()) {
            case JsonKind::Null: buf_ += "null"; break;
            case JsonKind::Bool: buf_ += *v.get_bool() ? "true" : "false"; break;
            case JsonKind::Int: {
                auto r = std::to_chars(num, num + sizeof num, std::get<std::int64_t>(v.storage()));
                buf_.append(num, r.ptr);
                break;
            }
            case JsonKind::Uint: {
                auto r = std::to_chars(num, num + sizeof num, std::get<std::uint64_t>(v.storage()));
                buf_.append(num, r.ptr);
                break;
            }
            case JsonKind::Double: write_json_number(std::get<double>(v.storage()), buf_); break;
            case JsonKind::String: string(*v.get_string()); break;
            case JsonKind::Array: {
                buf_ += '[';
                bool first = true;
                for (const JsonValue& e : *v.get_array()) {
                    if (!first) buf_ += ',';
                    first = false;
                    value(e);
                }
                buf_ += ']';
                break;
            }
            case JsonKind::Object: {
                // Members are stored in ascending byte order already.
                buf_ += '{';
                bool first = true;
                for (const JsonMember& m : *v.get_object()) {
                    if (!first) buf_ += ',';
                    first = false;
                    string(m.key);
                    buf_ += ':';
                    value(m.value);
                }
                buf_ += '}';
                break;
            }
        }
        if (buf_.size() >= kBlock) flush();
    }

    Digest finish() {
        flush();
        return sha_.finish();
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;

    void flush() {
        sha_.update(buf_.data(), buf_.size());
        buf_.clear();
    }

    // Long unescaped runs go straight to the hash, so no text grows past one block.
    void run(const std::string& s, std::size_t from, std::size_t to) {
        if (to - from >= kBlock) {
            flush();
            sha_.update(s.data() + from, to - from);
        } else {
            buf_.append(s, from, to - from);
        }
    }

    void string(const std::string& s) {
        static constexpr char kHex[] = "0123456789abcdef";
        buf_ += '"';
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            run(s, start, i);
            start = i + 1;
            switch (c) {
                case '"': buf_ += "\\\""; break;
                case '\\': buf_ += "\\\\"; break;
                case 0x08: buf_ += "\\b"; break;
                case 0x09: buf_ += "\\t"; break;
                case 0x0A: buf_ += "\\n"; break;
                case 0x0C: buf_ += "\\f"; break;
                case 0x0D: buf_ += "\\r"; break;
                default:
                    buf_ += "\\u00";
                    buf_ += kHex[c >> 4];
                    buf_ += kHex[c & 15];
            }
            if (buf_.size() >= kBlock) flush();
        }
        run(s, start, s.size());
        buf_ += '"';
    }

    Sha256 sha_;
    std::string buf_;
};

// Takes `key` out of `object`, or null when absent.
JsonValue take_member(JsonObject& object, std::string_view key) {
    JsonValue out;
    if (JsonValue* v = object.find(key)) {
        out = std::move(*v);
        object.erase(key);
    }
    return out;
}

}  // namespace

Result<JsonValue> decode_state_frame(ByteView frame) {
    if (frame.empty()) return invalid_message(kUnknownFormat);
    const ByteView body = frame.subspan(1);
    switch (frame[0]) {
        case 0:
            if (frame.size() >= kStateFrameLimit) return invalid_message(kUnknownFormat);
            return decode_msgpack_value(body);
        case 1: {
            Inflated raw = inflate_raw(body, kMaxInflatedState);
            if (raw.failure) return invalid_message(kBadCompressed);
            return decode_msgpack_value(ByteView(raw.data.get(), raw.size));
        }
        default:
            return invalid_message(kUnknownFormat);
    }
}

void merge_patch(JsonValue& target, JsonValue patch) {
    JsonObject* p = patch.get_object();
    if (!p) {
        target = std::move(patch);
        return;
    }
    if (!target.is_object()) target = JsonValue::object();
    JsonObject& t = *target.get_object();
    if (p->empty()) return;

    // Both member lists are sorted: merge them in one pass.
    std::vector<JsonMember> out;
    out.reserve(t.size() + p->size());
    auto ti = t.begin();
    auto pi = p->begin();
    while (ti != t.end() || pi != p->end()) {
        if (pi == p->end() || (ti != t.end() && ti->key < pi->key)) {
            out.push_back(std::move(*ti++));
            continue;
        }
        const bool same = ti != t.end() && ti->key == pi->key;
        if (pi->value.is_null()) {
            if (same) ++ti;  // removed
            ++pi;
            continue;
        }
        if (same) {
            out.push_back(std::move(*ti++));
        } else {
            out.push_back(JsonMember{std::move(pi->key), JsonValue()});
        }
        merge_patch(out.back().value, std::move(pi->value));
        ++pi;
    }
    target = JsonValue(JsonObject::from_members(std::move(out)));
}

Result<JsonValue> apply_state_delta(JsonValue& state, JsonValue delta) {
    if (!delta.is_object()) return invalid_message(kDeltaNotObject);
    merge_patch(state, std::move(delta));
    JsonObject& s = *state.get_object();
    // The transient keys move straight to the copy instead of being copied and removed.
    JsonValue events = take_member(s, "events");
    JsonValue tiles = take_member(s, "tiles");
    JsonValue copy = state;
    JsonObject& c = *copy.get_object();
    c.set("events", events.is_array() ? std::move(events) : JsonValue::array());
    c.set("tiles", tiles.is_array() ? std::move(tiles) : JsonValue::array());
    return copy;
}

Result<Bytes> encode_command_payload(const JsonValue& command) {
    const JsonValue* type = command.find("type");
    if (!type || !type->is_string()) return invalid_message(kBadCommand);
    auto bytes = encode_msgpack_value(command);
    if (!bytes) return bytes;
    if (bytes->size() > kMaxCommandPayload) return invalid_message(kCommandTooLong);
    return bytes;
}

Digest json_digest(const JsonValue& value) {
    DigestWriter w;
    w.value(value);
    return w.finish();
}

JsonValue canonical_value(const JsonValue& value) {
    // Objects keep their members in ascending byte order at every level, so a deep copy is
    // already canonical.
    return value;
}

}  // namespace tarnwick::protocol
