// The input split at NUL bytes is an argument list: parsing never crashes, and an accepted
// login address always passes the address test.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    if (size == 0) args.clear();
    auto r = tarnwick::parse_command_line(args);
    if (r && r->login_url && !tarnwick::is_valid_login_url(*r->login_url)) std::abort();
    if (!r && r.error().text != tarnwick::kUsageMessage && r.error().text != tarnwick::kAddressMessage) std::abort();
    return 0;
}
