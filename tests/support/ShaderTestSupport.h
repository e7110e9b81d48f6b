#pragma once

#include "core/Memory.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <cstdint>
#include <memory>

namespace VLK {
namespace OGL {
class Program;
}
} // namespace VLK

namespace VLKTest {

// GLSL pieces whose order matters: the version line must come first, and the
// fragment main calls a function of the source before it. The second fragment
// piece needs version 1.20 (an int initialises a float).
extern const char* const kVersion120;
extern const char* const kVertexMainBlue;
extern const char* const kFragmentColorRed;
extern const char* const kFragmentMainColor;

// A fake seconds clock for the shader manager, set by the tests.
void setFakeSeconds(double seconds);
double fakeSeconds();

// Draws a square over a 4 x 4 frame buffer with the program and returns the
// centre pixel as 0xAABBGGRR (RGBA8 bytes read back in order).
std::uint32_t drawnPixel(const VLK::OGL::Program* program);

constexpr std::uint32_t kBlue = 0xFFFF0000u;
constexpr std::uint32_t kRed = 0xFF0000FFu;

// A runtime initialised for one offscreen context that is current during the
// test, with the manager's clock replaced by the fake clock at 0. Checks at
// the end that memory and the wrapper's GL object counts are back where they
// were (the runtime is terminated first when the test has not done so).
class ShaderRuntimeFixture : public MemoryAccountingFixture {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    using ContextPtr = std::unique_ptr<VLK::OGL::ContextOffscreen, VLK::VLKDeleter<VLK::OGL::ContextOffscreen>>;
    static ContextPtr newContext(const VLK::OGL::Context* share);

    ContextPtr pContext_;

private:
    VLK::OGL::ObjectCounts oCountsBefore_;
};

} // namespace VLKTest
