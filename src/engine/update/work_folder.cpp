/*
 * Hands out paths in ".update", each after a look at what the file system holds there at that
 * moment. open() goes through the whole table and stops at the first item that fails; later, each
 * item's method passes its table index to item(), which checks the root and then the item. Nothing
 * is created here and an absent item passes, so a returned path may lead to nothing yet. No check
 * is remembered, so a path should be asked for again before each use rather than kept.
 */
#include "engine/update/work_folder.hpp"

#include <string>

#include "engine/update/fs_ops.hpp"

namespace tarnwick::update {
namespace fs = std::filesystem;
namespace {

enum class Kind { Folder, File };
struct Item {
    const char* name;
    Kind kind;
};

constexpr const char* kRoot = ".update";
// Everything the updater keeps in ".update".
constexpr Item kItems[] = {
    {"staging", Kind::Folder},
    {"ready", Kind::Folder},
    {"old", Kind::Folder},
    {"ready.json", Kind::File},
    {"manifest.json.new", Kind::File},
    {"manifest.sig.new", Kind::File},
    {"lock", Kind::File},
    {"applying.json", Kind::File},
    // The temporary names of the files above that are written atomically.
    {"ready.tmp", Kind::File},
    {"manifest.json.tmp", Kind::File},
    {"manifest.sig.tmp", Kind::File},
    {"applying.tmp", Kind::File},
};
// Indexes into kItems, so the order must match the table's first eight rows: a row inserted among
// them would shift the methods behind it. The temporary names have no index; open() checks them,
// but no method returns them.
enum : std::size_t { kStaging, kReady, kOld, kReadyJson, kManifestNew, kSignatureNew, kLock, kJournal };

std::string shown(const Item& item) { return std::string(kRoot) + "/" + item.name; }

// Absent, or of its kind and no link; `name` names it in the error.
std::expected<void, Error> check(const fs::path& path, Kind kind, const std::string& name) {
    FileInfo info;
    // The error is read right after the failed call, before another file operation can replace it.
    // Only a missing path passes; with any other failure the kind stays unknown, so it is refused.
    if (fs_ops().info(path, &info) != 0) {
        if (is_missing_error(last_file_error())) return {};
        return make_error(name + ": " + system_error_text(last_file_error()));
    }
    // On Windows a junction is a link too.
    if (info.kind == FileKind::Link) return make_error("link simbólico em " + name);
    if (kind == Kind::Folder && info.kind != FileKind::Folder) return make_error(name + ": não é uma pasta");
    if (kind == Kind::File && info.kind != FileKind::File) return make_error(name + ": não é um arquivo comum");
    return {};
}

}  // namespace

std::expected<WorkFolder, Error> WorkFolder::open(const fs::path& project_folder) {
    WorkFolder work(project_folder / kRoot);
    if (auto ok = work.root(); !ok) return std::unexpected(ok.error());
    for (const Item& i : kItems) {
        if (auto ok = check(work.root_ / i.name, i.kind, shown(i)); !ok) return std::unexpected(ok.error());
    }
    return work;
}

std::expected<fs::path, Error> WorkFolder::root() const {
    if (auto ok = check(root_, Kind::Folder, kRoot); !ok) return std::unexpected(ok.error());
    return root_;
}

std::expected<fs::path, Error> WorkFolder::item(std::size_t index) const {
    // The root comes first: if ".update" itself were a link, the item's check would look at a
    // place outside the project and could pass there.
    auto root = this->root();
    if (!root) return root;
    const Item& i = kItems[index];
    fs::path path = *root / i.name;
    if (auto ok = check(path, i.kind, shown(i)); !ok) return std::unexpected(ok.error());
    return path;
}

std::expected<fs::path, Error> WorkFolder::staging() const { return item(kStaging); }
std::expected<fs::path, Error> WorkFolder::ready() const { return item(kReady); }
std::expected<fs::path, Error> WorkFolder::old() const { return item(kOld); }
std::expected<fs::path, Error> WorkFolder::ready_json() const { return item(kReadyJson); }
std::expected<fs::path, Error> WorkFolder::manifest_new() const { return item(kManifestNew); }
std::expected<fs::path, Error> WorkFolder::signature_new() const { return item(kSignatureNew); }
std::expected<fs::path, Error> WorkFolder::lock() const { return item(kLock); }
std::expected<fs::path, Error> WorkFolder::journal() const { return item(kJournal); }

}  // namespace tarnwick::update
