/*
 * Builds folder creation, tree removal and crash-tolerant file replacement from single calls on
 * the shared operation table. A failing call leaves its cause in the last file error, and io_error
 * turns that into text, so it must run before another file call can overwrite the cause. Writing
 * goes through a temporary sibling that is renamed over the target once its bytes are synced.
 */
#include "engine/update/fs_ops.hpp"

namespace tarnwick::update {

namespace fs = std::filesystem;

FsOps& fs_ops() { return file_ops(); }
void reset_fs_ops() { reset_file_ops(); }

Error io_error(const fs::path& path) { return Error{path_to_utf8(path) + ": " + system_error_text(last_file_error())}; }

bool exists_no_follow(const fs::path& path) {
    FileInfo info;
    return fs_ops().info(path, &info) == 0;
}

Presence probe(const fs::path& path) {
    FileInfo info;
    if (fs_ops().info(path, &info) == 0) return Presence::Present;
    return is_missing_error(last_file_error()) ? Presence::Missing : Presence::Unknown;
}

std::expected<void, Error> make_dirs(const fs::path& path, std::vector<fs::path>* created) {
    if (path.empty()) return {};
    FileInfo info;
    if (fs_ops().info(path, &info) == 0) {
        if (info.kind == FileKind::Folder) return {};
        // The lookup succeeded, so the error that io_error reads has to be set by hand.
        set_last_file_error(not_a_folder_error());
        return std::unexpected(io_error(path));
    }
    // A root is its own parent, which ends the recursion. With only "/a" present, "/a/b/c" makes
    // "/a/b" and then "/a/b/c".
    if (path.has_parent_path() && path.parent_path() != path) {
        if (auto ok = make_dirs(path.parent_path(), created); !ok) return ok;
    }
    if (fs_ops().make_folder(path) != 0) {
        // An exists error means the item appeared after the lookup; it stays out of `created`,
        // which lists only what this call made.
        if (!is_exists_error(last_file_error())) return std::unexpected(io_error(path));
        return {};
    }
    if (created) created->push_back(path);
    return {};
}

void remove_tree(const fs::path& path) {
    FileInfo info;
    if (fs_ops().info(path, &info) != 0) return;
    fs_ops().clear_read_only(path);
    if (info.kind != FileKind::Folder) {
        fs_ops().remove_file(path);
        return;
    }
    // Children go first because a folder must be empty to be removed; an unreadable folder counts
    // as having none.
    for (const auto& child : folder_items(path).value_or(std::vector<fs::path>{})) remove_tree(child);
    fs_ops().remove_folder(path);
}

int replace_item(const fs::path& from, const fs::path& to) {
    fs_ops().clear_read_only(to);  // nothing there is no error here: the rename tells
    return fs_ops().rename(from, to);
}

void sync_parent(const fs::path& path) { fs_ops().sync_folder(path.parent_path()); }

fs::path temporary_path_for(const fs::path& target) {
    fs::path tmp = target;
    // "manifest.json" and "manifest.sig" both give "manifest.tmp", so such siblings must not be
    // written at the same time.
    if (target.has_extension()) tmp.replace_extension("tmp");
    else tmp += ".tmp";
    return tmp;
}

OwnedFile create_new_file(const fs::path& path) {
    fs_ops().remove_file(path);
    return OwnedFile(fs_ops(), path, OpenMode::CreateNew);
}

std::expected<void, Error> write_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path tmp = temporary_path_for(target);
    OwnedFile file = create_new_file(tmp);
    if (!file) return std::unexpected(io_error(tmp));
    if (!write_all(fs_ops(), file.get(), bytes) || fs_ops().sync(file.get()) != 0) return std::unexpected(io_error(tmp));
    // Closed before the rename, since a close can still report a failed write and Windows may
    // refuse to rename an open file.
    if (file.close() != 0) return std::unexpected(io_error(tmp));
    if (replace_item(tmp, target) != 0) return std::unexpected(io_error(target));
    sync_parent(target);
    return {};
}

}  // namespace tarnwick::update
