#include "engine/update/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarnwick::update {
namespace {

namespace fs = std::filesystem;

int posix_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

FsOps posix_ops() {
    return FsOps{posix_open, ::write, ::fsync, ::close, ::fchmod, ::rename,
                 ::unlink,   ::rmdir, ::mkdir, ::lstat, ::flock};
}

FsOps g_ops = posix_ops();

}  // namespace

FsOps& fs_ops() { return g_ops; }
void reset_fs_ops() { g_ops = posix_ops(); }

Error io_error(const fs::path& path) { return Error{path.string() + ": " + std::strerror(errno)}; }

bool exists_no_follow(const fs::path& path) {
    struct stat st{};
    return fs_ops().lstat(path.c_str(), &st) == 0;
}

Presence probe(const fs::path& path) {
    struct stat st{};
    if (fs_ops().lstat(path.c_str(), &st) == 0) return Presence::Present;
    return errno == ENOENT || errno == ENOTDIR ? Presence::Missing : Presence::Unknown;
}

std::expected<void, Error> make_dirs(const fs::path& path, std::vector<fs::path>* created) {
    if (path.empty()) return {};
    struct stat st{};
    if (fs_ops().lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        errno = ENOTDIR;
        return std::unexpected(io_error(path));
    }
    if (path.has_parent_path() && path.parent_path() != path) {
        if (auto ok = make_dirs(path.parent_path(), created); !ok) return ok;
    }
    if (fs_ops().mkdir(path.c_str(), 0755) != 0) {
        if (errno != EEXIST) return std::unexpected(io_error(path));
        return {};
    }
    if (created) created->push_back(path);
    return {};
}

void remove_tree(const fs::path& path) {
    struct stat st{};
    if (fs_ops().lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        fs_ops().unlink(path.c_str());
        return;
    }
    std::vector<fs::path> children;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name != "." && name != "..") children.push_back(path / std::string(name));
        }
        ::closedir(dir);
    }
    for (const auto& child : children) remove_tree(child);
    fs_ops().rmdir(path.c_str());
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = fs_ops().write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_parent(const fs::path& path) {
    int fd = fs_ops().open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    fs_ops().fsync(fd);
    fs_ops().close(fd);
}

fs::path temporary_path_for(const fs::path& target) {
    fs::path tmp = target;
    if (target.has_extension()) tmp.replace_extension("tmp");
    else tmp += ".tmp";
    return tmp;
}

int create_new_file(const fs::path& path, mode_t mode) {
    fs_ops().unlink(path.c_str());
    return fs_ops().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::expected<void, Error> write_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path tmp = temporary_path_for(target);
    int fd = create_new_file(tmp, 0644);
    if (fd < 0) return std::unexpected(io_error(tmp));
    if (!write_all(fd, bytes) || fs_ops().fsync(fd) != 0) {
        Error e = io_error(tmp);
        fs_ops().close(fd);
        return std::unexpected(e);
    }
    if (fs_ops().close(fd) != 0) return std::unexpected(io_error(tmp));
    if (fs_ops().rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(io_error(target));
    sync_parent(target);
    return {};
}

}  // namespace tarnwick::update
