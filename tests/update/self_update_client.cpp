// The client's own entry, with the test update key, around an engine that only runs the real
// updater: it checks the server TARNWICK_UPDATE_URL names and asks for a restart once an
// update is ready, as the application script does. Every start is recorded in "runs" beside
// the project folder: one file per process, named after the size of the executable that
// runs (the releases' two differ in size), holding its arguments, "relaunch" when it starts the next, and "end" once it ends. With TARNWICK_KILL_AT=n the process
// is killed at its n-th file operation of the updater; the process it relaunches is not.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
#include "engine/update/apply.hpp"
#include "engine/update/manifest.hpp"
#include "engine/update/updater.hpp"
#include "entry.hpp"
#include "support/fault_fs.hpp"
#include "support/test_env.hpp"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

std::expected<bool, Error> restart_once_ready(const fs::path& project) {
    auto url = process_environment()("TARNWICK_UPDATE_URL");
    if (!url) return false;
    update::UpdaterHandle h = update::start_updater(project, *url, update::built_in_update_key());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto v = h.status.recv_for(std::chrono::milliseconds(50));
        if (!v) {
            if (v.error() == RecvError::Closed) break;
            continue;
        }
        const std::string state = *v->find("state")->get_string();
        if (state == "ready") return true;
        if (state == "current" || state == "error" || state == "disabled") break;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = program_arguments(argc, argv);
    const auto self = executable_path();
    if (!self) return 2;
    const fs::path record = self->parent_path().parent_path() / "runs" /
                            (std::to_string(fs::file_size(*self)) + "." + std::to_string(std::random_device{}()));
    fs::create_directories(record.parent_path());
    {
        std::ofstream out(record, std::ios::binary);
        for (const std::string& a : args) out << a << '\n';
    }
    // The kill is for this process only, not for the one it relaunches.
    if (auto at = process_environment()("TARNWICK_KILL_AT")) {
        testing::unset_env("TARNWICK_KILL_AT");
        testing::install_faults(testing::FaultMode::Kill, std::stol(*at));
    }

    EntryHooks hooks = default_entry_hooks();
    hooks.write_stderr = [](std::string_view line) { write_standard_error(line); };  // as run_main
    hooks.run_engine = [](const fs::path& project, bool, const std::optional<std::string>&) {
        return restart_once_ready(project);
    };
    hooks.relaunch_client = [&record](const fs::path& exe, const std::vector<std::string>& arguments) {
        std::ofstream(record, std::ios::binary | std::ios::app) << "relaunch\n";
        return update::relaunch_client(path_to_utf8(exe), arguments);
    };
    const int status = run_main_status(args, hooks);
    testing::remove_faults();
    std::ofstream(record, std::ios::binary | std::ios::app) << "end\n";
    exit_process(status);
}
