// The updater's file operations behind one table, so tests can fail or interrupt any call.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/platform/files.hpp"

namespace tarnwick::update {

using FsOps = FileOps;

// The table in use (the platform's file_ops); the system's calls unless a test swapped entries.
FsOps& fs_ops();
void reset_fs_ops();

// "<path>: <the system's text of the last file error>"
Error io_error(const std::filesystem::path& path);

// Creates a folder and its missing parents; appends each folder it made to `created` (outermost
// first) when given.
std::expected<void, Error> make_dirs(const std::filesystem::path& path,
                                     std::vector<std::filesystem::path>* created = nullptr);
bool exists_no_follow(const std::filesystem::path& path);
enum class Presence { Missing, Present, Unknown };
// Present when the item's own metadata can be read, Missing only when nothing is there.
Presence probe(const std::filesystem::path& path);
// Removes a file, link or whole folder without following links, read-only items included;
// errors ignored.
void remove_tree(const std::filesystem::path& path);
// Renames `from` over `to`, which Windows refuses while `to` is read-only: its attribute goes
// first. 0, or -1 with the rename's error.
int replace_item(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the entries of the folder that holds `path` durable; errors ignored (some file
// systems refuse it).
void sync_parent(const std::filesystem::path& path);
// Target with its extension replaced by "tmp" (".tmp" appended when it has none).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);
// A fresh regular file at a temporary name: whatever stands there (a leftover, a FIFO, a link)
// is removed first, and the file is created exclusively without following links, so the open
// never blocks or writes elsewhere. A folder there is the error.
OwnedFile create_new_file(const std::filesystem::path& path);
// tmp, sync, close, rename, folder sync; the first I/O error is returned.
std::expected<void, Error> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tarnwick::update
