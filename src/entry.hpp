// Program entry: command line, project folder, start-up and the run's exit status.
#pragma once

namespace tarnwick {

int run_main(int argc, char** argv);

}  // namespace tarnwick
