/*
 * Runs update checks on a detached thread and ties it to a handle by two channels and shared
 * flags. Statuses flow out through one channel, and login tokens flow in through the other, each
 * usable one starting another check. Dropping the last reference to the handle's control sets the
 * stop flag and waits for the finished flag, but only for a bounded time.
 */
#include "engine/update/updater.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "engine/error.hpp"
#include "engine/origin.hpp"
#include "engine/platform/process.hpp"
#include "engine/update/check.hpp"
#include "utf8.h"
#include "engine/update/status.hpp"

namespace tarnwick::update {
namespace {

// Set once and never cleared, so it covers every updater this process has dropped.
std::atomic<bool> g_left_running{false};

// The system's own environment in UTF-8 (on Windows its wide block, which the C runtime's
// code-page copy would garble or, for an empty value, not hold at all).
std::optional<std::string> env_value(const char* name) {
    std::optional<std::string> v = process_environment()(name);
    if (!v || !protocol::valid_utf8(*v)) return std::nullopt;
    return v;
}

}  // namespace

// Polls every 5 ms up to `wait`. A thread that is still busy then is left running; it stays valid
// because it holds its own reference to the flags.
UpdaterStop::~UpdaterStop() {
    flags->stop = true;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!flags->finished.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            g_left_running = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool updater_left_running() { return g_left_running.load(); }

void send_update_token(UpdaterHandle& handle, const std::string& token) { (void)handle.tokens.send(token); }

void clear_update_token(UpdaterHandle& handle) { (void)handle.tokens.send(std::nullopt); }

std::optional<std::string> url_origin(std::string_view address) {
    auto origin = parse_origin(address);
    if (!origin) return std::nullopt;
    return origin_text(*origin);
}

std::string choose_update_base(const std::string& login_base) {
    // The second variable is read only when the first gives no value. A value without a parsable
    // origin falls through to the login address, and only that address loses its trailing slashes.
    std::optional<std::string> taken = env_value("TARNWICK_UPDATE_URL");
    if (!taken) taken = env_value("BRISEL_UPDATE_URL");
    if (taken && url_origin(*taken)) return *taken;
    std::string base = login_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

bool usable_token(std::string_view token) {
    if (token.empty()) return false;
    for (char c : token) {
        // Unsigned, so that bytes from 0x80 up are not taken for control bytes where char is
        // signed.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

UpdaterHandle start_updater(const std::filesystem::path& project_folder, const std::string& login_base,
                            std::string_view key_text) {
    auto [status_tx, status_rx] = make_channel<JsonValue>();
    auto [token_tx, token_rx] = make_channel<std::optional<std::string>>();
    UpdaterHandle handle{std::move(status_rx), std::move(token_tx), nullptr};

    auto key = decode_update_key(key_text);
    if (!key) {
        // No thread starts and `control` stays null, so dropping this handle waits for nothing.
        status_tx.send(update_status_message("disabled", 0, 0, ""));
        return handle;
    }
    auto flags = std::make_shared<UpdaterFlags>();
    auto control = std::make_shared<UpdaterStop>(flags);
    CheckContext context;
    context.project_folder = project_folder;
    context.installed = load_installed_manifest(project_folder, *key);
    context.base_address = choose_update_base(login_base);
    context.key = *key;
    // A raw pointer into the flags; the thread's captured `flags` keeps it valid after the handle
    // is gone.
    context.stop = &flags->stop;
    auto login_origin = url_origin(login_base);
    auto base_origin = url_origin(context.base_address);
    // The session token belongs to the login server, so it is used only when the update base has
    // the same origin. Otherwise the first check, without a token, is the only one.
    const bool same_origin = base_origin && login_origin && *base_origin == *login_origin;

    try {
        std::thread([context = std::move(context), status = std::move(status_tx), tokens = std::move(token_rx),
                     same_origin, flags]() mutable {
            // Set inside the thread because it refers to the closure's own `status`, which has
            // reached its final place only now.
            context.send = [&status](JsonValue v) { status.send(std::move(v)); };
            check_and_stage_update(context);
            while (!flags->stop.load()) {
                // The short timeout lets the loop see the stop flag about every 50 ms while idle;
                // a closed channel ends it as well.
                auto token = tokens.recv_for(std::chrono::milliseconds(50));
                if (!token) {
                    if (token.error() == RecvError::Closed) break;
                    continue;
                }
                if (!*token || !same_origin || !usable_token(**token)) continue;
                context.token = **token;
                check_and_stage_update(context);
            }
            flags->finished = true;
        }).detach();
    } catch (const std::exception& e) {
        report_error("atualização", Error{e.what()});
        // The first sender was moved into the closure that failed to start, so the error travels
        // on a new channel.
        auto [tx, rx] = make_channel<JsonValue>();
        tx.send(update_status_message("error", 0, 0, ""));
        handle.status = std::move(rx);
        // No thread will set this, and without it the destructor would wait its full time.
        flags->finished = true;
    }
    handle.control = std::move(control);
    return handle;
}

}  // namespace tarnwick::update
