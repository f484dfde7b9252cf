// The platform layer's services, for the files not yet moved to their own headers.
#pragma once

#include "engine/platform/files.hpp"
#include "engine/platform/process.hpp"
