/*
 * Turns signed manifest bytes into a checked Manifest and compares files on disk with its entries.
 * Data flows from Base64 signature text through the Ed25519 check over the raw bytes, then JSON
 * records, then the rules on names, paths, sizes and digests; the first failure ends the chain
 * with an error. Paths are checked again when they are joined to a folder. The installed release
 * is read through the same chain and falls back to the build's own identity when any step fails.
 */
#include "engine/update/manifest.hpp"


#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "engine/platform/files.hpp"
#include "engine/update/build_config.hpp"
#include "hex_text.h"
#include "json.hpp"
#include "sha256.h"
#include "utf8.h"

namespace tarnwick::update {
namespace {

namespace fs = std::filesystem;
using protocol::JsonParseOptions;

// Nesting limit for the JSON parser; the fields read here need three levels: root, file list,
// entry.
constexpr int kManifestDepth = 64;
// Counted over the whole path with its slashes, not per segment.
constexpr std::size_t kMaxPathBytes = 240;
constexpr std::size_t kBlock = 65536;

std::unexpected<Error> fail(std::string text) { return make_error(std::move(text)); }

// Gives the six-bit value, or -1 for anything else, including '=' and white space, so padding in a
// wrong place and line breaks inside the text are refused by decode_base64.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Shared by release names and path segments. Backslash, colon and space are left out, so a path
// can hold neither a drive prefix nor a second kind of separator.
bool is_name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// A segment Windows reads as a device wherever it stands, with or without an extension:
// "CON", "nul.txt", "Com1.json".
bool is_device_name(std::string_view segment) {
    // Only the part before the first dot counts: "nul.tar.gz" becomes "nul". Without a dot, find
    // gives npos and substr keeps the whole segment.
    const std::string base = protocol::ascii_lower(segment.substr(0, segment.find('.')));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    // The length test keeps ordinary names usable: "com1" is refused, while "com10" and "common"
    // pass.
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '0' &&
           base[3] <= '9';
}

bool valid_name(const std::string& s) {
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), is_name_byte);
}

// Record decoding: an object by key (missing or wrongly typed required key fails, unlisted keys
// are ignored) or an array of the values in field order.
class Record {
public:
    // Holds a reference and a span, so the JSON value and the field table must outlive the record
    // and the pointers it hands out.
    Record(const JsonValue& value, std::span<const char* const> fields) : value_(value), fields_(fields) {}

    // Run before any field is read. A short array passes here, and its missing tail is reported by
    // `required`; a long one fails because the extra values have no field name.
    std::expected<void, Error> shape(std::string_view what) const {
        if (const auto* arr = value_.get_array()) {
            if (arr->size() > fields_.size()) return fail(std::string(what) + ": elementos demais");
            return {};
        }
        if (!value_.is_object()) return fail(std::string(what) + ": esperava um objeto");
        return {};
    }

    // nullptr when absent.
    const JsonValue* field(std::size_t index) const {
        // In array form the position is the field: in an entry, index 1 is the size, just as the
        // key "size" is in object form.
        if (const auto* arr = value_.get_array()) return index < arr->size() ? &(*arr)[index] : nullptr;
        return value_.find(fields_[index]);
    }

    std::expected<const JsonValue*, Error> required(std::size_t index, std::string_view what) const {
        const JsonValue* v = field(index);
        if (!v) return fail(std::string(what) + ": falta \"" + fields_[index] + "\"");
        return v;
    }

    std::unexpected<Error> wrong_type(std::size_t index, std::string_view what) const {
        return fail(std::string(what) + ": tipo errado em \"" + fields_[index] + "\"");
    }

private:
    const JsonValue& value_;
    std::span<const char* const> fields_;
};

// The order is part of the format: decode_records uses these positions as numbers and array-form
// manifests rely on them, so a new field can only go at the end. The same holds for the entry
// fields below.
constexpr const char* kManifestFields[] = {"format", "platform", "version", "files"};
constexpr const char* kEntryFields[] = {"path", "size", "sha256", "exec"};

