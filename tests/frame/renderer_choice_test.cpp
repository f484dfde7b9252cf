// Which OpenGL renderers rasterise on the CPU, so that the client draws with SDL's software
// renderer instead.
#include <gtest/gtest.h>

#include "engine/engine.hpp"

namespace tarnwick {
namespace {

TEST(RendererChoice, OpenGlOnTheCpuIsRecognisedByItsRendererString) {
    struct Case {
        const char* renderer;
        bool on_cpu;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"GDI Generic", true},
        {"LLVMPIPE (LLVM 19.1.7, 128 bits)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Intel(R) UHD Graphics 620)", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gl_rasterizes_on_cpu(c.renderer), c.on_cpu) << c.renderer;
}

}  // namespace
}  // namespace tarnwick
