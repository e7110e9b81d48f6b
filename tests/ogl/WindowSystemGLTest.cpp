#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "ogl/internal/WindowSystem.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace VLK {
namespace OGL {
namespace {

// The platform's own contexts (EGL here, WGL on Windows) through the seam
// alone, without the wrapper's context classes: what every context of the
// wrapper relies on. Each test leaves no context current and none alive.
class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VLKTest::ensureGL();
        pvDisplay_ = Library::display();
        ASSERT_NE(pvDisplay_, nullptr);
        WindowSystem::releaseCurrent();
    }

    void* make(void* shareWith)
    {
        void* context = WindowSystem::createContext(pvDisplay_, shareWith, false);
        EXPECT_NE(context, nullptr) << WindowSystem::lastFailure();
        return context;
    }

    void* pvDisplay_ = nullptr;
};

const std::uint32_t kTexels[4] = { 0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff00u };

// Reads the 2x2 texture back into `texels` in the current context.
void readTexture(GLuint name, std::uint32_t (&texels)[4])
{
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A context shares the objects of the one it was made with, can be made
// current on another thread, and keeps those objects when the first one is
// destroyed while it is current there.
TEST_F(WindowSystemTest, ASharedContextOutlivesTheContextItSharesWith)
{
    void* first = make(nullptr);
    void* second = make(first);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);

    ASSERT_TRUE(WindowSystem::makeCurrent(pvDisplay_, first)) << WindowSystem::lastFailure();
    EXPECT_EQ(WindowSystem::currentContext(), first);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    WindowSystem::releaseCurrent();
    EXPECT_EQ(WindowSystem::currentContext(), nullptr);

    std::uint32_t seen[4] = {}, afterDestroy[4] = {};
    bool madeCurrent = false, stillCurrent = false;
    std::thread other([&] {
        madeCurrent = WindowSystem::makeCurrent(pvDisplay_, second);
        if (!madeCurrent)
            return;
        readTexture(texture, seen);
        WindowSystem::destroyContext(pvDisplay_, first);
        stillCurrent = WindowSystem::currentContext() == second;
        readTexture(texture, afterDestroy);
        glDeleteTextures(1, &texture);
        WindowSystem::releaseCurrent();
    });
    other.join();

    ASSERT_TRUE(madeCurrent);
    EXPECT_TRUE(stillCurrent);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i], kTexels[i]) << "texel " << i;
        EXPECT_EQ(afterDestroy[i], kTexels[i]) << "texel " << i;
    }
    EXPECT_EQ(WindowSystem::currentContext(), nullptr);
    WindowSystem::destroyContext(pvDisplay_, second);
}

// A saved binding comes back whatever was made current in between; an empty
// one leaves no context current. Destroying the current context leaves none.
TEST_F(WindowSystemTest, SavedBindingsComeBackAndDestroyingTheCurrentLeavesNone)
{
    void* first = make(nullptr);
    void* second = make(nullptr);
    ASSERT_TRUE(first && second);

    const WindowSystem::Binding none = WindowSystem::currentBinding();
    EXPECT_EQ(none.pvContext_, nullptr);
    ASSERT_TRUE(WindowSystem::makeCurrent(pvDisplay_, first));
    const WindowSystem::Binding withFirst = WindowSystem::currentBinding();
    EXPECT_EQ(withFirst.pvContext_, first);

    ASSERT_TRUE(WindowSystem::makeCurrent(pvDisplay_, second));
    EXPECT_EQ(WindowSystem::currentContext(), second);
    WindowSystem::restoreBinding(withFirst);
    EXPECT_EQ(WindowSystem::currentContext(), first);
    WindowSystem::restoreBinding(none);
    EXPECT_EQ(WindowSystem::currentContext(), nullptr);

    ASSERT_TRUE(WindowSystem::makeCurrent(pvDisplay_, second));
    WindowSystem::destroyContext(pvDisplay_, second);
    EXPECT_EQ(WindowSystem::currentContext(), nullptr);
    WindowSystem::destroyContext(pvDisplay_, first);
}

// The driver's functions by name, with a context current: a function beyond
// OpenGL 1.1 and one of OpenGL 1.1 itself (on Windows the one comes from the
// driver, the other from opengl32) both act on the current context.
TEST_F(WindowSystemTest, EntryPointsByNameActOnTheCurrentContext)
{
    void* context = make(nullptr);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(WindowSystem::makeCurrent(pvDisplay_, context)) << WindowSystem::lastFailure();

    auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(WindowSystem::entryPoint("glGenBuffers"));
    auto deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(WindowSystem::entryPoint("glDeleteBuffers"));
    using BindTexture = void(APIENTRY*)(GLenum, GLuint);
    auto bindTexture = reinterpret_cast<BindTexture>(WindowSystem::entryPoint("glBindTexture"));
    ASSERT_TRUE(genBuffers && deleteBuffers && bindTexture);

    GLuint buffer = 0;
    genBuffers(1, &buffer);
    EXPECT_NE(buffer, 0u);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    EXPECT_EQ(glIsBuffer(buffer), GL_TRUE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    deleteBuffers(1, &buffer);
    EXPECT_EQ(glIsBuffer(buffer), GL_FALSE);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    bindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);

    WindowSystem::destroyContext(pvDisplay_, context);
}

} // namespace
} // namespace OGL
} // namespace VLK
