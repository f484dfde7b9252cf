// One update check: fetch and verify the published release, stage what differs, mark it ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "engine/platform/files.hpp"
#include "engine/update/manifest.hpp"
#include "engine/update/status.hpp"
#include "engine/update/work_folder.hpp"

namespace tarnwick::update {

inline constexpr std::size_t kMaxSmallDocument = 4'194'304;
inline constexpr const char* kWorkFolderBusy = "pasta de atualização em uso";

struct PreparedUpdate {
    Manifest manifest;
    std::string manifest_bytes;
    std::string signature;
};

// Exclusive hold of ".update/lock" (created with the folder when missing).
class WorkLock {
public:
    // Waits up to `wait` for the lock; an error "pasta de atualização em uso" when it stays held.
    static std::expected<WorkLock, Error> acquire(const WorkFolder& folder, std::chrono::milliseconds wait);

private:
    explicit WorkLock(OwnedFile file) : file_(std::move(file)) {}
    OwnedFile file_;
};

struct CheckContext {
    std::filesystem::path project_folder;
    std::string base_address;
    Manifest installed;
    PublicKey key{};
    std::string token;
    StatusSink send;
    // Set when the handle is dropped: the check ends silently at the next poll.
    const std::atomic<bool>* stop = nullptr;
};

void check_and_stage_update(const CheckContext& context);

std::optional<PreparedUpdate> read_prepared_update(const WorkFolder& work, const PublicKey& key);
// Errors are ignored; an item that no longer passes the check is left alone.
void discard_prepared_update(const WorkFolder& work);
void clean_update_folder(const WorkFolder& work);

}  // namespace tarnwick::update
