#pragma once

#include "ogl/GL.h"
#include "tests/support/GLFixture.h"

#include <cstdint>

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

// A runtime initialised for the fixture's context, which is current during
// the test, with the manager's clock replaced by the fake clock at 0. The
// runtime is terminated at the end when the test has not done so; then the
// memory and GL object counts must be back where they were.
class ShaderRuntimeFixture : public GLFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace VLKTest
