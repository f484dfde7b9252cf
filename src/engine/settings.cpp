#include "engine/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/error.hpp"
#include "engine/platform.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsBytes = 16u << 20;
constexpr const char* kFileName = "settings.json";
// How many files that were not settings are kept aside: "settings.json.broken", then
// "settings.json.broken.1" and so on.
constexpr int kBrokenCopies = 5;

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    auto v = env(name);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::unexpected<Error> path_error(const fs::path& path, int error_number) {
    return make_error(path.string() + ": " + system_error_text(error_number));
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void pretty(const JsonValue& v, int level, std::string& out) {
    if (const JsonArray* a = v.get_array(); a && !a->empty()) {
        out += "[\n";
        for (std::size_t i = 0; i < a->size(); ++i) {
            indent(out, level + 1);
            pretty((*a)[i], level + 1, out);
            out += i + 1 < a->size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += ']';
        return;
    }
    if (const JsonObject* o = v.get_object(); o && !o->empty()) {
        out += "{\n";
        std::size_t i = 0;
        for (const JsonMember& m : *o) {
            indent(out, level + 1);
            protocol::write_json(JsonValue(m.key), out);
            out += ": ";
            pretty(m.value, level + 1, out);
            out += ++i < o->size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += '}';
        return;
    }
    protocol::write_json(v, out);
}

// Moves `file` to the first free name for a broken copy; when every name is taken, over the
// copy modified longest ago (a rename keeps the time, and each broken file was written after
// the one before it was kept). Gives where it went.
std::expected<fs::path, Error> keep_broken_file(const fs::path& file) {
    std::optional<fs::path> target;
    struct timespec target_time {};
    for (int i = 0; i < kBrokenCopies; ++i) {
        fs::path name = file;
        name += i == 0 ? std::string(".broken") : ".broken." + std::to_string(i);
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) {
            if (errno != ENOENT) return path_error(name, errno);
            target = std::move(name);
            break;
        }
        const struct timespec t = st.st_mtim;
        if (!target || t.tv_sec < target_time.tv_sec ||
            (t.tv_sec == target_time.tv_sec && t.tv_nsec < target_time.tv_nsec)) {
            target = std::move(name);
            target_time = t;
        }
    }
    if (::rename(file.c_str(), target->c_str()) != 0) return path_error(*target, errno);
    return *target;
}

}  // namespace

std::optional<fs::path> settings_base_dir(const EnvLookup& env) {
    if (auto appdata = non_empty(env, "APPDATA")) return fs::path(*appdata);
    if (auto xdg = non_empty(env, "XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
    if (auto home = non_empty(env, "HOME")) return fs::path(*home) / ".config";
    return std::nullopt;
}

std::optional<fs::path> config_dir(const EnvLookup& env) {
    std::optional<std::string> chosen = env("TARNWICK_CONFIG_DIR");
    if (!chosen) chosen = env("BRISEL_CONFIG_DIR");
    if (chosen && !chosen->empty()) return fs::path(*chosen);
    if (auto base = settings_base_dir(env)) return *base / "Tarnwick";
    return std::nullopt;
}

std::optional<fs::path> legacy_config_dir(const EnvLookup& env) {
    if (auto base = settings_base_dir(env)) return *base / "Brisel";
    return std::nullopt;
}

JsonValue read_settings_file(const fs::path& folder, bool rename_broken) {
    const fs::path file = folder / kFileName;
    auto text = read_regular_file(file, kMaxSettingsBytes);
    if (text) {
        auto value = protocol::parse_json(*text);
        if (value && value->is_object()) return std::move(*value);
    }
    if (rename_broken) {
        // A file that exists as a regular file but yields nothing is kept aside, so the next
        // save does not destroy what the player may want back.
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), R_OK) == 0) {
            if (auto kept = keep_broken_file(file)) {
                const std::string line =
                    "Configurações inválidas guardadas em " + protocol::printable(kept->string()) + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
            } else {
                report_error("Não foi possível guardar as configurações inválidas", kept.error());
            }
        }
    }
    return JsonValue();
}

JsonValue load_settings(const EnvLookup& env) {
    auto dir = config_dir(env);
    if (!dir) return JsonValue();
    JsonValue current = read_settings_file(*dir, true);
    if (current.is_object()) return current;
    if (auto legacy = legacy_config_dir(env)) return read_settings_file(*legacy);
    return JsonValue();
}

std::string settings_text(const JsonValue& settings) {
    std::string out;
    pretty(settings, 0, out);
    return out;
}

std::expected<void, Error> write_settings_file(const fs::path& folder, const JsonValue& settings) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error(folder.string() + ": " + ec.message());
    const fs::path file = folder / kFileName;
    fs::path tmp = file;
    tmp += ".tmp";
    const std::string text = settings_text(settings);
    // A save that fails takes its temporary file with it; "settings.json" stays as it was.
    struct RemoveTmp {
        const fs::path& tmp;
        bool done = false;
        ~RemoveTmp() {
            if (!done) ::unlink(tmp.c_str());
        }
    } remove_tmp{tmp};
    {
        // Whatever stands at the temporary name (a leftover, a FIFO, a link) goes first, and
        // the file is created anew, so the open never blocks or writes elsewhere.
        ::unlink(tmp.c_str());
        Fd f;
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (f.fd < 0) return path_error(tmp, errno);
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return path_error(tmp, errno);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(f.fd) != 0) return path_error(tmp, errno);
        int fd = f.fd;
        f.fd = -1;
        if (::close(fd) != 0) return path_error(tmp, errno);
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) return path_error(file, errno);
    remove_tmp.done = true;
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) return path_error(folder, errno);
    if (::fsync(dir.fd) != 0) return path_error(folder, errno);
    return {};
}

void save_settings(const JsonValue& settings, const EnvLookup& env) {
    auto dir = config_dir(env);
    if (!dir) return;
    if (auto r = write_settings_file(*dir, settings); !r) {
        report_error("Não foi possível salvar as configurações", r.error());
    }
}

}  // namespace tarnwick
