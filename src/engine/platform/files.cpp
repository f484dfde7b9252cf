// What the platform layer does the same way on every system, over the system's calls.
#include "engine/platform/files.hpp"

#include <algorithm>
#include <new>

#include "engine/platform/file_calls.hpp"
#include "utf8.h"

namespace tarnwick {

// The file held so far is closed through its own table before ops_ is replaced. Emptying other
// leaves one owner, so the handle is closed once; the self check keeps an assignment to itself
// from closing the file.
OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
        discard();
        ops_ = other.ops_;
        handle_ = other.handle_;
        other.handle_ = kNoFile;
    }
    return *this;
}

// The handle is forgotten before the close, so after a failed close the destructor does not try
// again on a number that may already belong to another file.
int OwnedFile::close() {
    const FileHandle file = handle_;
    handle_ = kNoFile;
    return file == kNoFile ? 0 : ops_->close(file);
}

void OwnedFile::discard() {
    if (handle_ == kNoFile) return;
    const int saved = last_file_error();
    close();
    set_last_file_error(saved);
}

const FileOps& system_file_ops() {
    static const FileOps ops{
        .open = file_calls::open,
        .write = file_calls::write,
        .sync = file_calls::sync,
        .close = file_calls::close,
        .set_executable = file_calls::set_executable,
        .rename = file_calls::rename,
        .remove_file = file_calls::remove_file,
        .remove_folder = file_calls::remove_folder,
        .make_folder = file_calls::make_folder,
        .clear_read_only = file_calls::clear_read_only,
        .info = file_calls::info,
        .try_lock = file_calls::try_lock,
        .sync_folder = file_calls::sync_folder,
        .final_path = file_calls::final_path,
    };
    return ops;
}

FileOps& file_ops() {
    // A copy, so entries swapped here leave system_file_ops as it is.
    static FileOps ops = system_file_ops();
    return ops;
}

// Assigns into the same object: references and OwnedFiles that point at the table see the restored
// entries.
void reset_file_ops() { file_ops() = system_file_ops(); }

bool write_all(const FileOps& ops, FileHandle file, std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = ops.write(file, bytes.data(), bytes.size());
        if (n < 0) return false;
        // A write may take only part: of 10 bytes, 4 may go first and the other 6 on the next
        // turn. After a failure the part already written stays in the file.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::filesystem::path system_absolute_folder(const std::filesystem::path& folder) {
    const std::filesystem::path absolute = file_calls::absolute_folder(folder);
    const FileOps& ops = file_ops();
    FileInfo info;
    // Only a link at the last name is resolved. An item that is missing or cannot be read leaves
    // the absolute path as the answer.
    if (ops.info(absolute, &info) != 0 || info.kind != FileKind::Link) return absolute;
    std::filesystem::path target;
    return ops.final_path(absolute, &target) == 0 ? target : absolute;
}

std::filesystem::path join_utf8(const std::filesystem::path& folder, std::string_view relative) {
    std::filesystem::path out = folder;
    for (std::size_t start = 0; start <= relative.size();) {
        // The end of the text counts as a last slash. For "a//b" the segments are "a", an empty
        // one that is skipped, and "b"; a leading slash is skipped the same way, so it does not
        // replace folder. An empty relative adds just a trailing separator.
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        // An empty last segment keeps the trailing separator: "a/" names a folder.
        if (slash > start || slash == relative.size()) out /= path_from_utf8(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::expected<std::string, Error> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                    const std::string* shown, const FileOps& ops) {
    const std::string name = protocol::printable(shown ? *shown : path_to_utf8(path));
    auto failed = [&name] { return make_error(name + ": " + system_error_text(last_file_error())); };
    auto refused = [&name](const char* why) {
        // Zero tells a caller that the refusal was decided here and not by the system.
        set_last_file_error(0);
        return make_error(name + why);
    };
    // Only the open and the close go through ops. handle_info and read_file take the handle
    // straight to the system, so a swapped open still has to return a real one.
    const OwnedFile f(ops, path, OpenMode::ReadThroughLinks);  // a project's data file may be a link
    if (!f) return failed();
    FileInfo info;
    if (handle_info(f.get(), &info) != 0) return failed();
    if (info.kind == FileKind::Folder) {
        // The open succeeds on a folder, so the error the system would give for reading one is set
        // by hand.
        set_last_file_error(a_folder_error());
        return failed();
    }
    if (info.kind != FileKind::File) return refused(": não é um arquivo comum");
    if (info.size > max_bytes) return refused(": arquivo grande demais");
    std::string out;
    try {
        out.resize(static_cast<std::size_t>(info.size));
    } catch (const std::bad_alloc&) {
        return refused(": memória insuficiente");
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const long n = read_file(f.get(), out.data() + done, out.size() - done);
        if (n < 0) return failed();
        if (n == 0) break;  // the file shrank while read
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the zeros that resize put where no byte was read.
    out.resize(done);
    // A file that grew after its size was read is read only up to that size, within the bound.
    return out;
}

}  // namespace tarnwick
