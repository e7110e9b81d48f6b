#include "core/Exceptions.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/OGLLibrary.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/Texture2D.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace VLK {
namespace OGL {
namespace {

using VLKTest::makeContext;

class ContextTest : public VLKTest::GLFixture { };

// The suites run on llvmpipe and again on softpipe, chosen by the
// environment: a context must be made by the driver asked for, or the second
// run would only repeat the first.
TEST_F(ContextTest, ContextsComeFromTheDriverTheEnvironmentNames)
{
    const char* driver = std::getenv("GALLIUM_DRIVER");
    if (driver == nullptr)
        GTEST_SKIP() << "no driver named";
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(std::string(renderer).rfind(driver, 0), 0u) << renderer;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Compatibility Profile"), std::string::npos) << version;
}

TEST_F(ContextTest, CurrentContextFollowsMakeCurrentAndRelease)
{
    EXPECT_EQ(Context::currentContext(), context().nativeHandle());
    VLKTest::ContextPtr other = makeContext();
    EXPECT_EQ(Context::currentContext(), context().nativeHandle()) << "making a context leaves the current one";
    other->makeCurrent();
    EXPECT_EQ(Context::currentContext(), other->nativeHandle());
    Context::releaseCurrent();
    EXPECT_EQ(Context::currentContext(), nullptr);
    EXPECT_FALSE(context().isSharingWithCurrentContext()) << "nothing shares with no context";
    context().makeCurrent();
}

TEST_F(ContextTest, ShareGroupsDecideWhoSeesWhichObjects)
{
    VLKTest::ContextPtr child = makeContext(&context());
    VLKTest::ContextPtr grandChild = makeContext(child.get());
    VLKTest::ContextPtr stranger = makeContext();
    Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 4, 4, false, nullptr);

    const struct {
        const char* name;
        const Context* current;
        bool sharesWithFixtureContext;
    } kCases[] = {
        { "itself", &context(), true },
        { "sharing child", child.get(), true },
        { "child of the child", grandChild.get(), true },
        { "unrelated context", stranger.get(), false },
    };
    for (const auto& c : kCases) {
        c.current->makeCurrent();
        EXPECT_EQ(context().isSharingWithCurrentContext(), c.sharesWithFixtureContext) << c.name;
        EXPECT_EQ(glIsTexture(texture.objectID()) == GL_TRUE, c.sharesWithFixtureContext) << c.name;
    }
    EXPECT_TRUE(stranger->isSharingWithCurrentContext());
    context().makeCurrent();
}

TEST_F(ContextTest, ScopedWrapperRestoresTheCallersContextOrNone)
{
    VLKTest::ContextPtr other = makeContext();
    {
        ScopedContextWrapper restore;
        other->makeCurrent();
    }
    EXPECT_EQ(Context::currentContext(), context().nativeHandle());

    Context::releaseCurrent();
    {
        ScopedContextWrapper restore;
        other->makeCurrent();
    }
    EXPECT_EQ(Context::currentContext(), nullptr);
    context().makeCurrent();
}

TEST_F(ContextTest, CountsContextsAndRefusesToTerminateWhileOneLives)
{
    const std::size_t before = Library::objectCounts().contexts;
    {
        VLKTest::ContextPtr other = makeContext();
        EXPECT_EQ(Library::objectCounts().contexts, before + 1);
        EXPECT_EQ(VLKTest::thrownMessage<InternalException>([] { Library::terminate(); }),
            "Contexts of the GL wrapper are still alive");
    }
    EXPECT_EQ(Library::objectCounts().contexts, before);
    EXPECT_TRUE(Library::isInitialized());
}

TEST_F(ContextTest, DestroyingTheCurrentContextLeavesNoneCurrent)
{
    VLKTest::ContextPtr other = makeContext();
    other->makeCurrent();
    other.reset();
    EXPECT_EQ(Context::currentContext(), nullptr);
    context().makeCurrent();
}

} // namespace
} // namespace OGL
} // namespace VLK
