#include "engine/update/apply.hpp"

#include <algorithm>
#include <set>

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/update/check.hpp"
#include "engine/update/fs_ops.hpp"
#include "json.hpp"

namespace tarnwick::update {
namespace fs = std::filesystem;
namespace {

// The path with "/" between its parts, in UTF-8, as the journal keeps it on every system.
std::string generic_utf8(const fs::path& path) {
    return path_to_utf8(fs::path(path.generic_string<fs::path::value_type>()));
}

// false, undoing nothing, while "old" fails the work folder's check: the journal then stays
// for the next start.
bool roll_back(const WorkFolder& work, const std::vector<MoveRecord>& records, const std::vector<fs::path>& created_dirs) {
    if (!work.old()) return false;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        // A file cleared out of a folder's way has that folder in its place by now.
        if (it->placed || it->backup) remove_tree(it->target);
        if (it->backup) fs_ops().rename(*it->backup, it->target);
    }
    // Folders the moves made for new files go too, innermost first, when empty again.
    for (auto it = created_dirs.rbegin(); it != created_dirs.rend(); ++it) fs_ops().remove_folder(*it);
    return true;
}

// Takes a placed file out of its place, back to where it was staged: the start that recovers
// may be the placed executable itself, which Windows lets a program move but not remove. Else
// (nothing was staged for it, or it cannot go there) it is removed. false while it still
// stands there.
bool take_back(const fs::path& target, const fs::path& staged) {
    if (!staged.empty() && probe(staged) == Presence::Missing && fs_ops().rename(target, staged) == 0) return true;
    remove_tree(target);
    const int error = last_file_error();  // the probe's own success would overwrite it
    if (probe(target) == Presence::Missing) return true;
    set_last_file_error(error);
    return false;
}

// The journal lists every pending move and whether its target existed, so a start after a kill
// can undo a half-done apply. Its paths are relative (staged files to ".update", folders to the
// project), so recovery resolves them inside those folders whatever the working folder.
std::expected<void, Error> write_journal(const WorkFolder& work, const std::vector<PendingMove>& moves,
                                         const std::vector<bool>& existed, const std::vector<std::string>& new_dirs) {
    auto root = work.root();
    if (!root) return std::unexpected(root.error());
    JsonArray list;
    list.reserve(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i) {
        JsonObject o;
        o.set("path", JsonValue(moves[i].path));
        if (!moves[i].staged.empty())
            o.set("staged", JsonValue(generic_utf8(moves[i].staged.lexically_relative(*root))));
        o.set("existed", JsonValue(static_cast<bool>(existed[i])));
        list.emplace_back(std::move(o));
    }
    JsonArray dirs;
    for (const std::string& d : new_dirs) dirs.emplace_back(d);
    JsonObject journal;
    journal.set("moves", JsonValue(std::move(list)));
    journal.set("dirs", JsonValue(std::move(dirs)));
    auto path = work.journal();
    if (!path) return std::unexpected(path.error());
    return write_file_atomically(*path, write_json(JsonValue(std::move(journal))));
}

bool drop_journal(const WorkFolder& work) {
    auto path = work.journal();
    if (!path) return false;
    if (fs_ops().remove_file(*path) != 0 && !is_missing_error(last_file_error())) return false;
    sync_parent(*path);
    return true;
}

// Undoes an interrupted apply from its journal and the disk, last move first. A journal that
// cannot be read, or holds a path that does not resolve inside its folder, is refused whole
// before anything changes.
std::expected<void, Error> recover_from_journal(const WorkFolder& work, const fs::path& project_folder) {
    auto journal = work.journal();
    if (!journal) return std::unexpected(journal.error());
    auto old = work.old();
    if (!old) return std::unexpected(old.error());
    auto root = work.root();
    if (!root) return std::unexpected(root.error());
    const std::string shown = ".update/applying.json";
    switch (probe(*journal)) {
        case Presence::Missing: return {};
        case Presence::Unknown: return make_error(shown + ": " + system_error_text(last_file_error()));
        case Presence::Present: break;
    }
    auto text = read_regular_file(*journal, 64 * 1024 * 1024, &shown);
    if (!text) return std::unexpected(text.error());
    auto parsed = parse_json(*text);
    const JsonValue* moves = parsed ? parsed->find("moves") : nullptr;
    const JsonValue* dirs = parsed ? parsed->find("dirs") : nullptr;
    if (!moves || !moves->is_array() || !dirs || !dirs->is_array()) return make_error(shown + ": ilegível");
    auto refused = [&](const Error& e) { return make_error(shown + ": " + e.text); };
    std::vector<fs::path> made;
    for (const JsonValue& d : *dirs->get_array()) {
        if (!d.is_string()) return make_error(shown + ": ilegível");
        auto dir = resolve_entry_path(project_folder, *d.get_string());
        if (!dir) return refused(dir.error());
        made.push_back(*dir);
    }
    struct Item {
        std::string path;
        fs::path target, backup, staged;
        bool existed;
    };
    std::vector<Item> items;
    for (const JsonValue& v : *moves->get_array()) {
        const JsonValue* path = v.find("path");
        const JsonValue* staged = v.find("staged");
        const JsonValue* existed = v.find("existed");
        if (!path || !path->is_string() || !existed || !existed->is_bool() || (staged && !staged->is_string()) ||
            (!staged && !*existed->get_bool()))
            return make_error(shown + ": ilegível");
        auto target = resolve_entry_path(project_folder, *path->get_string());
        if (!target) return refused(target.error());
        auto backup = resolve_entry_path(*old, *path->get_string());
        if (!backup) return refused(backup.error());
        fs::path staged_at;  // none for a file only cleared out of a folder's way
        if (staged) {
            auto resolved = resolve_entry_path(*root, *staged->get_string());
            if (!resolved) return refused(resolved.error());
            staged_at = *resolved;
        }
        items.push_back({*path->get_string(), *target, *backup, staged_at, *existed->get_bool()});
    }
    // A step that can neither put a file back nor clear its place keeps the journal and the
    // backup for the next start: dropping them would lose the only copy of the old file.
    std::optional<Error> failed;
    auto note_failure = [&](const Item& item) {
        if (!failed) failed = Error{"não foi possível desfazer a atualização interrompida: " + item.path + ": " +
                                    system_error_text(last_file_error())};
    };
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        Presence backup = probe(it->backup);
        if (backup == Presence::Present) {
            // Renaming over a placed file that stayed is still the old file back.
            take_back(it->target, it->staged);
            if (fs_ops().rename(it->backup, it->target) != 0) note_failure(*it);
        } else if (backup == Presence::Missing && !it->existed && probe(it->staged) == Presence::Missing) {
            // A new file that was placed (or never was): nothing stood there before.
            if (!take_back(it->target, it->staged)) note_failure(*it);
        }
    }
    if (failed) return std::unexpected(*failed);
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs_ops().remove_folder(*it);
    drop_journal(work);
    clean_update_folder(work);
    return {};
}

}  // namespace

