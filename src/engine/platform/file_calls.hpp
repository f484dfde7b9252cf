// The system's own file operations, one set per system (posix.cpp, windows.cpp), which
// files.cpp puts in the one FileOps table. Only the platform layer includes this.
#pragma once

#include <cstddef>
#include <filesystem>

#include "engine/platform/files.hpp"

namespace tarnwick::file_calls {

FileHandle open(const std::filesystem::path& path, OpenMode mode);
long write(FileHandle file, const void* data, std::size_t size);
int sync(FileHandle file);
int close(FileHandle file);
int set_executable(FileHandle file, bool executable);
int rename(const std::filesystem::path& from, const std::filesystem::path& to);
int remove_file(const std::filesystem::path& path);
int remove_folder(const std::filesystem::path& path);
int make_folder(const std::filesystem::path& path);
int clear_read_only(const std::filesystem::path& path);
int info(const std::filesystem::path& path, FileInfo* out);
int try_lock(FileHandle file);
int sync_folder(const std::filesystem::path& folder);
int final_path(const std::filesystem::path& path, std::filesystem::path* out);

// The folder made absolute the way the system reads it, with no separator after its last
// name (so that it names the item itself); unchanged when the system cannot tell.
std::filesystem::path absolute_folder(const std::filesystem::path& folder);

}  // namespace tarnwick::file_calls
