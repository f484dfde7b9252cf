/*
 * Builds the JSON status objects and limits how often download progress is sent, using the
 * reporter's own time stamp.
 */
#include "engine/update/status.hpp"

namespace tarnwick::update {

JsonValue update_status_message(std::string_view state, std::uint64_t done, std::uint64_t total,
                                std::string_view version) {
    JsonObject o;
    o.set("type", JsonValue("update"));
    o.set("state", JsonValue(state));
    o.set("done", JsonValue(static_cast<unsigned long long>(done)));
    o.set("total", JsonValue(static_cast<unsigned long long>(total)));
    o.set("version", JsonValue(version));
    return JsonValue(std::move(o));
}

void report_progress(ProgressReporter& reporter, std::uint64_t done, std::uint64_t total, std::string_view version,
                     bool forced) {
    auto now = std::chrono::steady_clock::now();
    // Skipped reports leave `last_report` alone, so frequent calls cannot hold back the next one.
    // The clock starts when the reporter is constructed, so early unforced calls are skipped too.
    if (!forced && now - reporter.last_report < std::chrono::nanoseconds(150'000'000)) return;
    reporter.last_report = now;
    if (reporter.send) reporter.send(update_status_message("downloading", done, total, version));
}

}  // namespace tarnwick::update
