/*
 * Turns JSON text into JsonValue trees and prints such trees back as canonical text. On the way
 * in, parse_json lets simdjson build its own DOM, then Converter copies that DOM recursively into
 * values and stops at the first failure. Objects built here go through normalize_members, which
 * leaves them sorted with unique keys; find, set and erase depend on that order for their binary
 * searches. On the way out, write_json drives JsonWriter through a small string sink, and floats
 * are laid out by write_json_number.
 */
#include "json.hpp"
#include "json_writer.h"
#include "key_order.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tarnwick::protocol {

namespace {

const std::string& member_key(const JsonMember& m) { return m.key; }

// Sorts members by key bytes; of equal keys the last one stays. Returns the first repeated
// key when asked to refuse repeats.
const std::string* normalize_members(std::vector<JsonMember>& m, bool report_repeat) {
    std::size_t repeat = sort_by_key(m, member_key);
    // sort_by_key returns the size when no key repeats, so the common case ends here without the
    // removal pass.
    if (repeat == m.size()) return nullptr;
    // The pointer leads into m, which is sorted but still holds its repeats; copy the key before m
    // changes or goes away.
    if (report_repeat) return &m[repeat].key;
    keep_last_of_equal_keys(m, member_key);
    return nullptr;
}

}  // namespace

// ---- JsonObject ----

JsonObject::JsonObject(std::initializer_list<JsonMember> members) : members_(members) {
    normalize_members(members_, false);
}

JsonObject JsonObject::from_members(std::vector<JsonMember> members) {
    JsonObject o;
    o.members_ = std::move(members);
    normalize_members(o.members_, false);
    return o;
}

// lower_bound yields the first member whose key is not less than key, so a hit still needs the
// equality test: looking up "b" among "a" and "c" lands on "c".
const JsonValue* JsonObject::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const JsonMember& m, std::string_view k) { return m.key < k; });
    if (it == members_.end() || it->key != key) return nullptr;
    return &it->value;
}

JsonValue* JsonObject::find(std::string_view key) {
    // Dropping const is allowed here because this overload only runs on a non-const object.
    return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

JsonValue& JsonObject::set(std::string key, JsonValue value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const JsonMember& m, const std::string& k) { return m.key < k; });
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
        return it->value;
    }
    // The failed search has already found the place where the key belongs, so inserting there
    // keeps the order without a sort. The returned reference lasts until members_ is next changed.
    it = members_.insert(it, JsonMember{std::move(key), std::move(value)});
    return it->value;
}

bool JsonObject::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const JsonMember& m, std::string_view k) { return m.key < k; });
    if (it == members_.end() || it->key != key) return false;
    members_.erase(it);
    return true;
}

// Comparing the vectors in step is enough because both are sorted: the order in which members were
// added makes no difference.
bool JsonObject::operator==(const JsonObject& other) const { return members_ == other.members_; }

// ---- JsonValue ----

std::optional<bool> JsonValue::get_bool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

// An unsigned value fits up to INT64_MAX; 9223372036854775808 is one too many and gives nullopt,
// not a wrapped negative.
std::optional<std::int64_t> JsonValue::get_int64() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto* u = std::get_if<std::uint64_t>(&v_)) {
        if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::get_uint64() const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    if (auto* i = std::get_if<std::int64_t>(&v_)) {
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
    }
    return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
std::optional<double> JsonValue::get_number() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
    return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    if (auto* o = get_object()) return o->find(key);
    return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
    if (auto* o = get_object()) return o->find(key);
    return nullptr;
}

// ---- reader ----

namespace {

struct Failure {
    std::string text;
};

class Converter {
public:
    explicit Converter(const JsonParseOptions& options) : options_(options) {}

    // Returns false and sets failure_ on error.
    bool convert(simdjson::dom::element e, int depth, JsonValue& out) {
        // Scalars count as a level too. With max_depth 1, [[]] passes because the inner array is
        // at depth 1, while [[1]] fails because the number is at depth 2.
        if (depth > options_.max_depth) return fail_depth();
        switch (e.type()) {
            case simdjson::dom::element_type::NULL_VALUE:
                out = JsonValue();
                return true;
            case simdjson::dom::element_type::BOOL:
                // The unchecked value_unsafe reads in this switch rely on each case having
                // established the element's type.
                out = JsonValue(bool(e.get_bool().value_unsafe()));
                return true;
            case simdjson::dom::element_type::INT64:
                // The JsonValue constructor picks the kind by sign, so a 5 that arrives as INT64
                // is still stored as unsigned.
                out = JsonValue(static_cast<long long>(e.get_int64().value_unsafe()));
                return true;
            case simdjson::dom::element_type::UINT64:
                out = JsonValue(static_cast<unsigned long long>(e.get_uint64().value_unsafe()));
                return true;
            case simdjson::dom::element_type::DOUBLE: {
                double d = e.get_double().value_unsafe();
                // The writer prints a non-finite double as null, so letting one in would change
                // the value on a round trip.
                if (!std::isfinite(d)) return fail("JSON inválido: número fora do intervalo");
                out = JsonValue(d);
                return true;
            }
            case simdjson::dom::element_type::STRING:
                out = JsonValue(std::string(e.get_string().value_unsafe()));
                return true;
            case simdjson::dom::element_type::ARRAY: {
                simdjson::dom::array a = e.get_array().value_unsafe();
                JsonArray items;
                items.reserve(a.size());
                for (simdjson::dom::element child : a) {
                    // The child is converted in place inside its parent. The recursive call never
                    // touches this items vector, so the reference to its last element stays valid.
                    items.emplace_back();
                    if (!convert(child, depth + 1, items.back())) return false;
                }
                out = JsonValue(std::move(items));
                return true;
            }
            case simdjson::dom::element_type::OBJECT: {
                simdjson::dom::object o = e.get_object().value_unsafe();
                std::vector<JsonMember> members;
                members.reserve(o.size());
                for (simdjson::dom::key_value_pair kv : o) {
                    members.push_back(JsonMember{std::string(kv.key), JsonValue()});
                    if (!convert(kv.value, depth + 1, members.back().value)) return false;
                }
                // Repeats must be looked for before from_members, which would silently merge them.
                // For {"b":1,"a":2,"b":3} this either reports "b" or leaves a=2, b=3. With several
                // repeated keys, the one reported is the first in byte order, not in the text.
                if (const std::string* repeated = normalize_members(members, options_.refuse_repeated_keys)) {
                    return fail("chave JSON repetida: `" + *repeated + "`");
                }
                // from_members normalizes again, but on members already sorted and unique that is
                // a single pass of comparisons.
                out = JsonValue(JsonObject::from_members(std::move(members)));
                return true;
            }
        }
        return fail("JSON inválido: tipo desconhecido");
    }

