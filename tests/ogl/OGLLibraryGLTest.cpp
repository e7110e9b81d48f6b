/*
 * Checks that a GL error reaches the installed debug message handler, that a repeated
 * Library::initialize() changes nothing, and that ObjectCounts compares by value.
 */
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace VLK {
namespace OGL {
namespace {

class OGLLibraryTest : public VLKTest::GLFixture { };

std::string gCaptured;
void capture(const char* message)
{
    gCaptured += message;
}

TEST_F(OGLLibraryTest, DebugOutputReportsGLErrors)
{
    if (!Library::debugOutputEnabled())
        GTEST_SKIP() << "debug output is installed only in builds with debug checks";
    gCaptured.clear();
    Library::setDebugMessageHandler(capture);
    // No capability has this value, so GL raises GL_INVALID_ENUM. The glGetError() below also
    // clears that flag, which would otherwise stay set after the test.
    glEnable(0xFFFF);
    Library::setDebugMessageHandler(VLKTest::failOnGLError);
    EXPECT_FALSE(gCaptured.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(OGLLibraryTest, InitializeIsIdempotent)
{
    void* display = Library::display();
    Library::initialize();
    EXPECT_TRUE(Library::isInitialized());
    EXPECT_EQ(Library::display(), display);
    ObjectCounts a, b;
    EXPECT_EQ(a, b);
    b.queries = 1;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace OGL
} // namespace VLK
