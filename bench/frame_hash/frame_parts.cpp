/*
 * Cuts a frame into named, hashed parts and turns lists of such hashes into compact text and back.
 * split walks the four command lists and then the other members; hashes keeps only the numbers,
 * which encode compares with those of the frame before. encode and decode each hold a cursor into
 * that earlier list and must move it by the same rules, so a change to one needs its match in the
 * other. decode has to be given the very list that encode had as `before`, so a run is read back
 * in order from its first frame, which starts from an empty list.
 */
#include "frame_parts.hpp"

#include <charconv>
#include <unordered_map>

#include "state.h"

namespace tarnwick::frame_parts {
namespace {

// The order here is the order split emits, so moving an entry shifts part indexes against text
// already written. is_list reads the same table to keep these lists out of members.
constexpr std::string_view kLists[] = {"commands", "overlay", "ui.commands", "ui.backdrop"};
// A character's position is its six-bit value. Neither '=' nor '@' is a digit, so a token's first
// character settles its kind.
constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::uint32_t hash_of(const JsonValue& v) {
    const protocol::Digest d = protocol::json_digest(v);
    // 24 bits fill four six-bit digits exactly, with no padding.
    return static_cast<std::uint32_t>(d[0]) << 16 | static_cast<std::uint32_t>(d[1]) << 8 | d[2];
}

void append_hash(std::uint32_t h, std::string& out) {
    // Highest six bits first: a hash of 1 becomes "AAAB".
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(h >> shift) & 63];
}

const JsonValue* member(const JsonValue& object, std::string_view key) {
    const JsonObject* o = object.get_object();
    if (!o) return nullptr;
    for (const JsonMember& m : *o) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// The value at "a.b" of the frame.
const JsonValue* at_path(const JsonValue& frame, std::string_view path) {
    const auto dot = path.find('.');
    if (dot == std::string_view::npos) return member(frame, path);
    const JsonValue* outer = member(frame, path.substr(0, dot));
    return outer ? member(*outer, path.substr(dot + 1)) : nullptr;
}

bool is_list(std::string_view path) {
    for (std::string_view l : kLists) {
        if (l == path) return true;
    }
    return false;
}

void members(const JsonValue& object, const std::string& prefix, std::vector<Part>& out) {
    const JsonObject* o = object.get_object();
    if (!o) return;
    for (const JsonMember& m : *o) {
        std::string name = prefix + m.key;
        // The lists are already parts of their own and split opens "ui" in a second call; without
        // this skip their contents would be hashed twice.
        if (is_list(name) || name == "ui") continue;
        out.push_back({name, &m.value, hash_of(m.value)});
    }
}

std::size_t run_length(const std::vector<std::uint32_t>& before, std::size_t j, const std::vector<std::uint32_t>& now,
                       std::size_t i) {
    // Stays 0 when j is already past the end of `before`, which happens once new hashes have
    // carried the cursor beyond it.
    std::size_t n = 0;
    while (j + n < before.size() && i + n < now.size() && before[j + n] == now[i + n]) ++n;
    return n;
}

std::optional<std::size_t> whole(std::string_view text) {
    std::size_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Empty text, a sign or trailing characters all fail, so a bare "=" is refused.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::vector<Part> split(const JsonValue& frame) {
    std::vector<Part> parts;
    for (std::string_view l : kLists) {
        const JsonValue* v = at_path(frame, l);
        const JsonArray* a = v ? v->get_array() : nullptr;
        // A missing list, or a member that is not an array, counts as empty and still gets its end
        // part.
        const std::size_t n = a ? a->size() : 0;
        for (std::size_t i = 0; i < n; ++i) {
            parts.push_back({std::string(l) + "[" + std::to_string(i) + "]", &(*a)[i], hash_of((*a)[i])});
        }
        parts.push_back({std::string(l) + " end", nullptr, hash_of(JsonValue(static_cast<std::int64_t>(n)))});
    }
    members(frame, "", parts);
    if (const JsonValue* ui = member(frame, "ui")) members(*ui, "ui.", parts);
    return parts;
}

std::vector<std::uint32_t> hashes(const std::vector<Part>& parts) {
    std::vector<std::uint32_t> out;
    out.reserve(parts.size());
    for (const Part& p : parts) out.push_back(p.hash);
    return out;
}

std::string encode(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now) {
    // Where each hash of `before` stands, the first few places of each.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> places;
    for (std::size_t j = 0; j < before.size(); ++j) {
        auto& p = places[before[j]];
        // The cap keeps the search short for a hash that repeats often. Leaving out later places
        // can only lengthen the text, not change what it decodes to.
        if (p.size() < 8) p.push_back(j);
    }
    std::string out;
    bool literal = false;  // the last token is a run of hashes, which the next one may extend
    auto token = [&](std::string_view t) {
        if (!out.empty()) out += ' ';
        out += t;
        literal = false;
    };
    std::size_t i = 0, j = 0;
    while (i < now.size()) {
        std::size_t run = run_length(before, j, now, i);
        if (run == 0) {
            std::size_t best = 0, from = 0;
            if (auto it = places.find(now[i]); it != places.end()) {
                for (std::size_t p : it->second) {
                    if (std::size_t r = run_length(before, p, now, i); r > best) best = r, from = p;
                }
            }
            // A jump costs a token: worth it only for a run of a few.
            if (best >= 3) {
                token("@" + std::to_string(from));
                j = from, run = best;
            }
        }
        if (run > 0) {
            token("=" + std::to_string(run));
            i += run, j += run;
            continue;
        }
        // The empty token only adds the separating space; the digits follow it. With one hash
        // replaced in the middle of three the text is "=1 XXXX =1", since a new hash moves both
        // cursors and they line up again.
        if (!literal) token("");
        append_hash(now[i], out);
        literal = true;
        ++i, ++j;
    }
    return out;
}

std::optional<std::vector<std::uint32_t>> decode(const std::vector<std::uint32_t>& before, std::string_view tokens) {
    std::vector<std::uint32_t> out;
    std::size_t j = 0;
    while (!tokens.empty()) {
        const auto space = tokens.find(' ');
        const std::string_view t = tokens.substr(0, space);
        tokens = space == std::string_view::npos ? std::string_view() : tokens.substr(space + 1);
        if (t.empty()) continue;
        if (t[0] == '@' || t[0] == '=') {
            auto n = whole(t.substr(1));
            if (!n) return std::nullopt;
            if (t[0] == '@') {
                j = *n;
                continue;
            }
            if (j + *n > before.size()) return std::nullopt;
            out.insert(out.end(), before.begin() + static_cast<std::ptrdiff_t>(j),
                       before.begin() + static_cast<std::ptrdiff_t>(j + *n));
            j += *n;
            continue;
        }
        if (t.size() % 4 != 0) return std::nullopt;
        for (std::size_t k = 0; k < t.size(); k += 4) {
            std::uint32_t h = 0;
            for (char c : t.substr(k, 4)) {
                const auto digit = kDigits.find(c);
                if (digit == std::string_view::npos) return std::nullopt;
                h = h << 6 | static_cast<std::uint32_t>(digit);
            }
            out.push_back(h);
            // Mirrors the ++j of encode; without it the next "=" would copy from the wrong place.
            ++j;
        }
    }
    return out;
}

}  // namespace tarnwick::frame_parts
