/*
 * Checks the frame buffer wrapper against real GL state: ownership and counting, attachment,
 * completeness, and the scoped guard that binds a target and then restores the caller's state. A
 * frame buffer is tied to the context current when it was made, so the order of makeCurrent calls
 * and of scopes decides what each test proves. Refused operations are checked twice, by their
 * exact message and by the bindings, viewport or attachment they must leave alone. Tests that
 * switch contexts return to the fixture's context before they end.
 */
#include "ogl/FrameBuffer.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "ogl/Context.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Texture2D.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

namespace VLK {
namespace OGL {
namespace {

// Passed with the expected message to each expectThrow below.
constexpr const char* kUnit = "ogl/FrameBuffer";

// The wrapper's own count of live frame buffers. The lifetime test compares it with a starting
// value instead of zero, so frame buffers alive elsewhere do not matter.
std::size_t framebuffers()
{
    return Library::objectCounts().framebuffers;
}

// GL reports the bound name as a signed integer; the cast gives it the type of objectID(), so the
// two compare without a sign mismatch.
GLuint binding(GLenum which)
{
    GLint name = 0;
    glGetIntegerv(which, &name);
    return static_cast<GLuint>(name);
}

// Holds x, y, width and height in that order; an array lets one EXPECT_EQ compare all four.
std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> box {};
    glGetIntegerv(GL_VIEWPORT, box.data());
    return box;
}

class FrameBufferTest : public VLKTest::GLFixture {
protected:
    const FunctionTable& gl = ExtensionManager::Instance()->table();
};

// Counted against the context that made it; deleted there, whichever context
// of the share group is current at destruction, and the caller's context stays
// current; once its context is gone the name is dropped without a GL call.
TEST_F(FrameBufferTest, LifetimeAndCountsFollowTheMakingContext)
{
    const std::size_t before = framebuffers();
    {
        FrameBuffer frameBuffer;
        EXPECT_NE(frameBuffer.objectID(), 0u);
        EXPECT_EQ(frameBuffer.context(), context().nativeHandle());
        EXPECT_EQ(framebuffers(), before + 1);
        // The move hands the name over and leaves the source with 0, so two objects exist but one
        // name is counted.
        FrameBuffer moved(std::move(frameBuffer));
        EXPECT_EQ(frameBuffer.objectID(), 0u);
        EXPECT_EQ(framebuffers(), before + 1);
        FrameBuffer other;
        const GLuint kept = other.objectID();
        // Before this line two names are alive, before + 2. The assignment deletes the one moved
        // held and takes over the one from other, which leaves before + 1.
        moved = std::move(other);
        EXPECT_EQ(moved.objectID(), kept);
        EXPECT_EQ(framebuffers(), before + 1) << "assignment deleted the name it replaced";
    }
    EXPECT_EQ(framebuffers(), before);

    VLKTest::ContextPtr shared = VLKTest::makeContext(&context());
    GLuint name = 0;
    {
        // Made while the fixture's context is current but destroyed while the sharing one is, so
        // the destructor has to reach back to the making context and then restore the current one.
        FrameBuffer frameBuffer;
        name = frameBuffer.objectID();
        shared->makeCurrent();
        // Frame buffers are not shared: the same name means nothing here.
        EXPECT_EQ(glIsFramebuffer(name), GL_FALSE);
    }
    EXPECT_EQ(Context::currentContext(), shared->nativeHandle());
    EXPECT_EQ(framebuffers(), before);
    context().makeCurrent();
    EXPECT_EQ(glIsFramebuffer(name), GL_FALSE) << "deleted in the context that made it";

    // Made in a context that is destroyed before the frame buffer.
    shared->makeCurrent();
    // This one belongs to the sharing context, which is destroyed below while the object still
    // holds its name.
    FrameBuffer orphan;
    EXPECT_EQ(framebuffers(), before + 1);
    context().makeCurrent();
    shared.reset();
    EXPECT_EQ(framebuffers(), before) << "GL freed the name with its context";
    // The temporary is made in the fixture's context and raises the count from before to before +
    // 1. Replacing the orphan's old name must not lower the count again, as it already fell with
    // the context.
    orphan = FrameBuffer();
    EXPECT_EQ(framebuffers(), before + 1) << "only the new name is counted";
    EXPECT_EQ(Context::currentContext(), context().nativeHandle());
}

TEST_F(FrameBufferTest, IncompletenessIsReportedByName)
{
    FrameBuffer frameBuffer;
    // A new frame buffer has nothing attached, which GL reports as a missing attachment.
    EXPECT_EQ(frameBuffer.status(), static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    VLKTest::expectThrow<InternalException>([&] { frameBuffer.checkComplete(); }, kUnit,
        "Frame buffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT (0x8CD7)");
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), 0u);
    const std::array<GLint, 4> before = viewport();
    // The guard's constructor throws, so its destructor never runs and cannot restore anything.
    // Viewport and binding must therefore be as before when the exception leaves the constructor.
    VLKTest::expectThrow<InternalException>([&] { ScopedFrameBufferBinding bound(frameBuffer); }, kUnit,
        "Frame buffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT (0x8CD7)");
    EXPECT_EQ(viewport(), before);
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), 0u);

    // attach() accepts a type that offers texture(), width() and height(). The sizes are valid
    // here, so the null texture is the reason for the refusal.
    struct NoTexture {
        const Texture2D* texture() const { return nullptr; }
        std::size_t width() const { return 1; }
        std::size_t height() const { return 1; }
    };
    VLKTest::expectThrow<InternalException>(
        [&] { frameBuffer.attach(NoTexture()); }, kUnit, "Cannot attach an image without texture");
}

