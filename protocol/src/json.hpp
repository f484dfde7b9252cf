// JsonValue: the compact JSON value shared by the protocol library, the script host and the
// engine; parse_json, the one reader for outside input; write_json, the canonical writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error.h"

namespace tarnwick::protocol {

class JsonValue;
struct JsonMember;

// Deepest depth a value may have (the root is at depth 0); shared by every JSON reader and the
// data boundary.
inline constexpr int kMaxJsonDepth = 128;

// An object: one vector of members kept sorted by key bytes, so iteration is in byte order and
// lookup is a binary search.
class JsonObject {
public:
    using iterator = std::vector<JsonMember>::iterator;
    using const_iterator = std::vector<JsonMember>::const_iterator;

    JsonObject() = default;
    JsonObject(std::initializer_list<JsonMember> members);

    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    bool contains(std::string_view key) const;
    // Inserts or replaces; returns the stored value.
    JsonValue& set(std::string key, JsonValue value);
    bool erase(std::string_view key);

    // Members in key order; a caller that changes keys must keep them sorted and unique.
    const std::vector<JsonMember>& members() const { return members_; }
    // Takes members in any order; a later duplicate key replaces an earlier one.
    static JsonObject from_members(std::vector<JsonMember> members);

    bool operator==(const JsonObject& other) const;

private:
    friend struct JsonObjectAccess;
    std::vector<JsonMember> members_;
};

using JsonArray = std::vector<JsonValue>;

enum class JsonKind { Null, Bool, Int, Uint, Double, String, Array, Object };

class JsonValue {
public:
    // The constructors are defined below JsonMember: building the storage needs it complete.
    JsonValue();
    JsonValue(std::nullptr_t);
    JsonValue(bool b);
    // Integers: a non-negative value is always stored as the unsigned kind, a negative one as
    // the signed kind, so equal numbers compare equal.
    JsonValue(int i);
    JsonValue(long i);
    JsonValue(long long i);
    JsonValue(unsigned i);
    JsonValue(unsigned long i);
    JsonValue(unsigned long long i);
    JsonValue(double d);
    JsonValue(std::string s);
    JsonValue(std::string_view s);
    JsonValue(const char* s);
    JsonValue(JsonArray a);
    JsonValue(JsonObject o);

    static JsonValue array();
    static JsonValue object();

    JsonKind kind() const { return static_cast<JsonKind>(v_.index()); }
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_bool() const { return kind() == JsonKind::Bool; }
    bool is_integer() const { return kind() == JsonKind::Int || kind() == JsonKind::Uint; }
    bool is_double() const { return kind() == JsonKind::Double; }
    bool is_number() const { return is_integer() || is_double(); }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }

    // Typed reads: nullopt / nullptr when the value is of another kind.
    std::optional<bool> get_bool() const;
    // An integer of either kind that fits int64 / uint64.
    std::optional<std::int64_t> get_int64() const;
    std::optional<std::uint64_t> get_uint64() const;
    // Any number, as a double.
    std::optional<double> get_number() const;
    const std::string* get_string() const { return std::get_if<std::string>(&v_); }
    std::string* get_string() { return std::get_if<std::string>(&v_); }
    const JsonArray* get_array() const { return std::get_if<JsonArray>(&v_); }
    JsonArray* get_array() { return std::get_if<JsonArray>(&v_); }
    const JsonObject* get_object() const { return std::get_if<JsonObject>(&v_); }
    JsonObject* get_object() { return std::get_if<JsonObject>(&v_); }

    // Member of an object; nullptr when this is not an object or has no such key.
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);

    // Raw access to the stored alternative (index order = JsonKind).
    using Storage =
        std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray, JsonObject>;
    const Storage& storage() const { return v_; }

    bool operator==(const JsonValue& other) const;

private:
    Storage v_;
};

struct JsonMember {
    std::string key;
    JsonValue value;

    bool operator==(const JsonMember&) const = default;
};

struct JsonParseOptions {
    int max_depth = kMaxJsonDepth;      // values deeper than this are refused
    bool refuse_repeated_keys = false;  // by default a later repeated key wins
};

// Parses one JSON text (nothing but white space may follow it). Every failure is an
// InvalidPayload whose text is the reader's message: "JSON aninhado demais: mais de N níveis"
// past the depth limit, "chave JSON repetida: `k`" for a refused repeated key, and
// "JSON inválido: ..." for anything else (syntax, bad UTF-8, numbers out of range).
Result<JsonValue> parse_json(std::string_view text, const JsonParseOptions& options = {});

// The reader's message of a parse_json failure.
std::string json_error_text(const ProtocolError& error);

// Compact canonical text: no white space, keys in byte order, integers in decimal, floats as
// the shortest digits that read back (plain notation with a fractional digit when the decimal
// exponent is -5..15, else scientific with a signed exponent: 1e+16, 1.5e-7), non-finite
// floats as null, and only '"', '\\' and bytes below 0x20 escaped.
std::string write_json(const JsonValue& value);
void write_json(const JsonValue& value, std::string& out);
// One float in that notation, appended.
void write_json_number(double value, std::string& out);

// ---- inline definitions that need the complete types ----

inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline bool JsonObject::contains(std::string_view key) const { return find(key) != nullptr; }

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
inline JsonValue::JsonValue(bool b) : v_(b) {}
inline JsonValue::JsonValue(int i) : JsonValue(static_cast<long long>(i)) {}
inline JsonValue::JsonValue(long i) : JsonValue(static_cast<long long>(i)) {}
inline JsonValue::JsonValue(long long i) {
    if (i >= 0) v_ = static_cast<std::uint64_t>(i);
    else v_ = static_cast<std::int64_t>(i);
}
inline JsonValue::JsonValue(unsigned i) : v_(static_cast<std::uint64_t>(i)) {}
inline JsonValue::JsonValue(unsigned long i) : v_(static_cast<std::uint64_t>(i)) {}
inline JsonValue::JsonValue(unsigned long long i) : v_(static_cast<std::uint64_t>(i)) {}
inline JsonValue::JsonValue(double d) : v_(d) {}
inline JsonValue::JsonValue(std::string s) : v_(std::move(s)) {}
inline JsonValue::JsonValue(std::string_view s) : v_(std::string(s)) {}
inline JsonValue::JsonValue(const char* s) : v_(std::string(s)) {}
inline JsonValue::JsonValue(JsonArray a) : v_(std::move(a)) {}
inline JsonValue::JsonValue(JsonObject o) : v_(std::move(o)) {}
inline JsonValue JsonValue::array() { return JsonValue(JsonArray{}); }
inline JsonValue JsonValue::object() { return JsonValue(JsonObject{}); }
inline bool JsonValue::operator==(const JsonValue& other) const { return v_ == other.v_; }

inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }

}  // namespace tarnwick::protocol

namespace tarnwick {
using protocol::JsonArray;
using protocol::JsonKind;
using protocol::JsonMember;
using protocol::JsonObject;
using protocol::JsonValue;
using protocol::parse_json;
using protocol::write_json;
}  // namespace tarnwick
