// Applying a prepared update with a backup of everything replaced, and the relaunch.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "engine/update/manifest.hpp"

namespace tarnwick::update {

struct PendingMove {
    std::string path;
    std::filesystem::path staged;
    bool exec = false;
};

struct MoveRecord {
    std::filesystem::path target;
    std::optional<std::filesystem::path> backup;
    bool placed = false;
};

// true when the update's files were put in place (even if none had to move); false when there
// was nothing to apply.
std::expected<bool, Error> apply_prepared_update(const std::filesystem::path& project_folder, const PublicKey& key);

std::expected<void, Error> move_staged_files(const std::vector<PendingMove>& moves,
                                             const std::filesystem::path& project_folder,
                                             const std::filesystem::path& backup_folder,
                                             std::vector<MoveRecord>& records);

// Finishes an apply that a killed process left half done (from its journal), then removes the
// backup folder; other errors are ignored. A refused work folder is the error, and nothing
// is removed.
std::expected<void, Error> remove_old_backup(const std::filesystem::path& project_folder);

// Starts `executable` with `arguments` (this process's arguments after its program name, as
// bytes), inheriting environment, folder and standard streams only.
std::expected<void, Error> relaunch_client(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace tarnwick::update
