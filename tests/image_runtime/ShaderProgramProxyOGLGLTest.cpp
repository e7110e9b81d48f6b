/*
 * Checks the life of a single shader program proxy: it collects sources, links a program on its
 * first lock and keeps it until a source is added, the manager clears it or the proxy is
 * destroyed. Results are judged by the lock count, the number of live programs and the colour a
 * program draws, blue with the vertex sources alone and red once the fragment pieces are added.
 * Locking needs a manager for the current context, and so does adding to a linked proxy, while
 * destruction needs none. The later tests take that manager away and check what each call leaves
 * behind.
 */
#include "image_runtime/ShaderProgramProxyOGL.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "ogl/Program.h"
#include "tests/support/ShaderTestSupport.h"
#include "tests/support/ThrownMessage.h"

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

// The template argument picks the shader stage, and with it the overload of add that receives the
// source.
template <class Source> Source source(const char* text)
{
    return Source(String(text));
}

// Vertex sources only: the fixed-function fragment stage draws blue.
void addBlueVertexShader(ShaderProgramProxyOGL& proxy)
{
    proxy.add(source<VertexShaderSourceOGL>(kVersion120));
    proxy.add(source<VertexShaderSourceOGL>(kVertexMainBlue));
}

// Includes programs of other proxies, so the tests compare differences and not absolute numbers.
std::size_t livePrograms()
{
    return OGL::Library::objectCounts().programs;
}

// Gives the text of the InternalException that `f` is expected to throw. For a failed internal
// check that text is the checked expression itself.
template <class F> std::string internalMessage(F&& f)
{
    return VLKTest::thrownMessage<InternalException>(f);
}

class ShaderProgramProxyOGLTest : public VLKTest::ShaderRuntimeFixture { };

// Works on text alone, so it needs neither a context nor the fixture.
TEST(ShaderSourceOGL, CopiesItsTextAndEndsItWithNul)
{
    String text("void main() {}");
    const FragmentShaderSourceOGL fragment(text);
    // Changes the caller's string after construction. A source that only referred to it would now
    // read "xoid main() {}".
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
    // A lock on a linked proxy returns the same program, raises the count from 1 to 2 and renews
    // the stamp, but registers nothing, so the manager still counts one.
    EXPECT_EQ(proxy.LockOglProgram(), program);
    EXPECT_EQ(proxy.GetLockCount(), 2);
    EXPECT_EQ(proxy.GetTimeStamp(), 20.0);
    EXPECT_EQ(ShaderManagerOGL::Instance()->GetNumShaders(), 1u);

    // One unlock takes the count from 2 straight to 0, so locks do not nest: whoever unlocks first
    // ends the other locks too.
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
        // The third lock on this proxy. When the guard ends, the two plain locks taken before it
        // are gone as well.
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
    // Needed before the add below, which refuses a locked proxy.
    proxy.UnlockOglProgram();
    // Includes this proxy's own program, so throwing it away must bring the number to linked - 1.
    const std::size_t linked = livePrograms();
    ShaderManagerOGL* manager = ShaderManagerOGL::Instance();

    proxy.add(source<FragmentShaderSourceOGL>(kVersion120));
    EXPECT_FALSE(proxy.HasProgram());
    EXPECT_EQ(livePrograms(), linked - 1);
    EXPECT_EQ(manager->GetNumShaders(), 0u);
    // The proxy has no program by now, so these adds only extend the list of sources.
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentColorRed));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentMainColor));

    EXPECT_EQ(VLKTest::drawnPixel(proxy.LockOglProgram()), kRed);
    EXPECT_EQ(manager->GetNumShaders(), 1u);
    // The proxy was listed by its first link, and relinking must not list it again.
    EXPECT_EQ(manager->GetShaderPrograms().size(), 1u);
}

