#include "engine/update/apply.hpp"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/update/check.hpp"
#include "engine/update/fs_ops.hpp"
#include "json.hpp"

extern char** environ;

namespace tarnwick::update {
namespace fs = std::filesystem;
namespace {

void roll_back(const std::vector<MoveRecord>& records) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->placed) fs_ops().unlink(it->target.c_str());
        if (it->backup) fs_ops().rename(it->backup->c_str(), it->target.c_str());
    }
}

// The journal lists every pending move, so a start after a kill can undo a half-done apply.
std::expected<void, Error> write_journal(const WorkFolder& work, const std::vector<PendingMove>& moves) {
    JsonArray list;
    list.reserve(moves.size());
    for (const PendingMove& m : moves) {
        JsonObject o;
        o.set("path", JsonValue(m.path));
        o.set("staged", JsonValue(m.staged.string()));
        list.emplace_back(std::move(o));
    }
    return write_file_atomically(work.journal(), write_json(JsonValue(std::move(list))));
}

void drop_journal(const WorkFolder& work) {
    fs_ops().unlink(work.journal().c_str());
    sync_parent(work.journal());
}

// Undoes an interrupted apply from its journal and the disk, last move first.
// false when the journal cannot be read.
bool recover_from_journal(const fs::path& project_folder) {
    WorkFolder work(project_folder);
    switch (probe(work.journal())) {
        case Presence::Missing: return true;
        case Presence::Unknown: return false;
        case Presence::Present: break;
    }
    auto text = read_bounded_file(work.journal(), 64 * 1024 * 1024);
    if (!text) return false;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_array()) return false;
    struct Item {
        fs::path target, backup, staged;
    };
    std::vector<Item> items;
    for (const JsonValue& v : *parsed->get_array()) {
        const JsonValue* path = v.find("path");
        const JsonValue* staged = v.find("staged");
        if (!path || !path->is_string() || !staged || !staged->is_string()) return false;
        auto target = resolve_entry_path(project_folder, *path->get_string());
        auto backup = resolve_entry_path(work.old(), *path->get_string());
        if (!target || !backup) return false;
        items.push_back({*target, *backup, fs::path(*staged->get_string())});
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        Presence backup = probe(it->backup);
        if (backup == Presence::Present) {
            remove_tree(it->target);
            fs_ops().rename(it->backup.c_str(), it->target.c_str());
        } else if (backup == Presence::Missing && probe(it->staged) == Presence::Missing) {
            remove_tree(it->target);
        }
    }
    drop_journal(work);
    clean_update_folder(project_folder);
    return true;
}

}  // namespace

void remove_old_backup(const fs::path& project_folder) {
    WorkFolder work(project_folder);
    if (!recover_from_journal(project_folder)) return;  // keep "old": apply reports it
    remove_tree(work.old());
}

std::expected<void, Error> move_staged_files(const std::vector<PendingMove>& moves, const fs::path& project_folder,
                                             const fs::path& backup_folder, std::vector<MoveRecord>& records) {
    for (const PendingMove& m : moves) {
        auto target = resolve_entry_path(project_folder, m.path);
        if (!target) return std::unexpected(target.error());
        std::optional<fs::path> backup;
        Presence present = probe(*target);
        if (present == Presence::Unknown) return make_error(m.path + ": " + std::strerror(errno));
        if (present == Presence::Present) {
            auto b = resolve_entry_path(backup_folder, m.path);
            if (!b) return std::unexpected(b.error());
            if (auto ok = make_dirs(b->parent_path()); !ok) return ok;
            if (fs_ops().rename(target->c_str(), b->c_str()) != 0)
                return make_error(m.path + ": " + std::strerror(errno));
            backup = *b;
        }
        records.push_back(MoveRecord{*target, backup, false});
        if (auto ok = make_dirs(target->parent_path()); !ok) return ok;
        if (fs_ops().rename(m.staged.c_str(), target->c_str()) != 0)
            return make_error(m.path + ": " + std::strerror(errno));
        records.back().placed = true;
    }
    return {};
}

std::expected<bool, Error> apply_prepared_update(const fs::path& project_folder, const PublicKey& key) {
    WorkFolder work(project_folder);
    const Manifest installed = load_installed_manifest(project_folder, key);
    if (!exists_no_follow(work.ready_json())) return false;

    auto lock = WorkLock::acquire(work, std::chrono::seconds(5));
    if (!lock) return std::unexpected(lock.error());
    if (!recover_from_journal(project_folder))
        return make_error("atualização interrompida não pôde ser revertida");

    struct CleanAtEnd {
        const fs::path& folder;
        ~CleanAtEnd() { clean_update_folder(folder); }
    } clean_at_end{project_folder};

    auto prepared = read_prepared_update(project_folder, key);
    if (!prepared) return make_error("atualização preparada inválida");
    if (prepared->manifest.platform != installed.platform) return make_error("plataforma diferente");
    if (prepared->manifest.version == installed.version) return false;

    std::vector<PendingMove> moves;
    for (const ManifestEntry& e : prepared->manifest.files) {
        auto staged = resolve_entry_path(work.ready(), e.path);
        if (!staged) return std::unexpected(staged.error());
        auto target = resolve_entry_path(project_folder, e.path);
        if (!target) return std::unexpected(target.error());
        if (probe(*staged) == Presence::Missing) {
            if (!file_matches_entry(*target, e)) return make_error("arquivo local divergente: " + e.path);
            continue;
        }
        if (!file_matches_entry(*staged, e)) return make_error("arquivo preparado corrompido: " + e.path);
        moves.push_back(PendingMove{e.path, *staged, e.exec});
    }
    if (probe(project_folder / "manifest.json") != Presence::Missing) {
        if (auto ok = write_file_atomically(work.manifest_new(), prepared->manifest_bytes); !ok)
            return std::unexpected(ok.error());
        if (auto ok = write_file_atomically(work.signature_new(), prepared->signature); !ok)
            return std::unexpected(ok.error());
        moves.push_back(PendingMove{"manifest.json", work.manifest_new(), false});
        moves.push_back(PendingMove{"manifest.sig", work.signature_new(), false});
    }
    remove_tree(work.old());
    if (auto ok = write_journal(work, moves); !ok) return std::unexpected(ok.error());

    std::vector<MoveRecord> records;
    auto moved = move_staged_files(moves, project_folder, work.old(), records);
    if (!moved) {
        roll_back(records);
        drop_journal(work);
        return std::unexpected(moved.error());
    }
    drop_journal(work);
    remove_tree(work.old());
    return true;
}

std::expected<void, Error> relaunch_client(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(executable);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return make_error(executable + ": " + std::strerror(rc));
    return {};
}

}  // namespace tarnwick::update