// The guard draws into the attached texture at the render size and puts the
// caller's draw and read frame buffers and viewport back.
TEST_F(FrameBufferTest, ScopedBindingDrawsIntoTheTextureAndRestores)
{
    Texture2D texture(Texture::GL2InternalFormat(GL_RGBA8), 16, 8, false, nullptr);
    FrameBuffer callerDraw, callerRead, target;
    Texture2D callerTexture(Texture::GL2InternalFormat(GL_RGBA8), 4, 4, false, nullptr);
    callerDraw.attach(callerTexture);
    callerRead.attach(callerTexture);
    // Draw and read get different frame buffers, so a guard that saved one and restored it to both
    // would be caught.
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, callerDraw.objectID());
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER, callerRead.objectID());
    // Four different values, so a swapped or dropped component shows up after the restore.
    glViewport(1, 2, 3, 4);

    // Reports 10 x 6 although its texture is 16 x 8, which shows that the render size comes from
    // the image and not from the texture.
    struct Image {
        const Texture2D* pTexture;
        const Texture2D* texture() const { return pTexture; }
        std::size_t width() const { return 10; }
        std::size_t height() const { return 6; }
    };
    target.attach(Image { &texture });
    EXPECT_TRUE(target.hasAttachment());
    EXPECT_EQ(target.renderWidth(), 10u);
    EXPECT_EQ(target.renderHeight(), 6u);
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), callerDraw.objectID()) << "attach restores the binding";
    {
        ScopedFrameBufferBinding bound(target);
        EXPECT_EQ(viewport(), (std::array<GLint, 4> { 0, 0, 10, 6 }));
        EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), target.objectID());
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::uint8_t texel[4] = {};
        // Texel (15, 7) is the last one of the 16 x 8 texture and lies outside the 10 x 6
        // viewport. glClear is not limited by the viewport, so it is green too; the buffer starts
        // at zero, so 255 must come from the read.
        glReadPixels(15, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        EXPECT_EQ(texel[1], 255) << "the clear covers the texture, the viewport does not bound it";
    }
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), callerDraw.objectID());
    EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), callerRead.objectID());
    EXPECT_EQ(viewport(), (std::array<GLint, 4> { 1, 2, 3, 4 }));

    // Attaching the texture itself replaces the image, and the render width goes from 10 to 16.
    target.attach(texture);
    EXPECT_EQ(target.renderWidth(), 16u) << "a texture renders at its level's size";
    target.detach();
    EXPECT_FALSE(target.hasAttachment());
    EXPECT_EQ(target.status(), static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    // The caller's two frame buffers are still bound here and are destroyed at the end of the
    // scope, so the default one is bound first.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// A level the texture lacks is refused before GL sees it (GL_INVALID_VALUE for
// a negative one, which the fixture would report): the frame buffer keeps its
// attachment and render size, and the caller's bindings stay.
TEST_F(FrameBufferTest, RefusesALevelTheTextureLacks)
{
    Texture2D single(Texture::GL2InternalFormat(GL_RGBA8), 8, 4, false, nullptr);
    Texture2D mipmapped(Texture::GL2InternalFormat(GL_RGBA8), 8, 4, true, nullptr);
    // The sizes run 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so the valid levels are 0 to 3 and level 4 is
    // the first one refused.
    ASSERT_EQ(mipmapped.levels(), 4u);
    Texture2D kept(Texture::GL2InternalFormat(GL_RGBA8), 2, 2, false, nullptr);
    FrameBuffer frameBuffer, caller;
    caller.attach(kept);
    // With a nonzero name bound, a refused attach that left its own binding or 0 behind would be
    // noticed in the loop.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, caller.objectID());
    const struct {
        const char* name;
        const Texture2D& texture;
        int level;
        const char* message;
    } kCases[] = {
        { "negative", single, -1,
            "FrameBuffer::attach: level -1 is not a level of the texture, which has levels 0 to 0" },
        { "beyond a single level", single, 1,
            "FrameBuffer::attach: level 1 is not a level of the texture, which has levels 0 to 0" },
        { "beyond the mipmaps", mipmapped, 4,
            "FrameBuffer::attach: level 4 is not a level of the texture, which has levels 0 to 3" },
        { "far beyond", mipmapped, 1000,
            "FrameBuffer::attach: level 1000 is not a level of the texture, which has levels 0 to 3" },
    };
    // All cases use the same frame buffer, so a refused attach that left something behind would
    // also show in the cases after it.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VLKTest::expectThrow<ParameterException>([&] { frameBuffer.attach(c.texture, c.level); }, kUnit, c.message);
        EXPECT_FALSE(frameBuffer.hasAttachment());
        EXPECT_EQ(frameBuffer.renderWidth(), 0u);
        EXPECT_EQ(frameBuffer.renderHeight(), 0u);
        EXPECT_EQ(frameBuffer.status(), static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
        EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), caller.objectID());
    }
    // The last level of the mipmapped texture is one: 1 x 1.
    frameBuffer.attach(mipmapped, 3);
    // At level 3 the width is 8 / 8 = 1, while the height 4 / 8 would round down to 0 and is held
    // at 1.
    EXPECT_TRUE(frameBuffer.hasAttachment());
    EXPECT_EQ(frameBuffer.renderWidth(), 1u);
    EXPECT_EQ(frameBuffer.renderHeight(), 1u);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// A frame buffer belongs to the context that made it: in any other context,
