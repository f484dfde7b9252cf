#include "entry.hpp"

namespace tarnwick {

int run_main(int, char**) { return 0; }

}  // namespace tarnwick
