// Devices this machine does not have, made by masking one extension at a time:
// each time the library must take its documented other route or refuse with
// its documented error, and leave nothing behind.
#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/ExtensionManager.h"
#include "ogl/Texture2D.h"
#include "ogl/TextureRECT.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ShaderTestSupport.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace VLK {
namespace {

using Extension = OGL::ExtensionManager::teExtension;

// Reports one extension as missing whatever the real device offers, so a test needs no special
// hardware. Call it before start(), because the tests expect the runtime to find the mask in place
// when it comes up.
void mask(Extension extension)
{
    OGL::ExtensionManager::Instance()->setOverride(extension, false);
}

// The n * 7 part repeats after 256 bytes; adding n / 251 shifts the sequence by one every 251
// bytes, so a row or block copied to the wrong place does not match. Byte 1 is 7; byte 251 is 1757
// + 1 = 1758, stored as 222.
std::vector<std::uint8_t> pattern(std::size_t bytes)
{
    std::vector<std::uint8_t> result(bytes);
    for (std::size_t n = 0; n < bytes; ++n)
        result[n] = static_cast<std::uint8_t>(n * 7 + n / 251);
    return result;
}

// The fixture's context current, the runtime brought up on it after the test
// has masked what it needs (start()), and taken down at the end.
class DeviceVarietyTest : public VLKTest::GLFixture {
protected:
    // Kept out of SetUp() so that each test can set its masks first.
    void start() { ImageRuntime::Library::initialize(&context(), VideoMemory::Configuration()); }

    void TearDown() override
    {
        // A test may fail before start() or end the runtime itself, as the pixel-buffer test does
        // after each pass, so only a runtime that is still up is terminated. This comes before the
        // fixture's teardown because the runtime was given the fixture's context.
        if (ImageRuntime::Library::isInitialized())
            ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }
};

TEST_F(DeviceVarietyTest, WithoutPixelBuffersUploadsGoDirectlyAndWriteTheSameTexels)
{
    const struct {
        const char* name;
        bool masked;
    } kCases[] = { { "pixel buffers", false }, { "no pixel buffers", true } };
    // These 84000 bytes fit in one buffer of 262144 bytes, which is why the unmasked pass below
    // expects exactly one buffer and one counted upload.
    const std::vector<std::uint8_t> source = pattern(300 * 70 * 4);
    std::vector<std::uint8_t> written[2];
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(kCases[c].name);
        if (kCases[c].masked) {
            // Both names must go, since either extension alone provides pixel buffers.
            mask(OGL::ExtensionManager::EXTENSION_ARB_PIXEL_BUFFER_OBJECT);
            mask(OGL::ExtensionManager::EXTENSION_EXT_PIXEL_BUFFER_OBJECT);
        }
        start();
        {
            // The inner scope destroys the upload and the image while their runtime still exists;
            // terminate() follows it.
            TextureUpload upload;
            ImageGPU image(
                int2(0, 0), size2(300, 70), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, PixelExtentInWorldSpace(1, 1), true);
            upload.asyncUpload(image.texture(), 0, 0, 0, 300, 70, OGL::Texture::FORMAT_RGBA,
                OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(), 0);
            written[c] = VLKTest::readTexels(*image.texture());
            const TexturePool::Statistics statistics = TexturePool::Instance()->statistics();
            // Right texels alone would not tell which route was taken. The counters do: without
            // pixel buffers nothing is created, no buffer bytes are held and no upload is counted.
            EXPECT_EQ(statistics.pixelBuffer.created, kCases[c].masked ? 0u : 1u);
            EXPECT_EQ(statistics.pixelBufferBytes, kCases[c].masked ? 0u : 262144u);
            EXPECT_EQ(upload.uploadCount(), kCases[c].masked ? 0u : 1u);
        }
        // Each pass ends its own runtime so that the next start() meets the new masks and a new
        // pool whose statistics start at zero.
        ImageRuntime::Library::terminate();
        OGL::ExtensionManager::Instance()->clearOverrides();
    }
    EXPECT_EQ(written[0], source);
    EXPECT_EQ(written[1], source);
}

