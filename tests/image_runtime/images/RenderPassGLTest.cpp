/*
 * Draws a small kernel through renderTo into GPU images and checks both the texels that result and
 * the GL state the caller is left with. The fixture sets up the image runtime on the GL context
 * and holds one shader program proxy; a test locks that proxy and hands the lock to renderTo
 * together with the target and the sources by texture unit. Where state matters, a CallerState
 * snapshot is taken before the pass and compared with one taken after it. The tests cover a pass
 * into a pooled texture, nested locks with a clear between passes, full GL stacks and refused
 * arguments.
 */
#include "image_runtime/images/RenderPass.h"

#include "core/Exceptions.h"
#include "core/String.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/ExtensionManager.h"
#include "ogl/FrameBuffer.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Program.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using VLK::ImageCPU;
using VLK::ImageGPU;
using VLK::int2;
using VLK::size2;
namespace OGL = VLK::OGL;

constexpr const char* kUnit = "image_runtime/images/RenderPass";
const VLK::PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

// target = source0 * scale + source1 at the same texel.
const char* const kKernel = "#version 130\n"
                            "uniform sampler2D oFirst;\n"
                            "uniform sampler2D oSecond;\n"
                            "uniform float oScale;\n"
                            "void main() {\n"
                            "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                            "    gl_FragColor = oScale * texelFetch(oFirst, p, 0) + texelFetch(oSecond, p, 0);\n"
                            "}\n";

// For names with a single value: one such as GL_VIEWPORT writes four integers and would run past
// the local variable.
GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// GL reports the 2D binding of the active unit, so the unit is switched for the query and then put
// back; otherwise taking a snapshot would itself change the state being compared.
GLint boundOnUnit(unsigned unit)
{
    const GLint active = integer(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLint name = integer(GL_TEXTURE_BINDING_2D);
    glActiveTexture(static_cast<GLenum>(active));
    return name;
}

// Every piece of state a pass touches, as the caller has it.
struct CallerState {
    // Units 0 and 1 are the ones the passes here give to their sources; unit 5 stands for a unit
    // no pass uses. The entries below the top of the GL stacks are not captured, so the stack test
    // checks them by itself.
    GLint program, activeUnit, unit0, unit1, unit5, drawFramebuffer, readFramebuffer, matrixMode;
    std::array<GLint, 4> viewport;
    GLboolean blend, scissor;
    std::array<GLfloat, 4> texCoord;
    std::array<GLfloat, 16> projection;

    static CallerState now()
    {
        CallerState s {};
        s.program = integer(GL_CURRENT_PROGRAM);
        s.activeUnit = integer(GL_ACTIVE_TEXTURE);
        s.unit0 = boundOnUnit(0);
        s.unit1 = boundOnUnit(1);
        s.unit5 = boundOnUnit(5);
        s.drawFramebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
        s.readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
        s.matrixMode = integer(GL_MATRIX_MODE);
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        s.blend = glIsEnabled(GL_BLEND);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        // Current texture coordinates belong to the active unit, so unit 0 is selected for the
        // query and the caller's unit is put back.
        const GLint active = integer(GL_ACTIVE_TEXTURE);
        glActiveTexture(GL_TEXTURE0);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texCoord.data());
        glActiveTexture(static_cast<GLenum>(active));
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
        return s;
    }
    // Compares field by field, so a field added to the struct must be added here too, or a change
    // in it goes unnoticed.
    bool operator==(const CallerState& o) const
    {
        return program == o.program && activeUnit == o.activeUnit && unit0 == o.unit0 && unit1 == o.unit1
            && unit5 == o.unit5 && drawFramebuffer == o.drawFramebuffer && readFramebuffer == o.readFramebuffer
            && matrixMode == o.matrixMode && viewport == o.viewport && blend == o.blend && scissor == o.scissor
            && texCoord == o.texCoord && projection == o.projection;
    }
};

class RenderPassTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
        upProxy_ = VLKTest::makeTagged<VLK::ShaderProgramProxyOGL>();
        upProxy_->add(VLK::FragmentShaderSourceOGL(VLK::String(kKernel)));
    }
    // Undoes SetUp in reverse: the proxy goes first, while the image runtime and the GL context it
    // worked with still exist.
    void TearDown() override
    {
        upProxy_.reset();
        VLK::ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }

    VLKTest::TaggedPtr<VLK::ShaderProgramProxyOGL> upProxy_;
};