std::expected<void, Error> remove_old_backup(const fs::path& project_folder) {
    auto work = WorkFolder::open(project_folder);
    if (!work) return std::unexpected(work.error());
    // A refused journal keeps "old" and everything else for the next start.
    if (auto recovered = recover_from_journal(*work, project_folder); !recovered) return recovered;
    auto old = work->old();
    if (!old) return std::unexpected(old.error());
    remove_tree(*old);
    return {};
}

namespace {

std::expected<void, Error> move_files(const std::vector<PendingMove>& moves, const fs::path& project_folder,
                                      const fs::path& backup_folder, std::vector<MoveRecord>& records,
                                      std::vector<fs::path>* created_dirs) {
    for (const PendingMove& m : moves) {
        auto target = resolve_entry_path(project_folder, m.path);
        if (!target) return std::unexpected(target.error());
        std::optional<fs::path> backup;
        Presence present = probe(*target);
        if (present == Presence::Unknown) return make_error(m.path + ": " + system_error_text(last_file_error()));
        if (present == Presence::Present) {
            auto b = resolve_entry_path(backup_folder, m.path);
            if (!b) return std::unexpected(b.error());
            // A second move to a name backed up already would overwrite the only copy of what
            // stood there first; a backup place that cannot be looked at is the system's error.
            switch (probe(*b)) {
                case Presence::Missing: break;
                case Presence::Present: return make_error("caminho repetido: " + m.path);
                case Presence::Unknown: return make_error(m.path + ": " + system_error_text(last_file_error()));
            }
            if (auto ok = make_dirs(b->parent_path()); !ok) return ok;
            // The backup keeps a read-only attribute, so a roll-back puts the file back as it
            // was; removing the backup (remove_tree) clears it.
            if (replace_item(*target, *b) != 0)
                return make_error(m.path + ": " + system_error_text(last_file_error()));
            backup = *b;
        }
        records.push_back(MoveRecord{*target, backup, false});
        if (m.staged.empty()) continue;  // only cleared out of the way
        if (auto ok = make_dirs(target->parent_path(), created_dirs); !ok) return ok;
        if (replace_item(m.staged, *target) != 0)
            return make_error(m.path + ": " + system_error_text(last_file_error()));
        records.back().placed = true;
    }
    return {};
}

// The first item under `folder` (the project's `path`), links and other non-folders included,
// whose manifest path `listed` does not hold; in name order, so the answer is stable.
std::optional<std::string> first_unlisted(const fs::path& folder, const std::string& path,
                                          const std::set<std::string>& listed) {
    auto items = folder_items(folder);
    if (!items) return path;  // unreadable: nothing may be assumed about it
    std::vector<std::string> names;
    for (const fs::path& item : *items) names.push_back(path_to_utf8(item.filename()));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string child = path + "/" + name;
        const fs::path item = folder / path_from_utf8(name);
        FileInfo info;
        if (fs_ops().info(item, &info) != 0) return child;
        if (info.kind == FileKind::Folder) {
            if (auto found = first_unlisted(item, child, listed)) return found;
        } else if (!listed.count(child)) {
            return child;
        }
    }
    return std::nullopt;
}

