// Update status objects and the throttled progress reporter.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace tarnwick::update {

// Receives every status the updater sends; a send to a loop that is gone is ignored there.
using StatusSink = std::function<void(JsonValue)>;

JsonValue update_status_message(std::string_view state, std::uint64_t done, std::uint64_t total,
                                std::string_view version);

struct ProgressReporter {
    StatusSink send;
    std::chrono::steady_clock::time_point last_report = std::chrono::steady_clock::now();
};

// "downloading", at most one per 150 ms unless forced.
void report_progress(ProgressReporter& reporter, std::uint64_t done, std::uint64_t total, std::string_view version,
                     bool forced);

}  // namespace tarnwick::update