// Returned by value; callers that pass filled(...).data() rely on the temporary living until the
// end of the full call expression.
std::vector<std::uint8_t> filled(std::size_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < pixels; ++i)
        bytes.insert(bytes.end(), { r, g, b, a });
    return bytes;
}

// A pass reads both sources on their units, writes the target over its own
// size (the pool's larger texture keeps its other texels), and leaves the
// caller's program, textures, active unit, frame buffers, viewport, matrices,
// enables and current texture coordinates as they were.
TEST_F(RenderPassTest, APassDrawsTheKernelAndRestoresEveryState)
{
    const size2 size(20, 12); // pooled as 32 x 16
    ImageGPU first(int2(3, 4), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    ImageGPU second(int2(3, 4), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    ImageGPU target(int2(3, 4), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    // Without spare texels beside the image, the check that a pass leaves them alone would test
    // nothing.
    ASSERT_GT(target.physicalWidth(), size.i);
    first.copyImageData(int2(3, 4), size, GL_RGBA, GL_UNSIGNED_BYTE, filled(240, 100, 60, 20, 200).data(), kExtent);
    second.copyImageData(int2(3, 4), size, GL_RGBA, GL_UNSIGNED_BYTE, filled(240, 10, 20, 30, 40).data(), kExtent);
    // The whole pooled texture starts as 7s, so a texel that the pass wrongly wrote, or one it
    // missed, stands out later.
    const std::vector<std::uint8_t> outside = filled(target.physicalWidth() * target.physicalHeight(), 7, 7, 7, 7);
    {
        VLK::ScopedTextureBindRestore<OGL::Texture2D> bind(target.texture());
        target.texture()->subImage(0, 0, 0, target.physicalWidth(), target.physicalHeight(), OGL::Texture::FORMAT_RGBA,
            OGL::Texture::TYPE_UNSIGNED_BYTE, outside.data(), OGL::PixelUnpackParameters());
    }

    // The caller's own state, none of it the pass's.
    OGL::Texture2D callerTexture(OGL::Texture::GL2InternalFormat(GL_RGBA8), 4, 4, false, nullptr);
    OGL::FrameBuffer callerFrameBuffer;
    callerFrameBuffer.attach(callerTexture);
    OGL::ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, callerFrameBuffer.objectID());
    // No shader is attached: the program is there to be current, so that the snapshots can compare
    // its name.
    OGL::Program callerProgram;
    callerProgram.link(true);
    callerProgram.enable();
    // Units 0 and 1 are about to be used by the pass, so their bindings must be put back. Unit 5
    // is left active below, so the pass has to restore an active unit that it does not use for a
    // source.
    for (unsigned unit : { 0u, 1u, 5u }) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, callerTexture.objectID());
    }
    glActiveTexture(GL_TEXTURE5);
    glViewport(1, 2, 3, 4);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    // A scissor box of one texel, like the 3 x 4 viewport above, would cut the drawing short if
    // the pass kept it, so the texel check at the end also shows that the pass sets its own.
    glScissor(0, 0, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 2, 0, 2, -1, 1);
    glMatrixMode(GL_TEXTURE);
    glMultiTexCoord4f(GL_TEXTURE0, 0.25f, 0.5f, 0.75f, 1.0f);
    const CallerState before = CallerState::now();
    const OGL::ObjectCounts counts = OGL::Library::objectCounts();

    {
        VLK::ShaderProgramProxyOGLAutoLock lock(*upProxy_);
        // The units are crossed on purpose to the list order. Were the sources swapped, red would
        // be 0.5 * 10 + 100 = 105 instead of 0.5 * 100 + 10 = 60.
        VLK::renderTo(target, lock, { { 1, &first }, { 0, &second } }, [](OGL::Program& program) {
            glUniform1i(glGetUniformLocation(program.objectID(), "oFirst"), 1);
            glUniform1i(glGetUniformLocation(program.objectID(), "oSecond"), 0);
            glUniform1f(glGetUniformLocation(program.objectID(), "oScale"), 0.5f);
        });
    }
    EXPECT_TRUE(CallerState::now() == before);
    EXPECT_EQ(OGL::Library::objectCounts().framebuffers, counts.framebuffers);
    EXPECT_EQ(first.boundTexUnit(), ImageGPU::unbound);
    // The caller's state has served its purpose; it is cleared so that the read-back below does
    // not run under it.
    OGL::Program::disable();
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    OGL::ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glActiveTexture(GL_TEXTURE0);

    // 0.5 * (100, 60, 20, 200) + (10, 20, 30, 40), rounded by the 8-bit target.
    VLKTest::TaggedPtr<ImageCPU> image = VLKTest::makeTagged<ImageCPU>(
        ImageCPU::PIXEL_FORMAT_RGBA8, target.physicalWidth(), target.physicalHeight(), kExtent, 3, 4, 0, 0);
    {
        // The size is read before release() hands the texture on. An image of the full physical
        // size is put around that texture so that readBack covers the spare texels too, and the
        // texture then returns to target at its old size, since the loops below still ask target
        // for its physical size.
        const size2 physical = target.physicalSize();
        ImageGPU whole(int2(3, 4), physical, target.release(), kExtent);
        whole.readBack(*image);
        ImageGPU back(int2(3, 4), size, whole.release(), kExtent);
        target = std::move(back);
    }
    for (std::size_t y = 0; y < target.physicalHeight(); ++y)
        for (std::size_t x = 0; x < target.physicalWidth(); ++x) {
            const VLK::PixelRGBA8 p = image->pixels_RGBA8()[y * target.physicalWidth() + x];
            const bool inside = x < size.i && y < size.j;
            const std::array<int, 4> expected
                = inside ? std::array<int, 4> { 60, 50, 40, 140 } : std::array<int, 4> { 7, 7, 7, 7 };
            ASSERT_EQ((std::array<int, 4> { p.r, p.g, p.b, p.a }), expected) << x << ", " << y;
        }
}