// Checks types only; path rules, the size limit and the digest's form are left to decode_manifest.
std::expected<ManifestEntry, Error> decode_entry(const JsonValue& value) {
    Record rec(value, kEntryFields);
    constexpr std::string_view what = "manifesto: entrada";
    if (auto ok = rec.shape(what); !ok) return std::unexpected(ok.error());
    ManifestEntry entry;
    auto path = rec.required(0, what);
    if (!path) return std::unexpected(path.error());
    if (!(*path)->is_string()) return rec.wrong_type(0, what);
    entry.path = *(*path)->get_string();
    auto size = rec.required(1, what);
    if (!size) return std::unexpected(size.error());
    // Tests the parsed kind, so a negative number, a fraction or a number in quotes is a type
    // error.
    if ((*size)->kind() != JsonKind::Uint) return rec.wrong_type(1, what);
    entry.size = *(*size)->get_uint64();
    auto sha = rec.required(2, what);
    if (!sha) return std::unexpected(sha.error());
    if (!(*sha)->is_string()) return rec.wrong_type(2, what);
    entry.sha256 = *(*sha)->get_string();
    // The one optional field: absent leaves `exec` false, but a present value that is not a
    // boolean still fails.
    if (const JsonValue* exec = rec.field(3)) {
        if (!exec->is_bool()) return rec.wrong_type(3, what);
        entry.exec = *exec->get_bool();
    }
    return entry;
}

std::expected<Manifest, Error> decode_records(std::string_view bytes) {
    JsonParseOptions options;
    options.max_depth = kManifestDepth;
    // A repeated key would give one field two values, so the parser is told to refuse it.
    options.refuse_repeated_keys = true;
    auto parsed = protocol::parse_json(bytes, options);
    if (!parsed) return fail("manifesto: " + protocol::json_error_text(parsed.error()));
    const JsonValue& root = *parsed;
    Record rec(root, kManifestFields);
    constexpr std::string_view what = "manifesto";
    if (auto ok = rec.shape(what); !ok) return std::unexpected(ok.error());
    Manifest m;
    auto format = rec.required(0, what);
    if (!format) return std::unexpected(format.error());
    auto f = (*format)->kind() == JsonKind::Uint ? (*format)->get_uint64() : std::nullopt;
    // The bound keeps the cast below from cutting bits: 4294967297 would otherwise become 1, the
    // format decode_manifest accepts.
    if (!f || *f >= (1ull << 32)) return rec.wrong_type(0, what);
    m.format = static_cast<std::uint32_t>(*f);
    // Positions 1 and 2 of kManifestFields, platform and version, which share the same string
    // check.
    for (std::size_t i : {1u, 2u}) {
        auto s = rec.required(i, what);
        if (!s) return std::unexpected(s.error());
        if (!(*s)->is_string()) return rec.wrong_type(i, what);
        (i == 1 ? m.platform : m.version) = *(*s)->get_string();
    }
    auto files = rec.required(3, what);
    if (!files) return std::unexpected(files.error());
    const auto* list = (*files)->get_array();
    if (!list) return rec.wrong_type(3, what);
    m.files.reserve(list->size());
    // One bad entry fails the whole manifest; no partial file list is returned.
    for (const JsonValue& e : *list) {
        auto entry = decode_entry(e);
        if (!entry) return std::unexpected(entry.error());
        m.files.push_back(std::move(*entry));
    }
    return m;
}

// Lower case is required because file_matches_entry compares this text directly with the output of
// hex_lower; upper-case digits could never match.
bool valid_sha256_text(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    // `begin` and `end` move only after a whole code point proved to be white space, so a failed
    // decode or another character stops the trim without splitting a character. Text of nothing
    // but space ends with both equal and gives an empty view.
    std::size_t begin = 0, end = text.size();
    char32_t c = 0;
    std::size_t next = begin;
    while (begin < end && protocol::next_code_point(text, next, c) && protocol::is_unicode_space(c)) begin = next;
    std::size_t previous = end;
    while (end > begin && protocol::previous_code_point(text, previous, c) && protocol::is_unicode_space(c)) {
        end = previous;
    }
    return text.substr(begin, end - begin);
}