    bool fail_depth() {
        return fail("JSON aninhado demais: mais de " + std::to_string(options_.max_depth) + " níveis");
    }
    bool fail(std::string text) {
        failure_ = std::move(text);
        return false;
    }
    std::string& failure() { return failure_; }

private:
    // Held by reference, so the options must outlive the converter.
    const JsonParseOptions& options_;
    std::string failure_;
};

// simdjson's own limit (DEFAULT_MAX_DEPTH, 1024) sits above ours; hitting it still gets our message.

}  // namespace

Result<JsonValue> parse_json(std::string_view text, const JsonParseOptions& options) {
    // One parser per thread lets its buffers be reused between calls. The DOM lives in those
    // buffers until the next parse, and Converter copies strings out, so the result does not
    // depend on them.
    thread_local simdjson::dom::parser parser;
    // An empty view may carry a null pointer, which the parser's copy must not see.
    if (text.data() == nullptr) text = std::string_view("", 0);
    Converter conv(options);
    simdjson::dom::element root;
    // The final true makes simdjson copy the text into a padded buffer, since it reads past the
    // end of its input and a string_view promises no spare bytes there.
    auto error = parser.parse(text.data(), text.size(), true).get(root);
    if (error == simdjson::DEPTH_ERROR) {
        conv.fail_depth();
        return invalid_payload(std::move(conv.failure()));
    }
    if (error) {
        return invalid_payload(std::string("JSON inválido: ") + simdjson::error_message(error));
    }
    JsonValue out;
    if (!conv.convert(root, 0, out)) return invalid_payload(std::move(conv.failure()));
    return out;
}

std::string json_error_text(const ProtocolError& error) {
    if (error.is<InvalidPayload>()) return error.as<InvalidPayload>().text;
    return error.text();
}

// ---- writer ----

void write_json_number(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Ample room: the longest form has a sign, 17 digits, a point and an exponent such as e-308,
    // 24 characters in all.
    char buf[64];
    // Shortest round-trip digits, in the form d[.ddd]e±XX.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    std::size_t epos = s.find('e');
    std::string_view mant = s.substr(0, epos);
    int exp = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    std::string digits;
    digits.reserve(mant.size());
    for (char c : mant) {
        if (c != '.') digits += c;
    }
    if (negative) out += '-';
    const int n = static_cast<int>(digits.size());
    if (exp >= -5 && exp <= 15) {
        if (exp >= 0) {
            // All digits lie before the point. 1500 has digits "15" and exp 3, so two zeros are
            // added, giving 1500.0. The ".0" makes the number read back as a double and not as an
            // integer; zero becomes 0.0.
            if (n <= exp + 1) {
                out.append(digits);
                out.append(static_cast<std::size_t>(exp + 1 - n), '0');
                out += ".0";
            } else {
                // The point falls inside the digits: 12.5 has digits "125" and exp 1, so two
                // digits go before it.
                out.append(digits, 0, static_cast<std::size_t>(exp + 1));
                out += '.';
                out.append(digits, static_cast<std::size_t>(exp + 1));
            }
        } else {
            out += "0.";
            // For 0.00012, digits "12" and exp -4 give three zeros after "0.".
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out.append(digits);
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        // Printing the parsed exponent drops the zero padding of to_chars: e-07 becomes e-7.
        out += std::to_string(exp < 0 ? -exp : exp);
    }
}

namespace {

struct StringSink {
    std::string& out;
    void put(char c) { out += c; }
    void put(std::string_view s) { out.append(s); }
};

}  // namespace

// Appends to out and leaves what it already holds in place.
void write_json(const JsonValue& value, std::string& out) {
    StringSink sink{out};
    JsonWriter<StringSink>(sink).value(value);
}

std::string write_json(const JsonValue& value) {
    std::string out;
    write_json(value, out);
    return out;
}

}  // namespace tarnwick::protocol