TEST_F(DeviceVarietyTest, WithoutNonPowerOfTwoTexturesThereIsNoPoolButShadersWork)
{
    // Initialisation still succeeds with this mask. Only the pool is absent, so code that needs it
    // must report that, while the shader manager, checked last, must work as usual.
    mask(OGL::ExtensionManager::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO);
    start();
    EXPECT_EQ(ImageRuntime::Library::texturePool(), nullptr);
    EXPECT_EQ(TexturePool::Instance(), nullptr);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [] {
                      ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8,
                          PixelExtentInWorldSpace(1, 1), false);
                  },
                  "image_runtime/images/ImageGPU"),
        "No texture pool for the current context: its device lacks non-power-of-two textures or the runtime was "
        "initialised without a context");
    // Uploads need a pool for their pixel buffers.
    {
        TextureUpload upload;
        // Made directly and not through an image, which would already throw here. Its 8 by 8 size
        // is a power of two, so it is valid under the mask.
        OGL::Texture2D texture(OGL::Texture::INTERNAL_FORMAT_RGBA8, 8, 8, false, nullptr);
        const std::vector<std::uint8_t> source = pattern(8 * 8 * 4);
        EXPECT_EQ(VLKTest::thrownMessage<InternalException>([&] {
            upload.asyncUpload(
                &texture, 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(), 0);
        }),
            "No texture pool for the current context to take pixel buffers from");
    }

    ShaderManagerOGL* manager = ShaderManagerOGL::Instance();
    ASSERT_NE(manager, nullptr);
    {
        // The scope ends the proxy's life before the last check: the manager's count must go from
        // 1 to 0 with it.
        ShaderProgramProxyOGL proxy;
        proxy.add(VertexShaderSourceOGL(String(VLKTest::kVersion120) + VLKTest::kVertexMainBlue));
        const OGL::Program* program = proxy.LockOglProgram();
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(manager->GetNumShaders(), 1u);
        EXPECT_EQ(VLKTest::drawnPixel(program), VLKTest::kBlue);
        proxy.UnlockOglProgram();
    }
    EXPECT_EQ(manager->GetNumShaders(), 0u);
}

TEST_F(DeviceVarietyTest, WithoutFrameBufferObjectsClientStorageUploadIsRefusedAndChangesNothing)
{
    mask(OGL::ExtensionManager::EXTENSION_EXT_FRAMEBUFFER_OBJECT);
    start();
    TextureUpload upload;
    const std::vector<std::uint8_t> before = pattern(32 * 32 * 4);
    OGL::Texture2D destination(OGL::Texture::INTERNAL_FORMAT_RGBA8, 32, 32, false, before.data());
    // A constant fill that differs from the destination's pattern, so a copy made in spite of the
    // refusal would show in the texels.
    std::vector<std::uint8_t> client(64 * 64 * 4, 0x5a);
    OGL::TextureRECT rect(OGL::Texture::INTERNAL_FORMAT_RGBA8, 64, 64, client.data());
    // Taken once both textures exist, so that a difference after the refusal can only come from
    // clientStorageUpload.
    const OGL::ObjectCounts counts = OGL::Library::objectCounts();
    // Starts at -1 so that the later check for 0 cannot pass on a query that wrote nothing.
    GLint rectBinding = -1, viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [&] {
                      upload.clientStorageUpload(&destination, &rect, 0, 0, 0, 32, 32, OGL::Texture::FORMAT_RGBA,
                          OGL::Texture::TYPE_UNSIGNED_BYTE, false);
                  },
                  "image_runtime/images/TextureUpload"),
        "clientStorageUpload: the current context lacks GL_EXT_framebuffer_object");
    EXPECT_EQ(OGL::Library::objectCounts(), counts) << "no frame buffer made";
    EXPECT_EQ(VLKTest::readTexels(destination), before);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &rectBinding);
    EXPECT_EQ(rectBinding, 0);
    GLint after[4] = {};
    glGetIntegerv(GL_VIEWPORT, after);
    // Copied into vectors because comparing the arrays themselves would compare addresses.
    EXPECT_EQ(std::vector<GLint>(after, after + 4), std::vector<GLint>(viewport, viewport + 4));

    // The device still has its pool and the direct and chunked routes.
    ASSERT_NE(TexturePool::Instance(), nullptr);
    ImageGPU image(int2(0, 0), size2(32, 32), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, PixelExtentInWorldSpace(1, 1), true);
    // Uses the same upload object that was refused above, which shows that the refusal left it
    // usable.
    upload.asyncUpload(image.texture(), 0, 0, 0, 32, 32, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
        before.data(), 0);
    EXPECT_EQ(VLKTest::readTexels(*image.texture()), before);
}

} // namespace
} // namespace VLK
