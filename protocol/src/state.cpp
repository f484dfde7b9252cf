#include "state.h"

#include <string>

#include "inflate.h"
#include "json_writer.h"
#include "msgpack.h"

namespace tarnwick::protocol {

namespace {

constexpr const char* kUnknownFormat = "estado com formato desconhecido";
constexpr const char* kBadCompressed = "estado comprimido inválido";
constexpr const char* kDeltaNotObject = "delta de estado não é objeto";
constexpr const char* kBadCommand = "comando precisa ser objeto com type";
constexpr const char* kCommandTooLong = "comando longo demais";

// Canonical text into SHA-256, gathered in blocks; a run of a block or more goes to the hash
// directly, so the buffer never grows past one block.
class DigestSink {
public:
    DigestSink() { buf_.reserve(kBlock + 64); }

    void put(char c) {
        buf_ += c;
        if (buf_.size() >= kBlock) flush();
    }
    void put(std::string_view s) {
        if (s.size() >= kBlock) {
            flush();
            sha_.update(s.data(), s.size());
            return;
        }
        buf_.append(s);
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
    DigestSink sink;
    JsonWriter<DigestSink>(sink).value(value);
    return sink.finish();
}

JsonValue canonical_value(const JsonValue& value) {
    // Objects keep their members in ascending byte order at every level, so this is a plain
    // copy: the value is already canonical.
    return value;
}

}  // namespace tarnwick::protocol
