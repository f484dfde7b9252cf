// The one canonical JSON writer, templated on where its text goes: write_json appends to a
// string, json_digest feeds SHA-256 as it writes. Internal to the library.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include "hex_text.h"
#include "json.hpp"

namespace tarnwick::protocol {

// Sink: put(char) and put(std::string_view).
template <class Sink>
class JsonWriter {
public:
    // Only a reference to the sink is kept, so the sink must outlive the writer.
    explicit JsonWriter(Sink& sink) : out_(sink) {}

    // Writes one value and calls itself for array items and member values, so text reaches the
    // sink strictly in document order and nothing has to be buffered or revisited.
    void value(const JsonValue& v) {
        switch (v.kind()) {
            case JsonKind::Null: out_.put("null"); return;
            case JsonKind::Bool: out_.put(*v.get_bool() ? "true" : "false"); return;
            case JsonKind::Int: integer(std::get<std::int64_t>(v.storage())); return;
            case JsonKind::Uint: integer(std::get<std::uint64_t>(v.storage())); return;
            case JsonKind::Double:
                // write_json_number appends, so the previous number must be cleared first. Keeping
                // the string as a member lets its capacity serve later floats.
                number_.clear();
                write_json_number(std::get<double>(v.storage()), number_);
                out_.put(std::string_view(number_));
                return;
            case JsonKind::String: string(*v.get_string()); return;
            case JsonKind::Array: {
                out_.put('[');
                bool first = true;
                for (const JsonValue& item : *v.get_array()) {
                    // The comma goes before every item but the first, so an empty array comes out
                    // as [] and no trailing comma can appear.
                    if (!first) out_.put(',');
                    first = false;
                    value(item);
                }
                out_.put(']');
                return;
            }
            case JsonKind::Object: {
                // Members are stored in ascending byte order already.
                out_.put('{');
                bool first = true;
                for (const JsonMember& m : *v.get_object()) {
                    if (!first) out_.put(',');
                    first = false;
                    string(m.key);
                    out_.put(':');
                    value(m.value);
                }
                out_.put('}');
                return;
            }
        }
    }

private:
    template <class Int>
    void integer(Int i) {
        // The longest 64-bit integer takes 20 characters, sign included.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, i);
        out_.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }

    // Unescaped runs go to the sink whole; only '"', '\\' and bytes below 0x20 are escaped.
    void string(std::string_view s) {
        out_.put('"');
        // run marks the first byte not yet sent. For a"b, the quote at index 1 sends "a", sets run
        // to 2 and sends the escape; the "b" follows after the loop.
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be taken
            // for control characters.
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.put(s.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"': out_.put("\\\""); break;
                case '\\': out_.put("\\\\"); break;
                case '\b': out_.put("\\b"); break;
                case '\t': out_.put("\\t"); break;
                case '\n': out_.put("\\n"); break;
                case '\f': out_.put("\\f"); break;
                case '\r': out_.put("\\r"); break;
                default: {
                    // Only bytes below 0x20 get here, so the first two hex digits are zero; 0x1F
                    // uses digits 1 and 15. The array has no terminator, hence the explicit
                    // length.
                    const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
                    out_.put(std::string_view(escape, sizeof escape));
                }
            }
        }
        // If the last byte was escaped, run equals the size and substr gives an empty view.
        out_.put(s.substr(run));
        out_.put('"');
    }

    Sink& out_;
    std::string number_;
};

}  // namespace tarnwick::protocol
