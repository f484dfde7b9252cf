// The updater thread: one check at start, one more per login token, statuses to the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/channel.hpp"
#include "engine/update/manifest.hpp"
#include "json.hpp"

namespace tarnwick::update {

// Shared by the loop's handle and the thread. Dropping the handle's last reference asks the
// thread to stop and waits a bounded time for it to finish.
struct UpdaterFlags {
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
};

class UpdaterStop {
public:
    explicit UpdaterStop(std::shared_ptr<UpdaterFlags> flags) : flags(std::move(flags)) {}
    ~UpdaterStop();
    std::shared_ptr<UpdaterFlags> flags;
    std::chrono::milliseconds wait{2000};
};

struct UpdaterHandle {
    Receiver<JsonValue> status;
    Sender<std::optional<std::string>> tokens;  // nullopt clears the token
    std::shared_ptr<UpdaterStop> control;
};

// The update base address for a login base address and the two environment variables.
std::string choose_update_base(const std::string& login_base);

std::optional<std::string> url_origin(std::string_view address);

// A token the Authorization header can carry: not empty, no control bytes.
bool usable_token(std::string_view token);

// Starts the updater with the built-in key text; never fails.
UpdaterHandle start_updater(const std::filesystem::path& project_folder, const std::string& login_base,
                            std::string_view key_text);

// A login's session token for the next check; a send to a thread that is gone is ignored.
void send_update_token(UpdaterHandle& handle, const std::string& token);
// The session ended: later checks (if any) run without a token. Starts no check.
void clear_update_token(UpdaterHandle& handle);

// True when a dropped updater handle's thread was still running after its bounded wait.
bool updater_left_running();

}  // namespace tarnwick::update
