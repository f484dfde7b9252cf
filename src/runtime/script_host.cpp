// Script host.
#include "runtime/embedded.hpp"
namespace tarnwick {}