// The pass of kKernel with oScale 1 over two 4 x 4 sources of (10, 20, 30, 40)
// and (1, 2, 3, 4) into `target`, then the target's texel (1, 1).
std::array<int, 4> drawSum(ImageGPU& target, VLK::ShaderProgramProxyOGLAutoLock& lock)
{
    ImageGPU first(int2(0, 0), size2(4, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    ImageGPU second(int2(0, 0), size2(4, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    first.copyImageData(int2(0, 0), size2(4, 4), GL_RGBA, GL_UNSIGNED_BYTE, filled(16, 10, 20, 30, 40).data(), kExtent);
    second.copyImageData(int2(0, 0), size2(4, 4), GL_RGBA, GL_UNSIGNED_BYTE, filled(16, 1, 2, 3, 4).data(), kExtent);
    VLK::renderTo(target, lock, { { 0, &first }, { 1, &second } }, [](OGL::Program& program) {
        glUniform1i(glGetUniformLocation(program.objectID(), "oFirst"), 0);
        glUniform1i(glGetUniformLocation(program.objectID(), "oSecond"), 1);
        glUniform1f(glGetUniformLocation(program.objectID(), "oScale"), 1.0f);
    });
    // A CPU image of one pixel placed at (1, 1) matches the region read back, so the wanted texel
    // is its element 0.
    ImageCPU texel(ImageCPU::PIXEL_FORMAT_RGBA8, 1, 1, kExtent, 1, 1, 0, 0);
    target.readBack(texel, int2(1, 1), size2(1, 1));
    const VLK::PixelRGBA8 p = texel.pixels_RGBA8()[0];
    return { p.r, p.g, p.b, p.a };
}

// Nested auto-locks: the inner one's end drops the lock count to 0, yet the
// outer one still names the program; clearAll must not delete it under the
// outer guard's pass (which read freed memory before).
TEST_F(RenderPassTest, AnOuterAutoLockStillDrawsAfterTheInnerOneEndedAndAClear)
{
    ImageGPU target(int2(0, 0), size2(4, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const std::array<int, 4> sum { 11, 22, 33, 44 };
    VLK::ShaderProgramProxyOGLAutoLock outer(*upProxy_);
    {
        VLK::ShaderProgramProxyOGLAutoLock inner(*upProxy_);
        EXPECT_EQ(drawSum(target, inner), sum);
    }
    // The count is 0 although outer is still alive, so it cannot tell clearAll that the program is
    // in use.
    EXPECT_EQ(upProxy_->GetLockCount(), 0);
    VLK::ImageRuntime::Library::shaderManager()->clearAll();
    ASSERT_TRUE(upProxy_->HasProgram());
    EXPECT_EQ(drawSum(target, outer), sum);
}

// With the caller's attribute and matrix stacks full, a pass pushes nothing:
// no GL_STACK_OVERFLOW, and every entry of the caller's stacks, and the state
// on top of them, is as the caller left it.
TEST_F(RenderPassTest, APassWorksWithTheCallersStacksFull)
{
    ImageGPU target(int2(0, 0), size2(4, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const GLint attribDepth = integer(GL_MAX_ATTRIB_STACK_DEPTH);
    const GLint projectionDepth = integer(GL_MAX_PROJECTION_STACK_DEPTH);
    const GLint modelViewDepth = integer(GL_MAX_MODELVIEW_STACK_DEPTH);
    // Entry n of each stack tells itself apart: blending on for odd n, a
    // translation by n in the matrices.
    auto blendOf = [](GLint n) { return n % 2 == 1; };
    // Each push saves the blend flag set just before it, so entry n holds blendOf(n). The
    // attribute stack starts empty and takes attribDepth pushes; the live flag set after the loop
    // belongs to no entry.
    for (GLint n = 0; n < attribDepth; ++n) {
        blendOf(n) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        glPushAttrib(GL_ENABLE_BIT);
    }
    blendOf(attribDepth) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    // A matrix stack's depth counts the current matrix, so depth - 1 pushes fill it: with depth 4,
    // the entries 1 to 3 are pushed and 4 stays current. Loading the identity each time keeps the
    // translations from adding up.
    auto fill = [](GLenum mode, GLint depth) {
        glMatrixMode(mode);
        for (GLint n = 1; n < depth; ++n) {
            glLoadIdentity();
            glTranslatef(static_cast<float>(n), 0.0f, 0.0f);
            glPushMatrix();
        }
        glLoadIdentity();
        glTranslatef(static_cast<float>(depth), 0.0f, 0.0f);
    };
    fill(GL_PROJECTION, projectionDepth);
    fill(GL_MODELVIEW, modelViewDepth);
    ASSERT_EQ(integer(GL_ATTRIB_STACK_DEPTH), attribDepth);
    ASSERT_EQ(integer(GL_PROJECTION_STACK_DEPTH), projectionDepth);
    ASSERT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelViewDepth);
    const CallerState before = CallerState::now();

    {
        VLK::ShaderProgramProxyOGLAutoLock lock(*upProxy_);
        EXPECT_EQ(drawSum(target, lock), (std::array<int, 4> { 11, 22, 33, 44 }));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(CallerState::now() == before);
    EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), attribDepth);
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), projectionDepth);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelViewDepth);

    // Popping runs from the last entry down to 0, and each pop brings back the blend flag saved
    // with that entry.
    for (GLint n = attribDepth; n-- > 0;) {
        glPopAttrib();
        ASSERT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, blendOf(n)) << "attribute entry " << n;
    }
    // Element 12 of a column-major matrix is the x translation, which is n for entry n. The last
    // matrix is not popped, as GL reports a stack underflow for that; it is reset to the identity
    // instead.
    auto expectEntries = [](GLenum mode, GLenum matrix, GLint depth) {
        glMatrixMode(mode);
        for (GLint n = depth; n >= 1; --n) {
            GLfloat m[16];
            glGetFloatv(matrix, m);
            ASSERT_EQ(m[12], static_cast<float>(n)) << "matrix entry " << n;
            if (n > 1)
                glPopMatrix();
        }
        glLoadIdentity();
    };
    expectEntries(GL_PROJECTION, GL_PROJECTION_MATRIX, projectionDepth);
    expectEntries(GL_MODELVIEW, GL_MODELVIEW_MATRIX, modelViewDepth);
    glDisable(GL_BLEND);
}

TEST_F(RenderPassTest, RefusedPassesChangeNothing)
{
    ImageGPU image(int2(0, 0), size2(4, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    ImageGPU empty;
    // The lock is taken before the snapshot, so the comparison at the end covers the refused
    // renderTo calls alone.
    VLK::ShaderProgramProxyOGLAutoLock lock(*upProxy_);
    const CallerState before = CallerState::now();
    VLKTest::expectThrow<VLK::ParameterException>(
        [&] {
            VLK::renderTo(image, lock, { { 0, &image } });
        },
        kUnit, "The target image is also a source");
    VLKTest::expectThrow<VLK::ParameterException>(
        [&] {
            VLK::renderTo(empty, lock, { { 0, &image } });
        },
        kUnit, "The target image holds no texture");
    VLKTest::expectThrow<VLK::ParameterException>(
        [&] {
            VLK::renderTo(image, lock, { { 0, &empty } });
        },
        kUnit, "A source image holds no texture");
    EXPECT_TRUE(CallerState::now() == before);
}

} // namespace
