// The engine's error type (shared with the runtime).
#pragma once

#include "runtime/error.hpp"