TEST_F(ShaderProgramProxyOGLTest, AddingToALockedProxyThrowsAndKeepsTheSource)
{
    ShaderProgramProxyOGL proxy;
    addBlueVertexShader(proxy);
    OGL::Program* program = proxy.LockOglProgram();

    // The source is stored before the lock count is checked. A caller that catches this and adds
    // the same source again would have it in the list twice.
    EXPECT_EQ(
        internalMessage([&] { proxy.add(source<FragmentShaderSourceOGL>(kVersion120)); }), "pProxy->n_LockCount == 0");
    // The refused add must leave the old program in place, so this lock returns it and raises the
    // count to 2.
    EXPECT_EQ(proxy.LockOglProgram(), program);
    EXPECT_EQ(proxy.GetLockCount(), 2);
    EXPECT_EQ(VLKTest::drawnPixel(program), kBlue);

    // The refused version line is in the list: without it the red piece
    // would not compile.
    proxy.UnlockOglProgram();
    // The proxy is unlocked now, so this add drops the blue program and the next lock links all
    // the stored pieces.
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentColorRed));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentMainColor));
    EXPECT_EQ(VLKTest::drawnPixel(proxy.LockOglProgram()), kRed);
}

TEST_F(ShaderProgramProxyOGLTest, CopyHasTheSameSourcesAndLinksItsOwnProgram)
{
    ShaderProgramProxyOGL proxy;
    addBlueVertexShader(proxy);
    proxy.add(source<FragmentShaderSourceOGL>(kVersion120));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentColorRed));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentMainColor));
    OGL::Program* program = proxy.LockOglProgram();

    // Copying takes the sources but neither the program nor the lock, although the original is
    // locked at this point.
    std::optional<ShaderProgramProxyOGL> copy(proxy);
    EXPECT_FALSE(copy->HasProgram());
    EXPECT_EQ(copy->GetLockCount(), 0);
    OGL::Program* copied = copy->LockOglProgram();
    EXPECT_NE(copied, program);
    EXPECT_EQ(VLKTest::drawnPixel(copied), kRed);
    EXPECT_EQ(ShaderManagerOGL::Instance()->GetNumShaders(), 2u);

    // Destroying the copy takes the count from 2 to 1 and must not touch the original's program.
    copy.reset();
    EXPECT_EQ(ShaderManagerOGL::Instance()->GetNumShaders(), 1u);
    EXPECT_EQ(VLKTest::drawnPixel(program), kRed);
}

TEST_F(ShaderProgramProxyOGLTest, DestroyingALockedProxyDeletesItsProgram)
{
    const std::size_t before = livePrograms();
    ShaderManagerOGL* manager = ShaderManagerOGL::Instance();
    {
        ShaderProgramProxyOGL proxy;
        proxy.LockOglProgram();
        // A second lock, to show that destruction deletes the program whatever the lock count is.
        proxy.LockOglProgram();
        EXPECT_EQ(livePrograms(), before + 1);
    }
    EXPECT_EQ(livePrograms(), before);
    EXPECT_EQ(manager->GetNumShaders(), 0u);
    EXPECT_TRUE(manager->GetShaderPrograms().empty());
}

// A compile error reaches the caller with GL's log; the proxy keeps no
// program, so the next lock tries again.
TEST_F(ShaderProgramProxyOGLTest, CompileErrorLeavesTheProxyUnlinked)
{
    const std::size_t before = livePrograms();
    ShaderProgramProxyOGL proxy;
    proxy.add(source<FragmentShaderSourceOGL>(kVersion120));
    proxy.add(source<FragmentShaderSourceOGL>(kFragmentMainColor));
    // The second round shows that the first failure left nothing behind: the same error comes
    // back, and neither count has grown.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string message = internalMessage([&] { proxy.LockOglProgram(); });
        // rfind with position 0 tests whether the message starts with this text. The rest is the
        // driver's log and differs between systems.
        EXPECT_EQ(message.rfind("Fragment shader compile failed:\n", 0), 0u) << message;
        EXPECT_NE(message.find("color"), std::string::npos) << message;
        EXPECT_FALSE(proxy.HasProgram());
        // A first lock that fails to link is not counted, so the caller has nothing to unlock.
        EXPECT_EQ(proxy.GetLockCount(), 0);
        EXPECT_EQ(livePrograms(), before);
        EXPECT_EQ(ShaderManagerOGL::Instance()->GetNumShaders(), 0u);
    }
    // A link error (a fragment shader without main) takes the same way.
    ShaderProgramProxyOGL noMain;
    // These pieces compile, so the failure comes only at the link and is reported with a different
    // prefix.
    noMain.add(source<FragmentShaderSourceOGL>(kVersion120));
    noMain.add(source<FragmentShaderSourceOGL>(kFragmentColorRed));
    const std::string message = internalMessage([&] { noMain.LockOglProgram(); });
    EXPECT_EQ(message.rfind("Program link failed:\n", 0), 0u) << message;
    EXPECT_FALSE(noMain.HasProgram());
    EXPECT_EQ(livePrograms(), before);
}

