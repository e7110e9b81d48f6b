#pragma once

#include "core/Memory.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/MemoryAccountingFixture.h"

namespace VLKTest {

// A test's own heap objects are held like the library's: through the tagged allocation.
using VLK::makeTagged;
using VLK::TaggedPtr;

using ContextPtr = TaggedPtr<VLK::OGL::ContextOffscreen>;

// Brings the core layer and the GL wrapper up once per test program, on first
// use (every GLFixture calls it). Both layers stay up until the process ends.
void ensureGL();

// The debug-message handler ensureGL installs: every GL error fails the running test.
void failOnGLError(const char* message);

// Makes a headless context sharing with `share` (null: with nothing). It is
// not made current.
ContextPtr makeContext(const VLK::OGL::Context* share = nullptr);

// Base fixture of every GL test. SetUp makes a standalone context (context())
// and leaves it current. TearDown fails the test on any GL error (the debug
// output in builds with debug checks, glGetError everywhere), destroys the
// context, clears extension overrides, leaves no context current, and expects
// the wrapper's object counts and the tagged memory back where they were before
// SetUp. Contexts a test makes itself must be gone by then.
class GLFixture : public MemoryAccountingFixture {
protected:
    GLFixture();
    void SetUp() override;
    void TearDown() override;

    const VLK::OGL::ContextOffscreen& context() const { return *upContext_; }

private:
    VLK::OGL::ObjectCounts oCountsBefore_;
    ContextPtr upContext_;
};

} // namespace VLKTest