// Before anything moves: a release file whose place is a folder holding anything the installed
// release does not list is refused, so no file of the player's goes to the backup; a file of
// the installed release standing where the release needs a folder is cleared into the backup
// (a move without a staged file), a file of anyone else's there is refused.
std::expected<std::vector<PendingMove>, Error> clear_the_way(const std::vector<PendingMove>& moves,
                                                             const fs::path& project_folder,
                                                             const Manifest& installed) {
    std::set<std::string> listed;
    for (const ManifestEntry& e : installed.files) listed.insert(e.path);
    std::vector<PendingMove> out;
    std::set<std::string> cleared;
    for (const PendingMove& m : moves) {
        for (std::size_t slash = m.path.find('/'); slash != std::string::npos; slash = m.path.find('/', slash + 1)) {
            const std::string dir = m.path.substr(0, slash);
            FileInfo info;
            if (fs_ops().info(join_utf8(project_folder, dir), &info) != 0) {
                if (is_missing_error(last_file_error())) break;
                return make_error(dir + ": " + system_error_text(last_file_error()));
            }
            if (info.kind == FileKind::Folder) continue;
            if (!listed.count(dir)) return make_error("arquivo fora da versão instalada no lugar de uma pasta: " + dir);
            if (cleared.insert(dir).second) out.push_back(PendingMove{dir, {}, false});
            break;
        }
        const fs::path target = join_utf8(project_folder, m.path);
        FileInfo info;
        if (fs_ops().info(target, &info) != 0) {
            if (!is_missing_error(last_file_error()))
                return make_error(m.path + ": " + system_error_text(last_file_error()));
        } else if (info.kind == FileKind::Folder) {
            if (auto found = first_unlisted(target, m.path, listed))
                return make_error("pasta com arquivos fora da versão instalada: " + *found);
        }
        out.push_back(m);
    }
    return out;
}

}  // namespace

std::expected<void, Error> move_staged_files(const std::vector<PendingMove>& moves, const fs::path& project_folder,
                                             const fs::path& backup_folder, std::vector<MoveRecord>& records) {
    return move_files(moves, project_folder, backup_folder, records, nullptr);
}