// Without a manager locks and adds to a linked proxy fail; destruction still
// deletes the program.
TEST_F(ShaderProgramProxyOGLTest, WithoutAManagerLockAndAddThrowAndDestructionIsSafe)
{
    const std::size_t before = livePrograms();
    ImageRuntime::Library::terminate();
    const std::string kNotInitialized = "No shader manager is available: image_runtime is not initialized";
    {
        ShaderProgramProxyOGL proxy;
        EXPECT_EQ(internalMessage([&] { proxy.LockOglProgram(); }), kNotInitialized);
        // Succeeds without a manager, because there is no program that would have to be cleared.
        proxy.add(source<VertexShaderSourceOGL>(kVersion120));
    }

    // The runtime goes while the proxy is locked: the program stays with it.
    ImageRuntime::Library::initialize(&context(), VideoMemory::Configuration());
    std::optional<ShaderProgramProxyOGL> proxy(std::in_place);
    addBlueVertexShader(*proxy);
    OGL::Program* program = proxy->LockOglProgram();
    ImageRuntime::Library::terminate();
    EXPECT_EQ(VLKTest::drawnPixel(program), kBlue);
    proxy->UnlockOglProgram();
    // The proxy already has a program, yet the lock still fails, since it needs the manager even
    // when there is nothing to link.
    EXPECT_EQ(internalMessage([&] { proxy->LockOglProgram(); }), kNotInitialized);
    // Unlike a failed first lock, this one has been counted although it threw.
    EXPECT_EQ(proxy->GetLockCount(), 1);
    // Undoes the lock counted by the failed call, so that the add below meets an unlocked proxy
    // and fails for want of a manager.
    proxy->UnlockOglProgram();
    EXPECT_EQ(internalMessage([&] { proxy->add(source<VertexShaderSourceOGL>("\n")); }), kNotInitialized);
    // The add could not clear the program, so the proxy keeps the old one.
    EXPECT_TRUE(proxy->HasProgram());
    proxy.reset();
    EXPECT_EQ(livePrograms(), before);

    // A current context that shares with none of the runtime's: the lookup
    // fails, for a first lock and for an add to a linked proxy.
    ImageRuntime::Library::initialize(&context(), VideoMemory::Configuration());
    {
        ShaderProgramProxyOGL linked;
        linked.LockOglProgram();
        linked.UnlockOglProgram();
        ShaderProgramProxyOGL unlinked;
        // Created inside the block, after the runtime was initialized with the fixture's context
        // alone, so no manager belongs to it.
        VLKTest::ContextPtr pOther = VLKTest::makeContext();
        pOther->makeCurrent();
        // The message goes on with the context's value, which changes from run to run, so only its
        // start is compared.
        EXPECT_EQ(internalMessage([&] { unlinked.LockOglProgram(); }).rfind("Current context of value ", 0), 0u);
        EXPECT_FALSE(unlinked.HasProgram());
        // The add fails here because the lookup goes by the current context, although the manager
        // that linked the program still exists.
        EXPECT_EQ(internalMessage([&] {
            linked.add(source<VertexShaderSourceOGL>("\n"));
        }).rfind("Current context of value ", 0),
            0u);
        EXPECT_TRUE(linked.HasProgram());
        EXPECT_EQ(internalMessage([&] { linked.LockOglProgram(); }).rfind("Current context of value ", 0), 0u);
        // Again the failed lock of a linked proxy was counted, and the unlock below takes it back.
        EXPECT_EQ(linked.GetLockCount(), 1);
        linked.UnlockOglProgram();
        // Done before the block ends, so that the other context is no longer current when it is
        // destroyed and the linked proxy goes with its own context current.
        context().makeCurrent();
    }
    ImageRuntime::Library::terminate();

    // A device object without a manager.
    ImageRuntime::Library::initialize(nullptr, VideoMemory::Configuration());
    // The runtime is initialized this time, so the message has to differ from kNotInitialized and
    // speak of the current context.
    ShaderProgramProxyOGL orphan;
    EXPECT_EQ(
        internalMessage([&] { orphan.LockOglProgram(); }), "No shader manager is available for the current context");
}

} // namespace
} // namespace VLK