// Trims outer white space, then decodes groups of four characters. Empty text decodes to an empty
// string without error, so callers that need a length check it themselves.
std::expected<std::string, Error> decode_base64(std::string_view text) {
    const std::string_view s = trim_unicode_space(text);
    auto invalid = [] { return fail("base64 inválido"); };
    if (s.size() % 4 != 0) return invalid();
    std::string out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t g = 0; g < s.size(); g += 4) {
        int pad = 0;
        while (pad < 4 && s[g + 3 - pad] == '=') ++pad;
        // One '=' leaves two bytes in the group and two leave one; more would leave no complete
        // byte.
        if (pad > 2) return invalid();
        // Padding may only end the text, so "TQ==TQ==" is refused.
        if (pad > 0 && g + 4 != s.size()) return invalid();
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            int v = 0;
            if (i < 4 - pad) {
                v = base64_value(s[g + i]);
                if (v < 0) return invalid();
            }
            // Padding adds zero bits so the shifts stay the same. "TQ==" gives 19, 16, 0, 0, hence
            // 0x4D0000, and only the first byte, "M", is kept.
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
        }
        const char bytes[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8), static_cast<char>(bits)};
        out.append(bytes, static_cast<std::size_t>(3 - pad));
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        // Missing bytes count as zero. The unsigned cast matters, as a negative char would be
        // sign-extended over the bits already collected.
        for (std::size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n input bytes fill n + 1 characters and '=' takes the rest: "M" gives "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

// Accepts only relative paths with '/' between segments, by looking at the text alone and never at
// the disk.
std::expected<void, Error> check_manifest_path(std::string_view path) {
    auto bad = [&](const char* reason) {
        return fail(std::string("caminho inválido (") + reason + "): " + std::string(path));
    };
    if (path.empty() || path.size() > kMaxPathBytes) return bad("tamanho");
    for (char c : path)
        if (!is_name_byte(c) && c != '/') return bad("caracteres");
    std::size_t start = 0;
    // A leading, doubled or trailing slash shows up as an empty segment, so "/a", "a//b" and "a/"
    // fail. "." and ".." fall under the trailing-dot rule, so no segment can step up out of a
    // folder.
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Windows drops a segment's trailing dots, so "a." names "a" and "..." the folder itself.
        if (seg.empty() || seg.back() == '.') return bad("segmento");
        if (is_device_name(seg)) return bad("reservado");
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

// Does not look at the signature; verify_manifest calls it once that has passed. Entry checks run
// in list order, and the path check comes first so that the later ones work on plain ASCII
// segments.
std::expected<Manifest, Error> decode_manifest(std::string_view bytes) {
    auto decoded = decode_records(bytes);
    if (!decoded) return decoded;
    Manifest& m = *decoded;
    if (m.format != 1) return fail("formato " + std::to_string(m.format) + " não suportado");
    if (!valid_name(m.platform) || !valid_name(m.version)) return fail("plataforma/versão inválidas");
    // Holds lower-cased paths, since "Docs/a.txt" and "docs/A.txt" would be one file where the
    // file system ignores case.
    std::unordered_set<std::string> seen;
    seen.reserve(m.files.size());
    for (const ManifestEntry& e : m.files) {
        if (auto ok = check_manifest_path(e.path); !ok) return std::unexpected(ok.error());
        // Without a slash this is the whole path, so both a file named ".update" and everything
        // below such a folder are refused. The two manifest names are reserved at the top level
        // only: "data/manifest.json" passes.
        std::string_view first = std::string_view(e.path).substr(0, e.path.find('/'));
        // In any case: Windows reads "Manifest.json" as the installed release's file.
        const std::string lower = protocol::ascii_lower(e.path);
        if (protocol::ascii_lower(first) == ".update" || lower == "manifest.json" || lower == "manifest.sig")
            return fail("caminho inválido (reservado): " + e.path);
        if (!seen.insert(lower).second) return fail("caminho repetido: " + e.path);
        // The limit itself is allowed: 268435456 bytes pass, one more fails.
        if (e.size > kMaxEntrySize) return fail("arquivo grande demais: " + e.path);
        if (!valid_sha256_text(e.sha256)) return fail("sha256 inválido: " + e.path);
    }
    return decoded;
}

// The signature covers the exact bytes received, so they must reach this point unchanged; even
// reformatted white space would break it. Parsing starts only after the check succeeds.
std::expected<Manifest, Error> verify_manifest(const PublicKey& key, std::string_view bytes,
                                               std::string_view signature_text) {
    auto signature = decode_base64(signature_text);
    if (!signature) return std::unexpected(signature.error());
    auto invalid = [] { return fail("assinatura inválida"); };
    // An Ed25519 signature is always 64 bytes long.
    if (signature->size() != 64) return invalid();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey) return invalid();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return invalid();
    // Only 1 means a match; 0 and negative results both end as an invalid signature.
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        return invalid();
    return decode_manifest(bytes);
}

// Joins one segment at a time so that each folder on the way can be inspected: for "a/b/c.txt"
// that is "a" and "a/b" below `folder`. The last segment and `folder` itself are not inspected.
std::expected<fs::path, Error> resolve_entry_path(const fs::path& folder, std::string_view path) {
    if (auto ok = check_manifest_path(path); !ok) return std::unexpected(ok.error());
    fs::path built = folder;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        bool last = slash == std::string_view::npos;
        built /= path_from_utf8(path.substr(start, last ? std::string_view::npos : slash - start));
        if (last) break;
        FileInfo info;
        // A link here would lead the rest of the path elsewhere. A folder whose lookup fails, such
        // as one not made yet, passes.
        if (system_file_ops().info(built, &info) == 0 && info.kind == FileKind::Link)
            return fail("link simbólico em " + std::string(path));
        start = slash + 1;
    }
    return built;
}

