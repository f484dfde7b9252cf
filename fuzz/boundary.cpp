// JSON -> json_to_lua -> an identity script -> lua_to_json: never a crash, and the value
// that comes back is stable (a second trip changes nothing).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_fuzz.hpp"

namespace {

tarnwick::ScriptRuntime& runtime() {
    return tarnwick::fuzz::host("fuzz.identity", "return { id = function(v) return v end }");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    auto value = protocol::parse_json(fuzz::as_text(data, size));
    if (!value || value->is_null()) return 0;
    auto once = runtime().call_module_function("fuzz.identity", "id", std::span(&*value, 1));
    if (!once) return 0;  // e.g. a string key that reads as text but a value the script cannot hold
    if (once->is_null()) return 0;
    auto twice = runtime().call_module_function("fuzz.identity", "id", std::span(&*once, 1));
    if (!twice || !(*twice == *once)) std::abort();
    return 0;
}
