#include "utf8.h"

#include <simdjson.h>

namespace tarnwick::protocol {

bool valid_utf8(const void* data, std::size_t size) {
    return size == 0 || simdjson::validate_utf8(static_cast<const char*>(data), size);
}

}  // namespace tarnwick::protocol
