// The updater's file operations behind one table, so tests can fail or interrupt any call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace tarnwick::update {

struct FsOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*rmdir)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*lstat)(const char* path, struct stat* st);
    int (*flock)(int fd, int operation);
};

// The table in use; POSIX calls unless a test swapped entries.
FsOps& fs_ops();
void reset_fs_ops();

// "<path>: <strerror(errno)>"
Error io_error(const std::filesystem::path& path);

// Creates a folder and its missing parents; appends each folder it made to `created` (outermost
// first) when given.
std::expected<void, Error> make_dirs(const std::filesystem::path& path,
                                     std::vector<std::filesystem::path>* created = nullptr);
bool exists_no_follow(const std::filesystem::path& path);
enum class Presence { Missing, Present, Unknown };
// Present when the link metadata can be read, Missing only for ENOENT/ENOTDIR.
Presence probe(const std::filesystem::path& path);
// Removes a file, link or whole folder without following links; errors ignored.
void remove_tree(const std::filesystem::path& path);
// Writes every byte; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);
// Fsyncs the folder that holds `path`; errors ignored (some file systems refuse it).
void sync_parent(const std::filesystem::path& path);
// Target with its extension replaced by "tmp" (".tmp" appended when it has none).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);
// A fresh regular file at a temporary name: whatever stands there (a leftover, a FIFO, a link)
// is unlinked first, and the file is created exclusively without following links, so the
// open never blocks or writes elsewhere. A folder there is the error (EEXIST).
int create_new_file(const std::filesystem::path& path, mode_t mode);
// tmp, fsync, close, rename, folder fsync; the first I/O error is returned.
std::expected<void, Error> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tarnwick::update
