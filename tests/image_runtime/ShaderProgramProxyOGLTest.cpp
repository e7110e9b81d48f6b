#include "image_runtime/ShaderProgramProxyOGL.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "ogl/Program.h"
#include "tests/support/ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace VLK {
namespace {

using VLKTest::kBlue;
using VLKTest::kFragmentColorRed;
using VLKTest::kFragmentMainColor;
using VLKTest::kRed;
using VLKTest::kVersion120;
using VLKTest::kVertexMainBlue;

template <class Source>
Source source(const char* text)
{
    return Source(String(text));
}

// Vertex sources only: the fixed-function fragment stage draws blue.
void addBlueVertexShader(ShaderProgramProxyOGL& proxy)
{
    proxy.add(source<VertexShaderSourceOGL>(kVersion120));
    proxy.add(source<VertexShaderSourceOGL>(kVertexMainBlue));
}

std::size_t livePrograms() { return OGL::Library::objectCounts().programs; }

template <class F>
std::string internalMessage(F&& f)
{
    try {
        f();
    } catch (const InternalException& e) {
        return e.message();
    }
    return "no InternalException";
}

class ShaderProgramProxyOGLTest : public VLKTest::ShaderRuntimeFixture {};

TEST(ShaderSourceOGL, CopiesItsTextAndEndsItWithNul)
{
    String text("void main() {}");
    const FragmentShaderSourceOGL fragment(text);
    text[0] = 'x';
    EXPECT_STREQ(fragment.c_str(), "void main() {}");
    FragmentShaderSourceOGL copy(String("other"));
    copy = fragment;
    EXPECT_STREQ(copy.c_str(), "void main() {}");
    EXPECT_STREQ(VertexShaderSourceOGL(String()).c_str(), "");
}

TEST_F(ShaderProgramProxyOGLTest, LocksCountUpAndOneUnlockEndsThemAll)
{
    ShaderProgramProxyOGL proxy;
    addBlueVertexShader(proxy);
    EXPECT_FALSE(proxy.HasProgram());

    VLKTest::setFakeSeconds(12.5);
    OGL::Program* program = proxy.LockOglProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->isLinked());
    EXPECT_EQ(proxy.GetLockCount(), 1);
    EXPECT_EQ(proxy.GetTimeStamp(), 12.5);
    EXPECT_EQ(VLKTest::drawnPixel(program), kBlue);

    VLKTest::setFakeSeconds(20.0);
    EXPECT_EQ(proxy.LockOglProgram(), program);
    EXPECT_EQ(proxy.GetLockCount(), 2);
    EXPECT_EQ(proxy.GetTimeStamp(), 20.0);
    EXPECT_EQ(ShaderManagerOGL::Instance()->GetNumShaders(), 1u);

    proxy.UnlockOglProgram();
    EXPECT_EQ(proxy.GetLockCount(), 0);
    EXPECT_TRUE(proxy.HasProgram());
}

TEST_F(ShaderProgramProxyOGLTest, AutoLockHandsOutTheLockedProgramAndEndsEveryLock)
{
    ShaderProgramProxyOGL proxy;
    OGL::Program* first = proxy.LockOglProgram();
    proxy.LockOglProgram();
    {
        ShaderProgramProxyOGLAutoLock lock(proxy);
        EXPECT_EQ(lock.getProgram(), first);
        EXPECT_EQ(proxy.GetLockCount(), 3);
    }
    EXPECT_EQ(proxy.GetLockCount(), 0);
}

TEST_F(ShaderProgramProxyOGLTest, ProxyWithoutSourcesStillGetsALinkedProgram)
{
    const std::size_t before = livePrograms();
    ShaderProgramProxyOGL proxy;
    OGL::Program* program = proxy.LockOglProgram();
    EXPECT_TRUE(program->isLinked());
    EXPECT_NE(program->objectID(), 0u);
    EXPECT_EQ(livePrograms(), before + 1);
}

// Adding to a linked proxy throws its program away; the next lock links a new
// one from every source, each list in the order of add (any other order fails
// to compile), and draws red instead of blue.
TEST_F(ShaderProgramProxyOGLTest, AddingToALinkedProxyRelinksWithEverySourceInOrder)
{
    ShaderProgramProxyOGL proxy;
    addBlueVertexShader(proxy);
    EXPECT_EQ(VLKTest::drawnPixel(proxy.LockOglProgram()), kBlue);
    proxy.UnlockOglProgram();
    const std::size_t linked = livePrograms();
    ShaderManagerOGL* manager = ShaderManagerOGL::Instance();

    proxy.add(source<FragmentShaderSourceOGL>(kVersion120));
    EXPECT_FALSE(proxy.HasProgram());
    EXPECT_EQ(livePrograms(), linked - 1);
    EXPECT_EQ(manager->GetNumShaders(), 0u);
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentColorRed));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentMainColor));

    EXPECT_EQ(VLKTest::drawnPixel(proxy.LockOglProgram()), kRed);
    EXPECT_EQ(manager->GetNumShaders(), 1u);
    EXPECT_EQ(manager->GetShaderPrograms().size(), 1u);
}

TEST_F(ShaderProgramProxyOGLTest, AddingToALockedProxyThrowsAndKeepsTheSource)
{
    ShaderProgramProxyOGL proxy;
    addBlueVertexShader(proxy);
    OGL::Program* program = proxy.LockOglProgram();

    EXPECT_EQ(internalMessage([&] { proxy.add(source<FragmentShaderSourceOGL>(kVersion120)); }),
              "pProxy->n_LockCount == 0");
    EXPECT_EQ(proxy.LockOglProgram(), program);
    EXPECT_EQ(proxy.GetLockCount(), 2);
    EXPECT_EQ(VLKTest::drawnPixel(program), kBlue);

    // The refused version line is in the list: without it the red piece
    // would not compile.
    proxy.UnlockOglProgram();
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentColorRed));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentMainColor));
    EXPECT_EQ(VLKTest::drawnPixel(proxy.LockOglProgram()), kRed);
}
