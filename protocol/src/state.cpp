#include "state.h"

#include <cstdint>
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
constexpr const char* kStateTooLarge = "estado grande demais";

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

// Takes `key` out of `object` when it is an array; an absent key or any other value gives [].
JsonArray take_array(JsonObject& object, std::string_view key) {
    JsonArray out;
    if (JsonValue* v = object.find(key)) {
        if (JsonArray* a = v->get_array()) out = std::move(*a);
        object.erase(key);
    }
    return out;
}

using SizeChange = std::int64_t;

SizeChange encoded(const JsonValue& v) { return static_cast<SizeChange>(msgpack_size(v)); }
SizeChange encoded_key(const std::string& key) {
    return static_cast<SizeChange>(msgpack_string_header_size(key.size()) + key.size());
}
SizeChange count_header(std::size_t entries) { return static_cast<SizeChange>(msgpack_count_header_size(entries)); }

// Bytes of merge_patch(null, patch): the patch without its null members, at every level.
SizeChange added_size(const JsonValue& patch) {
    const JsonObject* p = patch.get_object();
    if (!p) return encoded(patch);
    SizeChange total = 0;
    std::size_t members = 0;
    for (const JsonMember& m : *p) {
        if (m.value.is_null()) continue;
        total += encoded_key(m.key) + added_size(m.value);
        ++members;
    }
    return total + count_header(members);
}

// What merge_patch(target, patch) adds to target's encoding, negative when it shrinks it.
// Walks the patch and only the members of the target that it replaces or removes.
SizeChange merged_size_change(const JsonValue& target, const JsonValue& patch) {
    const JsonObject* p = patch.get_object();
    if (!p) return encoded(patch) - encoded(target);
    const JsonObject* t = target.get_object();
    if (!t) return added_size(patch) - encoded(target);
    SizeChange change = 0;
    std::size_t members = t->size();
    for (const JsonMember& m : *p) {
        const JsonValue* old = t->find(m.key);
        if (m.value.is_null()) {
            if (!old) continue;
            change -= encoded_key(m.key) + encoded(*old);
            --members;
        } else if (old) {
            change += merged_size_change(*old, m.value);
        } else {
            change += encoded_key(m.key) + added_size(m.value);
            ++members;
        }
    }
    return change + count_header(members) - count_header(t->size());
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

Result<StateTransients> merge_state_delta(WorldState& state, JsonValue delta) {
    JsonObject* d = delta.get_object();
    if (!d) return invalid_message(kDeltaNotObject);
    // The state never keeps the transient keys, so merging them and taking them out again is
    // the same as taking them out of the delta.
    StateTransients transients{take_array(*d, "events"), take_array(*d, "tiles")};
    const SizeChange size = static_cast<SizeChange>(state.encoded_size) + merged_size_change(state.value, delta);
    if (size > static_cast<SizeChange>(kMaxStateEncoding)) return invalid_message(kStateTooLarge);
    merge_patch(state.value, std::move(delta));
    state.encoded_size = static_cast<std::size_t>(size);
    return transients;
}

JsonValue state_for_scripts(const WorldState& state, StateTransients transients) {
    JsonValue copy = state.value;
    JsonObject& c = *copy.get_object();
    c.set("events", JsonValue(std::move(transients.events)));
    c.set("tiles", JsonValue(std::move(transients.tiles)));
    return copy;
}

Result<JsonValue> apply_state_delta(WorldState& state, JsonValue delta) {
    auto transients = merge_state_delta(state, std::move(delta));
    if (!transients) return std::unexpected(transients.error());
    return state_for_scripts(state, std::move(*transients));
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
