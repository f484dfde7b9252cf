// Light buffer options and lights as a peer could send them: the bytes give the buffer size
// (from a small range), the ambient light and up to 64 lights, each number read as a raw
// double (NaN, infinities, huge, negative and fractional values all come through). The
// buffer must be filled without a script error with exactly width x height x 4 integer
// bytes in 0..255, every alpha 255, also when a larger buffer table is reused.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kDriver = R"lua(
local lighting = require("core.lighting")
local bytes = ...
local pos = 1

local function byte()
  if pos > #bytes then return 0 end
  local b = bytes:byte(pos)
  pos = pos + 1
  return b
end

local function double()
  if pos + 7 > #bytes then
    pos = #bytes + 1
    return 0.0
  end
  local v
  v, pos = string.unpack("<d", bytes, pos)
  return v
end

local width = 1 + byte() % 64
local height = 1 + byte() % 48
local ppx = 1 + byte() % 8
local reuse = byte() % 2 == 1
local ambient = { intensity = double(), color = double() }
local lights = {}
while pos <= #bytes and #lights < 64 do
  lights[#lights + 1] = { sx = double(), sy = double(), intensity = double(), color = double() }
end

local pixels = {}
if reuse then
  for i = 1, 64 * 48 * 4 + 17 do pixels[i] = -1.5 end
end
local out = lighting.renderLightmap(pixels, { width = width, height = height, ppx = ppx, ambient = ambient, lights = lights })
if out ~= pixels then error("another table came back") end
local n = width * height * 4
if #out ~= n or out[n + 1] ~= nil then error("buffer length " .. #out .. ", want " .. n) end
for i = 1, n do
  local v = out[i]
  if math.type(v) ~= "integer" or v < 0 or v > 255 then error("byte " .. i .. " is " .. tostring(v)) end
  if i % 4 == 0 and v ~= 255 then error("alpha " .. i .. " is " .. v) end
end
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4 + 16 + 64 * 32) return 0;
    auto error = fuzz::run_chunk(kDriver, "=lightmap_inputs", fuzz::as_text(data, size));
    if (!error) fuzz::fail("lightmap_inputs", error.error().text);
    if (!error->empty()) fuzz::fail("lightmap_inputs", *error);
    return 0;
}
