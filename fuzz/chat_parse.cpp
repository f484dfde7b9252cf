// Chat commands from a peer, split from the bytes at NUL into channel, mode, to, text and
// items, go through core.chat parse in the real script host. It never raises, and every
// accepted text is valid UTF-8 without control characters and at most 255 characters before
// the item markers it appends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/script_host.hpp"
#include "support/script_fuzz.hpp"
#include "utf8.h"

using namespace tarnwick;

namespace {

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c < 0x80 || c >= 0xC0) ? 1 : 0;
    return n;
}

bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// An empty field stays absent; "#n" stands for a number, so wrong types are tried too.
void set_field(JsonObject& command, std::string key, std::string_view field) {
    if (field.empty()) return;
    if (field == "#n") {
        command.set(std::move(key), JsonValue(7));
        return;
    }
    command.set(std::move(key), JsonValue(std::string(field)));
}

JsonValue items_from(std::string_view field) {
    JsonArray items;
    for (unsigned char b : field) {
        if (b % 5 == 0) {
            items.emplace_back("x");
        } else {
            items.emplace_back(JsonObject{{"tab", JsonValue(b % 3)}, {"slot", JsonValue(static_cast<int>(b))}});
        }
    }
    return JsonValue(std::move(items));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = fuzz::as_text(data, size);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() < 4) {
        std::size_t cut = bytes.find('\0', start);
        if (cut == std::string_view::npos) break;
        fields.push_back(bytes.substr(start, cut - start));
        start = cut + 1;
    }
    fields.push_back(bytes.substr(std::min(start, bytes.size())));
    fields.resize(5);

    JsonObject command;
    set_field(command, "channel", fields[0]);
    set_field(command, "mode", fields[1]);
    set_field(command, "to", fields[2]);
    set_field(command, "text", fields[3]);
    if (!fields[4].empty()) command.set("items", items_from(fields[4]));

    JsonValue result = fuzz::call("core.chat", "parse", JsonValue(std::move(command)));
    if (result.is_null()) return 0;

    const JsonValue* text = result.find("text");
    const JsonValue* refs = result.find("refs");
    if (!text || !text->is_string() || !refs || !refs->is_array()) std::abort();
    const std::string& t = *text->get_string();
    if (!protocol::valid_utf8(t.data(), t.size()) || has_control(t)) std::abort();
    // each item left uncited adds " [[i]]" (6 characters) after the length check
    if (characters(t) > 255 + 6 * refs->get_array()->size()) std::abort();
    if (refs->get_array()->size() > 3) std::abort();
    return 0;
}
