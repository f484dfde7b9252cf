// Files and folders: UTF-8 paths, guarded whole-file reads, and the primitive operations the
// updater's table of file operations is made of. Paths are UTF-8 inside the program; only the
// implementations turn them into what the system takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace tarnwick {

// UTF-8 text to a path and back, whatever the system's code page is.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
// A "/"-separated relative UTF-8 path joined onto folder one segment at a time, each through
// path_from_utf8, so the whole path is in the system's own form ("a//b" as "a/b").
std::filesystem::path join_utf8(const std::filesystem::path& folder, std::string_view relative);
// A folder from outside made absolute once, the way the system itself reads it: on Windows its
// full path name (slashes turned, "C:x" taken on that drive, trailing dots and spaces dropped),
// a "\\?\" path as written; on POSIX joined onto the working folder. A folder that is itself a
// link (on Windows a junction too) is followed to the folder it leads to, so that the paths
// joined onto it never meet a link where a folder must be; links inside it stay links. Goes
// through file_ops(). Unchanged when the system cannot tell.
std::filesystem::path system_absolute_folder(const std::filesystem::path& folder);

// An error number of the system: errno on POSIX, the system's error code on Windows. The calls
// below that fail leave theirs for last_file_error on the calling thread.
int last_file_error();
void set_last_file_error(int code);
std::string system_error_text(int code);
// Nothing is there: no such item, or a part of the path is no folder.
bool is_missing_error(int code);
// Something already stands at the path.
bool is_exists_error(int code);
// Another holder has it: a lock that is held, or a file another program holds open (a sharing
// mode on Windows, a lease on POSIX), often only for a moment.
bool is_busy_error(int code);
// What an item that is not a folder gives where a folder is needed, and the reverse.
int not_a_folder_error();
int a_folder_error();

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class FileKind { File, Folder, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since the system's epoch; only compared with each other
};

enum class OpenMode {
    Read,              // an existing item, read only; a FIFO does not block the open
    ReadThroughLinks,  // as Read, following links; a folder opens too
    Replace,           // a file for writing, created or emptied
    CreateNew,         // a new file for writing; fails when anything stands at the path
    CreateNewPrivate,  // as CreateNew, readable by its owner only
    Lock,              // for an exclusive lock, created when missing
};

// The operations the updater goes through, so its tests can fail or interrupt each one. Every
// call takes UTF-8 paths as paths, links are never followed at the last component (but by
// ReadThroughLinks), and a
// failure gives -1 (kNoFile for open) with its error in last_file_error.
struct FileOps {
    FileHandle (*open)(const std::filesystem::path& path, OpenMode mode);
    long (*write)(FileHandle file, const void* data, std::size_t size);  // bytes written
    int (*sync)(FileHandle file);
    int (*close)(FileHandle file);
    int (*set_executable)(FileHandle file, bool executable);
    // Renames over an existing target at once: the target has its old or its new content.
    int (*rename)(const std::filesystem::path& from, const std::filesystem::path& to);
    int (*remove_file)(const std::filesystem::path& path);
    int (*remove_folder)(const std::filesystem::path& path);
    int (*make_folder)(const std::filesystem::path& path);
    // Lets the item itself be removed or renamed over: Windows refuses both while it has the
    // read-only attribute, which this clears (a link keeps its own). Nothing to do on POSIX.
    int (*clear_read_only)(const std::filesystem::path& path);
    // The item itself: a link, or on Windows a name-surrogate reparse point (a junction), is a Link.
    int (*info)(const std::filesystem::path& path, FileInfo* out);
    int (*try_lock)(FileHandle file);  // exclusive, without waiting
    // Makes the folder's entries durable (a rename or removal in it).
    int (*sync_folder)(const std::filesystem::path& folder);
    // The absolute path of what `path` names with every link and junction on the way followed,
    // the last one too (on Windows in the plain form when the system reads that the same).
    int (*final_path)(const std::filesystem::path& path, std::filesystem::path* out);
};

// The system's own operations.
const FileOps& system_file_ops();
// The table the updater and the settings store go through: the system's operations unless a
// test swapped entries.
FileOps& file_ops();
void reset_file_ops();

// An open file, closed through the table that opened it when its owner lets it go. Closing on
// the way out keeps the last file error, so the failure that ended a scope stays readable.
class OwnedFile {
public:
    OwnedFile() = default;
    // Opens through `ops`; empty, with the error in last_file_error, when the open fails.
    OwnedFile(const FileOps& ops, const std::filesystem::path& path, OpenMode mode)
        : ops_(&ops), handle_(ops.open(path, mode)) {}
    OwnedFile(OwnedFile&& other) noexcept : ops_(other.ops_), handle_(other.handle_) { other.handle_ = kNoFile; }
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    ~OwnedFile() { discard(); }

    explicit operator bool() const { return handle_ != kNoFile; }
    FileHandle get() const { return handle_; }
    // Closes now: 0, or -1 with the close's error. Empty afterwards either way.
    int close();

private:
    void discard();

    const FileOps* ops_ = nullptr;
    FileHandle handle_ = kNoFile;
};

long read_file(FileHandle file, void* data, std::size_t size);  // 0 at the end
// Writes every byte through `ops`; false with the error in last_file_error.
bool write_all(const FileOps& ops, FileHandle file, std::string_view bytes);
int handle_info(FileHandle file, FileInfo* out);
// The paths of the items in a folder ("." and ".." left out); nullopt when it cannot be read.
std::optional<std::vector<std::filesystem::path>> folder_items(const std::filesystem::path& folder);
// Starts writing back a written range while more is still to come; a hint, errors ignored.
void start_write_back(FileHandle file, std::uint64_t offset, std::uint64_t length);

// Reads a whole regular file: a FIFO cannot hang the open, and an item that is not a regular
// file, or one larger than max_bytes, is refused with the player's text before anything is
// allocated. Other failures give "<path>: " + the system's text, which leaves its error in
// last_file_error (0 after the refusals of its own). `shown` is the name used in messages
// (default: the path).
std::expected<std::string, Error> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                    const std::string* shown = nullptr,
                                                    const FileOps& ops = system_file_ops());

}  // namespace tarnwick