std::expected<bool, Error> apply_prepared_update(const fs::path& project_folder, const PublicKey& key) {
    auto opened = WorkFolder::open(project_folder);
    if (!opened) return std::unexpected(opened.error());
    const WorkFolder& work = *opened;
    const Manifest installed = load_installed_manifest(project_folder, key);
    auto ready_json = work.ready_json();
    if (!ready_json) return std::unexpected(ready_json.error());
    if (!exists_no_follow(*ready_json)) return false;

    auto lock = WorkLock::acquire(work, std::chrono::seconds(5));
    if (!lock) {
        // Held by another client: leave everything to it. Any other failure still throws the
        // prepared update away, so a broken one is never tried twice.
        if (lock.error().text != kWorkFolderBusy) clean_update_folder(work);
        return std::unexpected(lock.error());
    }
    if (!recover_from_journal(work, project_folder))
        return make_error("atualização interrompida não pôde ser revertida");

    struct CleanAtEnd {
        const WorkFolder& work;
        bool keep = false;
        ~CleanAtEnd() {
            if (!keep) clean_update_folder(work);
        }
    } clean_at_end{work};

    auto prepared = read_prepared_update(work, key);
    if (!prepared) return make_error("atualização preparada inválida");
    if (prepared->manifest.platform != installed.platform) return make_error("plataforma diferente");
    if (prepared->manifest.version == installed.version) return false;

    auto ready = work.ready();
    if (!ready) return std::unexpected(ready.error());
    std::vector<PendingMove> moves;
    for (const ManifestEntry& e : prepared->manifest.files) {
        auto staged = resolve_entry_path(*ready, e.path);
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
    // The player's files in the way (or not known to be clear): the update stays prepared, so it
    // is neither lost nor fetched again, until a release that fixes it replaces it.
    auto cleared = clear_the_way(moves, project_folder, installed);
    if (!cleared) {
        clean_at_end.keep = true;
        return std::unexpected(cleared.error());
    }
    moves = std::move(*cleared);
    if (probe(project_folder / "manifest.json") != Presence::Missing) {
        auto manifest_new = work.manifest_new();
        if (!manifest_new) return std::unexpected(manifest_new.error());
        auto signature_new = work.signature_new();
        if (!signature_new) return std::unexpected(signature_new.error());
        if (auto ok = write_file_atomically(*manifest_new, prepared->manifest_bytes); !ok)
            return std::unexpected(ok.error());
        if (auto ok = write_file_atomically(*signature_new, prepared->signature); !ok)
            return std::unexpected(ok.error());
        moves.push_back(PendingMove{"manifest.json", *manifest_new, false});
        moves.push_back(PendingMove{"manifest.sig", *signature_new, false});
    }
    auto old = work.old();
    if (!old) return std::unexpected(old.error());
    remove_tree(*old);
    // What stands before the moves: which targets exist, and which folders the moves will make.
    std::vector<bool> existed;
    std::vector<std::string> new_dirs;  // as manifest paths, outermost first
    for (const PendingMove& m : moves) {
        auto target = resolve_entry_path(project_folder, m.path);
        if (!target) return std::unexpected(target.error());
        Presence p = probe(*target);
        if (p == Presence::Unknown) return make_error(m.path + ": " + system_error_text(last_file_error()));
        existed.push_back(p == Presence::Present);
        std::vector<std::string> missing;
        for (std::size_t slash = m.path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = m.path.rfind('/', slash - 1)) {
            const std::string dir = m.path.substr(0, slash);
            Presence dp = probe(join_utf8(project_folder, dir));
            if (dp == Presence::Unknown) return make_error(m.path + ": " + system_error_text(last_file_error()));
            if (dp == Presence::Present) break;
            missing.push_back(dir);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it)
            if (std::find(new_dirs.begin(), new_dirs.end(), *it) == new_dirs.end()) new_dirs.push_back(*it);
    }
    if (auto ok = write_journal(work, moves, existed, new_dirs); !ok) return std::unexpected(ok.error());

    std::vector<MoveRecord> records;
    std::vector<fs::path> created_dirs;
    auto moved = move_files(moves, project_folder, *old, records, &created_dirs);
    if (!moved) {
        if (roll_back(work, records, created_dirs)) drop_journal(work);
        return std::unexpected(moved.error());
    }
    // Without the journal gone the backups must stay: the next start rolls back from them.
    if (drop_journal(work)) {
        if (auto kept = work.old()) remove_tree(*kept);
    }
    return true;
}

std::expected<void, Error> relaunch_client(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(executable);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return spawn_detached(argv);
}

}  // namespace tarnwick::update