// sharing or not, its number names another frame buffer or none, so every use
// is refused before GL sees it; and it attaches only textures its context
// shares. Back in its own context it works as before.
TEST_F(FrameBufferTest, IsUsedOnlyInItsOwnContextWithTexturesItShares)
{
    Texture2D texture(Texture::GL2InternalFormat(GL_RGBA8), 4, 4, false, nullptr);
    FrameBuffer frameBuffer;
    frameBuffer.attach(texture);
    // The handle goes through a stream because the expected text must print it in the same form as
    // the message does.
    const std::string owner = " belongs to context " + [&] {
        std::ostringstream text;
        text << context().nativeHandle();
        return text.str();
    }();
    VLKTest::ContextPtr sharing = VLKTest::makeContext(&context());
    VLKTest::ContextPtr stranger = VLKTest::makeContext();
    for (const Context* other :
        { static_cast<const Context*>(sharing.get()), static_cast<const Context*>(stranger.get()) }) {
        other->makeCurrent();
        std::ostringstream current;
        current << other->nativeHandle();
        // With the parts joined, a message reads "FrameBuffer::attach: frame buffer N belongs to
        // context A, not to the current context B".
        const std::string id = "frame buffer " + std::to_string(frameBuffer.objectID());
        const std::string notHere = owner + ", not to the current context " + current.str();
        VLKTest::expectThrow<InternalException>(
            [&] { frameBuffer.attach(texture); }, kUnit, "FrameBuffer::attach: " + id + notHere);
        VLKTest::expectThrow<InternalException>(
            [&] { frameBuffer.status(); }, kUnit, "FrameBuffer::status: " + id + notHere);
        // The guard is refused with the prefix of FrameBuffer::status, so the error comes from the
        // status query and not from a check of the guard's own.
        VLKTest::expectThrow<InternalException>(
            [&] { ScopedFrameBufferBinding bound(frameBuffer); }, kUnit, "FrameBuffer::status: " + id + notHere);
        VLKTest::expectThrow<InternalException>(
            [&] { frameBuffer.detach(); }, kUnit, "FrameBuffer::detach: " + id + notHere);
        // Nothing has been bound in this new context, so the binding is still 0 unless a refused
        // call changed it.
        EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), 0u);
    }

    // In a context of its own, a texture of another share group is refused.
    stranger->makeCurrent();
    // Made while the unrelated context is current, which puts it in that share group. It is
    // declared after stranger and so is destroyed before that context.
    Texture2D foreign(Texture::GL2InternalFormat(GL_RGBA8), 4, 4, false, nullptr);
    std::ostringstream expected;
    expected << "FrameBuffer::attach: texture " << foreign.objectID() << " belongs to the share group of context "
             << stranger->nativeHandle() << ", which does not share with the current context "
             << context().nativeHandle();
    context().makeCurrent();
    // Made in the current context, so the owner check passes and the texture's share group is what
    // causes the refusal.
    FrameBuffer ours;
    VLKTest::expectThrow<InternalException>([&] { ours.attach(foreign); }, kUnit, expected.str());
    EXPECT_FALSE(ours.hasAttachment());

    // The detach calls refused in both other contexts must not have cleared the recorded
    // attachment, and GL still finds the frame buffer complete.
    EXPECT_TRUE(frameBuffer.hasAttachment());
    EXPECT_EQ(frameBuffer.status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    frameBuffer.detach();
    EXPECT_FALSE(frameBuffer.hasAttachment());
}

} // namespace
} // namespace OGL
} // namespace VLK