// Any failure to look up, open or read counts as a mismatch. The entry's `exec` flag is not
// compared.
bool file_matches_entry(const fs::path& path, const ManifestEntry& entry) {
    const FileOps& ops = system_file_ops();
    FileInfo info;
    if (ops.info(path, &info) != 0 || info.kind != FileKind::File) return false;
    const OwnedFile f(ops, path, OpenMode::Read);
    if (!f) return false;
    // Asked again of the open handle, because the item at the path may have been replaced between
    // the lookup and the open.
    if (handle_info(f.get(), &info) != 0 || info.kind != FileKind::File) return false;
    protocol::Sha256 hash;
    // One block buffer per thread: a diff over thousands of files allocates it once.
    static thread_local std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    std::uint64_t count = 0;
    while (true) {
        const long n = read_file(f.get(), buffer.get(), kBlock);
        if (n < 0) return false;
        if (n == 0) break;
        count += static_cast<std::uint64_t>(n);
        // Past the declared size the answer is already false.
        if (count > entry.size) return false;
        hash.update(buffer.get(), static_cast<std::size_t>(n));
    }
    // Catches a file shorter than declared; longer ones left the loop early.
    if (count != entry.size) return false;
    auto digest = hash.finish();
    return protocol::hex_lower(digest) == entry.sha256;
}

// Text that decodes to any length but 32 bytes is an error, which start_updater reports as the
// "disabled" state.
std::expected<PublicKey, Error> decode_update_key(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() != 32) return fail("chave de atualização inválida");
    PublicKey key{};
    std::memcpy(key.data(), bytes->data(), key.size());
    return key;
}

Manifest builtin_release_identity() {
    Manifest m;
    m.format = 1;
    m.platform = build::kPlatform;
    m.version = build::kVersionId;
    return m;
}

// Never fails: a file that cannot be read within the limit or a failed check gives the built-in
// identity, whose file list is empty. Callers cannot tell the two cases apart by an error.
Manifest load_installed_manifest(const fs::path& project_folder, const PublicKey& key) {
    // 4 MiB, applied to the manifest and to its signature separately.
    constexpr std::size_t kLimit = 4'194'304;
    auto bytes = read_regular_file(project_folder / "manifest.json", kLimit);
    if (!bytes) return builtin_release_identity();
    auto sig = read_regular_file(project_folder / "manifest.sig", kLimit);
    if (!sig) return builtin_release_identity();
    auto m = verify_manifest(key, *bytes, *sig);
    if (!m) return builtin_release_identity();
    return std::move(*m);
}

}  // namespace tarnwick::update
