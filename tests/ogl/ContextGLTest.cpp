#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/OGLLibrary.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/Texture2D.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif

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

// Windows has no limit on a process's address space that binds a driver's
// mappings as RLIMIT_AS does, so the out-of-memory case runs on Linux only.
#ifndef _WIN32
// The address space the process has mapped (VmSize), in KiB.
long mappedKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmSize:" && status >> value)
            return value;
    return 0;
}

// Brings the wrapper up, limits the address space to what the process has
// mapped by then and makes a context; exits with 3 after a MemoryException,
// 4 after another one and 0 when the context was made, saying which on
// stderr.
[[noreturn]] void makeContextWithinTheMappedSpace()
{
    // llvmpipe without threads crashes under the limit instead.
    unsetenv("LP_NUM_THREADS");
    Core::Library::initialize();
    Library::initialize();
    const rlimit limit { rlim_t(mappedKiB()) * 1024, RLIM_INFINITY };
    setrlimit(RLIMIT_AS, &limit);
    try {
        ContextOffscreen context(nullptr);
    } catch (const MemoryException& error) {
        std::fprintf(stderr, "MemoryException: %s\n", error.what());
        std::_Exit(3);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "other exception: %s\n", error.what());
        std::_Exit(4);
    }
    std::_Exit(0);
}

// A context the driver cannot allocate is an allocation failure of the
// caller's process, not an internal fault: with the address space limited to
// what the process has mapped once the display is up, the driver cannot map
// the new context's state and threads, and eglCreateContext fails with
// EGL_BAD_ALLOC. The child is a fresh run of this program (threadsafe death
// test), so the limit binds nothing but the statement.
TEST(ContextOutOfMemory, AContextTheDriverCannotAllocateThrowsMemoryException)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings fail under an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeContextWithinTheMappedSpace(), ::testing::ExitedWithCode(3),
        "^MemoryException: eglCreateContext failed with error 0x3003\n$");
}

#endif

} // namespace
} // namespace OGL
} // namespace VLK
