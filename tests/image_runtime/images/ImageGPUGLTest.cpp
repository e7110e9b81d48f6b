/*
 * Exercises GPU images against a live OpenGL context: how a texture is drawn from the pool or
 * adopted, bound to units, filled, cleared, released and returned. The fixture brings up the
 * runtime and binds a small texture in the caller's role, and many tests finish by confirming that
 * this binding survived. Results are read back from GL and compared byte by byte, while object
 * counts, memory statistics and pool statistics show who owns a texture at a given moment.
 * Refusals are matched by exception type, unit and message, usually followed by a check that
 * nothing changed.
 */
#include "core/internal/AllocationFailure.h"
#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using VLK::ImageGPU;
using VLK::int2;
using VLK::size2;
using VLKTest::expectThrow;
using VLKTest::readTexels;
namespace OGL = VLK::OGL;

constexpr const char* kUnitGPU = "image_runtime/images/ImageGPU";
// The deprecated calls report their own refusals under this unit, while a missing texture is
// expected under kUnitGPU for them too.
constexpr const char* kUnitDeprecated = "image_runtime/images/ImageGPU_deprecated";
// The expected message is the violated condition itself. The region test below compares the
// pointer c.message with this constant, so its table must use the constant and not a copy of the
// text.
const char* const kStartsBefore = "offsetX() <= rOffset.i && offsetY() <= rOffset.j";
const char* const kEndsAfter
    = "rOffset.i + rSize.i <= offsetX() + width() && rOffset.j + rSize.j <= offsetY() + height()";

const VLK::PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

// Reads per-unit state. GL answers such queries for the active unit only, so the unit is switched
// for the query and then restored. Tests pass GL_TEXTURE_BINDING_2D for a name, or GL_TEXTURE_2D
// to learn whether the target is enabled.
GLuint boundOnUnit(GLenum binding, unsigned unit)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint name = 0;
    glGetIntegerv(binding, &name);
    glActiveTexture(static_cast<GLenum>(active));
    return static_cast<GLuint>(name);
}

// Looks at the active unit only, so the answer depends on which unit the code before it left
// active.
GLuint bound2D()
{
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return static_cast<GLuint>(name);
}

// Returns the GL enum, GL_TEXTURE0 + n, and not the plain unit number n that ImageGPU uses.
GLenum activeUnit()
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return static_cast<GLenum>(active);
}

// Bytes that differ from pixel to pixel and channel to channel.
std::vector<std::uint8_t> pattern(std::size_t width, std::size_t height, unsigned seed)
{
    // Four bytes per pixel, for uploads as RGBA with unsigned bytes.
    std::vector<std::uint8_t> bytes(width * height * 4);
    // Neighbouring bytes differ by 7 in general, and the seed shifts the sequence by 13 per step:
    // seed 1 starts with 13, 20, 27, 34. The term i / 4093 moves the sequence on in large
    // patterns, because 7 * i alone repeats every 256 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + i / 4093) & 0xff);
    return bytes;
}

// Covers level 0 completely, including texels beyond the logical image when the pool has rounded
// the size up. Tests use it to give the texture known contents before an operation that should
// leave them alone.
void fillWhole(OGL::Texture2D& texture, std::uint8_t value)
{
    const std::vector<std::uint8_t> bytes(std::size_t(texture.width(0)) * texture.height(0) * 4, value);
    texture.subImage(0, 0, 0, texture.width(0), texture.height(0), OGL::Texture::FORMAT_RGBA,
        OGL::Texture::TYPE_UNSIGNED_BYTE, bytes.data(), OGL::PixelUnpackParameters());
}

// Ownership passes to the caller, who either wraps the pointer with VLKDeleter or hands it to an
// ImageGPU that adopts it. The tagged new matches the way the library frees the object later.
OGL::Texture2D* newTexture(GLenum internalFormat, unsigned width, unsigned height)
{
    return new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
        OGL::Texture2D(OGL::Texture::GL2InternalFormat(internalFormat), width, height, false, nullptr);
}

// The runtime is up for the fixture's context. A 1 x 1 texture stands for the
// caller's own binding, so each test can see that an operation leaves it alone.
class ImageGPUTest : public VLKTest::GLFixture {
protected:
    // The order matters: the base fixture provides the context, the runtime is initialised for
    // that context, and the texture is created and bound last.
    void SetUp() override
    {
        GLFixture::SetUp();
        VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
        upCallerTexture_.reset(newTexture(GL_RGBA8, 1, 1));
        glBindTexture(GL_TEXTURE_2D, upCallerTexture_->objectID());
    }
    // Runs in the reverse order of SetUp, so the texture and the runtime are gone before the base
    // fixture takes the context down.
    void TearDown() override
    {
        upCallerTexture_.reset();
        VLK::ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }

    GLuint callerTexture() const { return upCallerTexture_->objectID(); }
    // Also notices an operation that leaves another unit active, because the caller's texture is
    // bound on the original unit.
    void expectCallerBinding() const { EXPECT_EQ(bound2D(), callerTexture()); }

private:
    // Owned outside the pool, so the pool statistics do not include it.
    std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>> upCallerTexture_;
};

TEST_F(ImageGPUTest, SizeAndPhysicalSizeFollowThePoolRounding)
{
    // Without exactSize the texture may be larger than the image: 1000 x 700 gets 1024 x 1024.
    // Larger sides are not taken up to the next power of two, since 1500 becomes 1536 and not
    // 2048.
    const struct {
        size2 size;
        bool exactSize;
        size2 physical;
    } kCases[] = {
        { size2(1000, 700), false, size2(1024, 1024) },
        { size2(1000, 700), true, size2(1000, 700) },
        { size2(1500, 3000), false, size2(1536, 3072) },
        { size2(3, 5), false, size2(4, 8) },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.size << " exact " << c.exactSize);
        const ImageGPU image(int2(-4, 9), c.size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, c.exactSize);
        // The logical size stays as requested even when the texture behind it is larger.
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.offset(), int2(-4, 9));
        EXPECT_EQ(image.physicalSize(), c.physical);
        EXPECT_EQ(image.physicalWidth(), c.physical.i);
        EXPECT_EQ(image.physicalHeight(), c.physical.j);
        EXPECT_EQ(image.targetPlatform(), VLK::TARGET_PLATFORM_GPU);
        EXPECT_EQ(image.boundTexUnit(), ImageGPU::unbound);
        EXPECT_EQ(image.texture()->format(), OGL::Texture::INTERNAL_FORMAT_RGBA8);
    }
    // The rectangle constructor must take both offset and size from the rectangle.
    const ImageGPU fromRect(
        VLK::IntegerRect(int2(2, 3), size2(20, 30)), ImageGPU::GPU_PIXEL_FORMAT_RGB32F, kExtent, true);
    EXPECT_EQ(fromRect.offset(), int2(2, 3));
    EXPECT_EQ(fromRect.physicalSize(), size2(20, 30));
    EXPECT_EQ(fromRect.pixelFormat(), ImageGPU::GPU_PIXEL_FORMAT_RGB32F);
    expectCallerBinding();
}

// Both translations, through the drawing and the adopting constructors, and
// the name each format is written as.
TEST_F(ImageGPUTest, EveryFormatMapsToItsInternalFormatAndBack)
{
    // The 8-bit luminance formats map to the unsized GL_LUMINANCE and GL_LUMINANCE_ALPHA. The
    // sized GL_LUMINANCE8 and GL_LUMINANCE8_ALPHA8 have no way back and are refused in the next
    // test.
    const struct {
        ImageGPU::tePixelFormat format;
        GLenum internalFormat;
        const char* name;
    } kCases[] = {
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA8, GL_RGBA8, "GPU_PIXEL_FORMAT_RGBA8" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA16, GL_RGBA16, "GPU_PIXEL_FORMAT_RGBA16" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA16F, GL_RGBA16F_ARB, "GPU_PIXEL_FORMAT_RGBA16F" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, GL_RGBA32F_ARB, "GPU_PIXEL_FORMAT_RGBA32F" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGB8, GL_RGB8, "GPU_PIXEL_FORMAT_RGB8" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGB16, GL_RGB16, "GPU_PIXEL_FORMAT_RGB16" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGB16F, GL_RGB16F_ARB, "GPU_PIXEL_FORMAT_RGB16F" },
        { ImageGPU::GPU_PIXEL_FORMAT_RGB32F, GL_RGB32F_ARB, "GPU_PIXEL_FORMAT_RGB32F" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE8, GL_LUMINANCE, "GPU_PIXEL_FORMAT_LUMINANCE8" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE16F, GL_LUMINANCE16F_ARB, "GPU_PIXEL_FORMAT_LUMINANCE16F" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE32F, GL_LUMINANCE32F_ARB, "GPU_PIXEL_FORMAT_LUMINANCE32F" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA8, GL_LUMINANCE_ALPHA, "GPU_PIXEL_FORMAT_LUMINANCE_ALPHA8" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA16F, GL_LUMINANCE_ALPHA16F_ARB,
            "GPU_PIXEL_FORMAT_LUMINANCE_ALPHA16F" },
        { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA32F, GL_LUMINANCE_ALPHA32F_ARB,
            "GPU_PIXEL_FORMAT_LUMINANCE_ALPHA32F" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ostringstream written;
        written << c.format;
        EXPECT_EQ(written.str(), c.name);
        // First direction: the image picks the internal format for the texture it draws from the
        // pool.
        const ImageGPU drawn(int2(0, 0), size2(8, 4), c.format, kExtent, true);
        EXPECT_EQ(OGL::Texture::InternalFormat2GL(drawn.texture()->format()), c.internalFormat);

        // Second direction: the image derives its pixel format from a texture made elsewhere. The
        // raw pointer is not deleted here, because the adopting image takes ownership.
        OGL::Texture2D* texture = newTexture(c.internalFormat, 8, 4);
        const ImageGPU adopted(int2(1, 1), size2(8, 4), texture, kExtent);
        EXPECT_EQ(adopted.pixelFormat(), c.format);
        EXPECT_EQ(adopted.texture(), texture);
        EXPECT_EQ(adopted.targetPlatform(), VLK::TARGET_PLATFORM_GPU);
    }
    // 14 is the value of the undefined format and has a name of its own, while 15 and -1 lie
    // outside the enumeration and are written as UNKNOWN.
    for (const auto& [value, name] :
        { std::pair<int, const char*> { 14, "GPU_PIXEL_FORMAT_UNDEFINED" }, { 15, "UNKNOWN" }, { -1, "UNKNOWN" } }) {
        std::ostringstream written;
        written << static_cast<ImageGPU::tePixelFormat>(value);
        EXPECT_EQ(written.str(), name);
    }
}

TEST_F(ImageGPUTest, RefusedFormatsAndTexturesTakeNothing)
{
    // Taken before the first refusal, so that equal counts at the end prove that no refused
    // constructor left a GL object behind.
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    for (int value : { 14, 15, -1 })
        expectThrow<VLK::ParameterException>(
            [&] { ImageGPU(int2(0, 0), size2(4, 4), static_cast<ImageGPU::tePixelFormat>(value), kExtent, false); },
            kUnitGPU, "invalid pixel format", 415);
    EXPECT_EQ(OGL::Library::objectCounts(), before);

    for (GLenum refused : { GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_RGBA }) {
        // The smart pointer keeps ownership, because a constructor that throws has not adopted the
        // texture. If it deleted the texture all the same, the object would be destroyed twice.
        std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>> texture(newTexture(refused, 4, 4));
        expectThrow<VLK::ParameterException>(
            [&] { ImageGPU(int2(0, 0), size2(4, 4), texture.get(), kExtent); }, kUnitGPU, "invalid pixel format", 485);
    }
    // The cast selects the constructor that adopts a texture.
    expectThrow<VLK::InternalException>(
        [&] { ImageGPU(int2(0, 0), size2(4, 4), static_cast<OGL::Texture2D*>(nullptr), kExtent); }, kUnitGPU,
        "Enforce pTexture != NULL", 76);

    // Sides the pool's 32-bit extents cannot express are refused, not cut
    // (4294967312 x 16 was an image over a 16 x 16 texture).
    const struct {
        size2 size;
        const char* message;
    } kTooLarge[] = {
        { size2((std::size_t(1) << 32) + 16, 16),
            "ImageGPU: 4294967312 x 16 pixels do not fit a texture, whose sides are at most 4294967295 texels" },
        { size2(16, std::size_t(1) << 32),
            "ImageGPU: 16 x 4294967296 pixels do not fit a texture, whose sides are at most 4294967295 texels" },
    };
    // The two constructors that allocate must refuse alike. Cut to 32 bits, the sides 2^32 + 16
    // and 2^32 would have become 16 and 0.
    for (const auto& c : kTooLarge) {
        expectThrow<VLK::ParameterException>(
            [&] { ImageGPU(int2(0, 0), c.size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false); }, kUnitGPU,
            c.message);
        expectThrow<VLK::ParameterException>(
            [&] { ImageGPU(VLK::IntegerRect(int2(0, 0), c.size), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false); },
            kUnitGPU, c.message);
    }
    EXPECT_EQ(OGL::Library::objectCounts(), before);
}

TEST_F(ImageGPUTest, TextureOfADestroyedImageIsHandedOutAgain)
{
    // Kept only to compare addresses; the texture itself outlives the inner scope because the pool
    // holds it.
    const OGL::Texture2D* first = nullptr;
    {
        const ImageGPU image(int2(0, 0), size2(1000, 700), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
        first = image.texture();
    }
    const OGL::ObjectCounts afterReturn = OGL::Library::objectCounts();
    const std::uint64_t reusedBefore = VLK::TexturePool::Instance()->statistics().texture2D.reused;
    // 900 x 1000 rounds up to the same 1024 x 1024 as 1000 x 700, so the pooled texture fits
    // although the requested sizes differ.
    const ImageGPU again(int2(5, 5), size2(900, 1000), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    EXPECT_EQ(again.texture(), first);
    EXPECT_EQ(VLK::TexturePool::Instance()->statistics().texture2D.reused, reusedBefore + 1);
    // Equal counts mean that the second image caused no GL object to be created.
    EXPECT_EQ(OGL::Library::objectCounts(), afterReturn);
    const ImageGPU otherFormat(int2(0, 0), size2(1000, 700), ImageGPU::GPU_PIXEL_FORMAT_RGBA16F, kExtent, false);
    EXPECT_NE(otherFormat.texture(), first);
    expectCallerBinding();
}

TEST_F(ImageGPUTest, BindStateMachine)
{
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    const GLuint name = image.texture()->objectID();
    // Remembered so that the end of the test can show that binding, enabling and environment calls
    // all left the active unit alone.
    const GLenum active = activeUnit();

    // Unbinding an image that is not bound is allowed and changes nothing.
    image.bindDefault();
    EXPECT_EQ(image.boundTexUnit(), ImageGPU::unbound);
    image.bind(2);
    // Binding again to the same unit is accepted; only a different unit is refused.
    image.bind(2);
    EXPECT_EQ(image.boundTexUnit(), 2);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 2), name);
    // An image records one unit at a time, so it must be unbound before it can move. The refusal
    // has to come before any GL call: unit 3 stays empty and the record stays at 2.
    expectThrow<VLK::InternalException>(
        [&] { image.bind(3); }, kUnitGPU, "Image currently bound to a different unit", 123);
    EXPECT_EQ(image.boundTexUnit(), 2);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 3), 0u);

    image.setEnvironment(OGL::TextureUnit::ENVIRONMENT_DECAL);
    GLint mode = 0;
    // The environment mode belongs to a texture unit, so unit 2 must be active for the query, and
    // the previous unit is then restored.
    glActiveTexture(GL_TEXTURE2);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glActiveTexture(active);
    EXPECT_EQ(mode, GL_DECAL);

    image.bindDefault();
    EXPECT_EQ(image.boundTexUnit(), ImageGPU::unbound);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 2), 0u);
    // After bindDefault the image is free to go to the unit that was refused above.
    image.bind(3);
    EXPECT_EQ(image.boundTexUnit(), 3);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 3), name);
    image.bindDefault();

    // An unbound image names no unit for its environment.
    EXPECT_THROW(image.setEnvironment(OGL::TextureUnit::ENVIRONMENT_REPLACE), VLK::ParameterException);

    // Enabling takes its unit as an argument and works although the image is not bound at this
    // point.
    image.enable(4);
    EXPECT_TRUE(boundOnUnit(GL_TEXTURE_2D, 4) != 0);
    image.disable(4);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_2D, 4), 0u);
    EXPECT_EQ(activeUnit(), active);
    expectCallerBinding();
}

TEST_F(ImageGPUTest, DestroyingABoundImageUnbindsItsUnit)
{
    GLuint name = 0;
    {
        // The inner scope makes the destructor run while the image is still bound to unit 1.
        ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
        name = image.texture()->objectID();
        image.bind(1);
        EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 1), name);
    }
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 1), 0u);
    // The texture went back to the pool, not to GL.
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    // Unbinding unit 1 in the destructor must not disturb the caller's texture on the active unit.
    expectCallerBinding();
}

TEST_F(ImageGPUTest, ReleaseHandsTheTextureToTheCaller)
{
    // Declared outside the scope so that the texture outlives the image that gives it up.
    std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>> released;
    {
        ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
        const OGL::Texture2D* held = image.texture();
        image.bind(1);
        released.reset(image.release());
        EXPECT_EQ(released.get(), held);
        EXPECT_EQ(image.texture(), nullptr);
        // Releasing drops the texture but keeps the unit number. That is why bindDefault gets as
        // far as the texture check and throws, whereas a default-constructed image, which is not
        // bound, accepts the call.
        EXPECT_EQ(image.boundTexUnit(), 1);
        expectThrow<VLK::InternalException>([&] { image.bindDefault(); }, kUnitGPU, "No Texture Object specified", 135);
    }
    // The destructor of the released image neither unbound unit 1 nor returned anything.
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 1), released->objectID());
    // The released texture never reached the pool, so an image of the same size and format must
    // get a different one.
    const ImageGPU next(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    EXPECT_NE(next.texture(), released.get());
    // Nobody tracks this binding any more, so the test clears unit 1 itself before the texture is
    // deleted.
    OGL::TextureUnit::Unit(1)->bind2DDefault();
}

TEST_F(ImageGPUTest, CopyImageDataFillsTheImageAtItsOffset)
{
    // The exact size makes the texture 100 x 50, so the texels read back can be compared directly
    // with the uploaded pixels.
    ImageGPU image(int2(10, 20), size2(100, 50), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const std::vector<std::uint8_t> pixels = pattern(100, 50, 1);
    // Region offsets are in the same pixel space as the image offset: (10, 20) is texel (0, 0)
    // here.
    image.copyImageData(int2(10, 20), size2(100, 50), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(),
        VLK::PixelExtentInWorldSpace(2.0f, 3.0f));
    EXPECT_EQ(readTexels(*image.texture()), pixels);
    EXPECT_EQ(image.pixelExtent(), VLK::PixelExtentInWorldSpace(2.0f, 3.0f));
    expectCallerBinding();

    // 40 x 10 pixels out of a source whose rows are 64 pixels long, to (30, 25).
    const std::vector<std::uint8_t> source = pattern(64, 10, 2);
    // The last argument is the row length of the source in pixels. With 0, as other tests pass it,
    // the rows follow each other without a gap. The target (30, 25) is texel (20, 5).
    image.copyImageData(source.data(), int2(30, 25), size2(40, 10), VLK::PixelExtentInWorldSpace(4.0f, 5.0f), GL_RGBA,
        GL_UNSIGNED_BYTE, 64);
    std::vector<std::uint8_t> expected = pixels;
    // The first byte copied goes to ((0 + 5) * 100 + 20) * 4 = 2080 and comes from source byte 0;
    // the next row starts 400 bytes later in the image and 256 bytes later in the source.
    for (std::size_t row = 0; row < 10; ++row)
        for (std::size_t byte = 0; byte < 40 * 4; ++byte)
            expected[((row + 5) * 100 + 20) * 4 + byte] = source[row * 64 * 4 + byte];
    EXPECT_EQ(readTexels(*image.texture()), expected);
    // Each successful upload replaces the pixel extent, even when it covers only part of the
    // image.
    EXPECT_EQ(image.pixelExtent(), VLK::PixelExtentInWorldSpace(4.0f, 5.0f));
    expectCallerBinding();
}

TEST_F(ImageGPUTest, CopyImageDataRefusesRegionsOutsideTheImage)
{
    // The image covers 100 x 50 pixels from its offset. For the region at (100, 60) with size 20 x
    // 4 the right end is 120, past the image's end at 110, although the texels 90 to 109 exist in
    // the texture. With the negative offset, -300 + 110 = -190 lies past -200.
    const struct {
        int2 offset;
        int2 regionOffset;
        size2 regionSize;
        const char* message;
    } kCases[] = {
        { int2(10, 20), int2(9, 20), size2(100, 50), kStartsBefore },
        { int2(10, 20), int2(10, 19), size2(1, 1), kStartsBefore },
        { int2(10, 20), int2(10, 20), size2(101, 50), kEndsAfter },
        { int2(10, 20), int2(10, 20), size2(100, 51), kEndsAfter },
        { int2(10, 20), int2(11, 20), size2(100, 50), kEndsAfter },
        // Within the texture (128 x 64) but beyond the image.
        { int2(10, 20), int2(100, 60), size2(20, 4), kEndsAfter },
        // Negative offsets: the region's end lies well past the image's end.
        { int2(-300, -200), int2(-300, -200), size2(110, 50), kEndsAfter },
        { int2(-300, -200), int2(-300, -200), size2(100, 60), kEndsAfter },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.regionOffset << " " << c.regionSize);
        // Drawn without exactSize, so the texture has spare texels that a check against the
        // texture size alone would let through.
        ImageGPU image(c.offset, size2(100, 50), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
        fillWhole(*image.texture(), 0x5a);
        const std::vector<std::uint8_t> before = readTexels(*image.texture());
        // Eight pixels larger than the region in both directions, so that the source would be long
        // enough if an upload went ahead by mistake.
        const std::vector<std::uint8_t> pixels = pattern(c.regionSize.i + 8, c.regionSize.j + 8, 3);
        // Both overloads carry the region check, so each one is called with the same region.
        expectThrow<VLK::ParameterException>(
            [&] {
                image.copyImageData(c.regionOffset, c.regionSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(),
                    VLK::PixelExtentInWorldSpace(2.0f, 2.0f));
            },
            kUnitGPU, c.message, c.message == kStartsBefore ? 178 : 179);
        expectThrow<VLK::ParameterException>(
            [&] {
                image.copyImageData(pixels.data(), c.regionOffset, c.regionSize,
                    VLK::PixelExtentInWorldSpace(2.0f, 2.0f), GL_RGBA, GL_UNSIGNED_BYTE, 0);
            },
            kUnitGPU, c.message, c.message == kStartsBefore ? 268 : 269);
        // Refusal must come before any effect: neither texels nor pixel extent may have changed
        // after both attempts.
        EXPECT_EQ(readTexels(*image.texture()), before);
        EXPECT_EQ(image.pixelExtent(), kExtent);
        expectCallerBinding();
    }
}

// Uploads that GL refuses used to leave only an error flag behind and return
// normally. They are refused before any GL call, texture and pixel extent unchanged.
TEST_F(ImageGPUTest, CopyImageDataRefusesWhatGLWouldRefuseBeforeCallingIt)
{
    // An image of 16 x 16 at (4, 4) over an adopted texture of 8 x 8.
    ImageGPU image(int2(4, 4), size2(16, 16), newTexture(GL_RGBA8, 8, 8), kExtent);
    fillWhole(*image.texture(), 0x5a);
    const std::vector<std::uint8_t> before = readTexels(*image.texture());
    const std::vector<std::uint8_t> pixels = pattern(16, 16, 4);
    // The first two rows pair a packed type with a format of the wrong component count. The last
    // two regions lie inside the 16 x 16 image but not inside the 8 x 8 texture: from (5, 4) a
    // width of 8 starts at texel 1 and ends at 9.
    const struct {
        const char* name;
        int2 offset;
        size2 size;
        unsigned format, type;
        const void* data;
        std::string message;
    } kCases[] = {
        { "packed type without the format's components", int2(4, 4), size2(8, 8), GL_RGB, GL_UNSIGNED_INT_8_8_8_8,
            pixels.data(),
            "ImageGPU::copyImageData: format GL_RGB and type GL_UNSIGNED_INT_8_8_8_8 do not go together "
            "(GL_INVALID_OPERATION)" },
        { "three-component packing with four components", int2(4, 4), size2(8, 8), GL_RGBA, GL_UNSIGNED_SHORT_5_6_5,
            pixels.data(),
            "ImageGPU::copyImageData: format GL_RGBA and type GL_UNSIGNED_SHORT_5_6_5 do not go together "
            "(GL_INVALID_OPERATION)" },
        { "no data", int2(4, 4), size2(8, 8), GL_RGBA, GL_UNSIGNED_BYTE, nullptr,
            "ImageGPU::copyImageData: null pixel data for 8 x 8 pixels" },
        { "beyond the adopted texture", int2(4, 4), size2(16, 16), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(),
            "ImageGPU::copyImageData: 16 x 16 pixels at texel (0, 0) do not fit level 0 of the 8 x 8 texture "
            "(GL_INVALID_VALUE)" },
        { "ending one texel beyond it", int2(5, 4), size2(8, 1), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(),
            "ImageGPU::copyImageData: 8 x 1 pixels at texel (1, 0) do not fit level 0 of the 8 x 8 texture "
            "(GL_INVALID_VALUE)" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        expectThrow<VLK::ParameterException>(
            [&] {
                image.copyImageData(c.offset, c.size, c.format, c.type, c.data, VLK::PixelExtentInWorldSpace(2, 2));
            },
            kUnitGPU, c.message);
        expectThrow<VLK::ParameterException>(
            [&] {
                // The second overload gets a row length of 16, the width of the pattern, and must
                // produce the same messages.
                image.copyImageData(static_cast<const unsigned char*>(c.data), c.offset, c.size,
                    VLK::PixelExtentInWorldSpace(2, 2), c.format, c.type, 16);
            },
            kUnitGPU, c.message);
        EXPECT_EQ(readTexels(*image.texture()), before);
        EXPECT_EQ(image.pixelExtent(), kExtent);
        // An error flag here would mean that GL had been called with the refused arguments.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        expectCallerBinding();
    }

    // What fits the texture goes up; an empty rectangle needs no data.
    image.copyImageData(int2(4, 4), size2(8, 8), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), kExtent);
    // Zero width means there is nothing to read, so the null pointer that was refused for 8 x 8
    // pixels is accepted.
    image.copyImageData(int2(4, 4), size2(0, 8), GL_RGBA, GL_UNSIGNED_BYTE, nullptr, kExtent);
    // The 8 x 8 upload read its rows without gaps, so it used the first 256 bytes of the pattern
    // and not the left half of each 16-pixel row.
    EXPECT_EQ(readTexels(*image.texture()), std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 8 * 8 * 4));
}

// The handler is a plain function without captured state, so the text it collects lives in a
// global that must be cleared before use.
std::string gCapturedGLErrors;
void captureGLError(const char* message)
{
    gCapturedGLErrors += message;
}

// What the checks cannot know, a depth format for a colour texture, GL still
// refuses; the upload reports GL's error instead of returning normally.
TEST_F(ImageGPUTest, CopyImageDataReportsAnErrorGLRaised)
{
    ImageGPU image(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    fillWhole(*image.texture(), 0x5a);
    const std::vector<std::uint8_t> before = readTexels(*image.texture());
    // One float per pixel, which fits the depth format and the float type: the pair is valid in
    // itself and clashes only with the colour texture.
    const std::vector<float> depth(8 * 8, 0.5f);
    gCapturedGLErrors.clear();
    // The fixture's handler, put back below, fails the test on a GL error, so it has to be
    // replaced while one is provoked.
    OGL::Library::setDebugMessageHandler(captureGLError); // the error is expected here
    expectThrow<VLK::InternalException>(
        [&] {
            image.copyImageData(reinterpret_cast<const unsigned char*>(depth.data()), int2(0, 0), size2(8, 8),
                VLK::PixelExtentInWorldSpace(3, 3), GL_DEPTH_COMPONENT, GL_FLOAT, 0);
        },
        kUnitGPU,
        "ImageGPU::copyImageData: uploading 8 x 8 pixels to texel (0, 0) of the 8 x 8 texture failed with "
        "GL_INVALID_OPERATION");
    expectThrow<VLK::InternalException>(
        [&] {
            image.copyImageData(int2(0, 0), size2(8, 8), GL_DEPTH_COMPONENT, GL_FLOAT, depth.data(),
                VLK::PixelExtentInWorldSpace(3, 3));
        },
        kUnitGPU,
        "ImageGPU::copyImageData: uploading 8 x 8 pixels to texel (0, 0) of the 8 x 8 texture failed with "
        "GL_INVALID_OPERATION");
    OGL::Library::setDebugMessageHandler(VLKTest::failOnGLError);
    // The upload must consume the flag it reports; a leftover one would be blamed on a later,
    // unrelated call.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the error was taken";
    // Holds with and without debug output: if it is enabled, the handler must have received text,
    // and if it is not, the text must be empty.
    EXPECT_EQ(OGL::Library::debugOutputEnabled(), !gCapturedGLErrors.empty());
    EXPECT_EQ(readTexels(*image.texture()), before);
    // The new extent may be stored only after GL has accepted the pixels.
    EXPECT_EQ(image.pixelExtent(), kExtent);
    expectCallerBinding();
}

TEST_F(ImageGPUTest, CopyFrameBufferDataCopiesFromTheReadFrameBuffer)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>> source(newTexture(GL_RGBA8, 32, 16));
    const std::vector<std::uint8_t> sourcePixels = pattern(32, 16, 4);
    source->subImage(0, 0, 0, 32, 16, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, sourcePixels.data(),
        OGL::PixelUnpackParameters());
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, source->objectID(), 0);
    // With an incomplete framebuffer the copy below could not work, so the test stops here.
    ASSERT_EQ(gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));

    ImageGPU image(int2(100, 100), size2(20, 10), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    // Cleared to zero so that texels outside the copied rectangle have a known value.
    fillWhole(*image.texture(), 0);
    // Copies 12 x 6 pixels from (5, 4) of the framebuffer to texel (3, 2). The destination counts
    // from the corner of the texture, not from the image offset (100, 100).
    image.copyFrameBufferData(3, 2, 5, 4, 12, 6);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);

    std::vector<std::uint8_t> expected(20 * 10 * 4, 0);
    // The first byte goes to (2 * 20 + 3) * 4 = 172 and comes from (4 * 32 + 5) * 4 = 532; all the
    // differing offsets make swapped arguments visible.
    for (std::size_t row = 0; row < 6; ++row)
        for (std::size_t byte = 0; byte < 12 * 4; ++byte)
            expected[((row + 2) * 20 + 3) * 4 + byte] = sourcePixels[((row + 4) * 32 + 5) * 4 + byte];
    EXPECT_EQ(readTexels(*image.texture()), expected);
    expectCallerBinding();
}

TEST_F(ImageGPUTest, InitializeToTransparentBlackClearsTheWholeTextureWhenItIsLarger)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    // 1000 x 700 without exactSize lies in a 1024 x 1024 texture, which is cleared completely.
    // With exactSize there are no spare texels, and the call leaves the contents as they were.
    for (bool exactSize : { false, true }) {
        SCOPED_TRACE(testing::Message() << "exact " << exactSize);
        ImageGPU image(int2(0, 0), size2(1000, 700), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, exactSize);
        // A non-zero fill, so that cleared texels and untouched ones can be told apart.
        fillWhole(*image.texture(), 0xc3);
        GLuint framebuffer = 0;
        gl.glGenFramebuffersEXT(1, &framebuffer);
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        // The image's texture is the colour attachment of the bound framebuffer while the call
        // runs.
        gl.glFramebufferTexture2DEXT(
            GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, image.texture()->objectID(), 0);
        // Viewport and clear colour get unusual values, so a call that changes them without
        // restoring them is noticed.
        glViewport(1, 2, 3, 4);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);

        image.initializeToTransparentBlack();

        GLint viewport[4];
        GLfloat clearColor[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint> { 1, 2, 3, 4 }));
        EXPECT_EQ(
            std::vector<GLfloat>(clearColor, clearColor + 4), (std::vector<GLfloat> { 0.25f, 0.5f, 0.75f, 1.0f }));
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl.glDeleteFramebuffersEXT(1, &framebuffer);

        const std::vector<std::uint8_t> texels = readTexels(*image.texture());
        const std::size_t expectedBytes = exactSize ? 1000u * 700u * 4u : 1024u * 1024u * 4u;
        ASSERT_EQ(texels.size(), expectedBytes);
        // Comparing the complete texture includes the spare area to the right of and below the
        // image.
        EXPECT_EQ(texels, std::vector<std::uint8_t>(expectedBytes, exactSize ? 0xc3 : 0));
        expectCallerBinding();
    }
}

TEST_F(ImageGPUTest, SettersChangeTheTextureWithoutTouchingTheBinding)
{
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    // Minification and magnification get different values, as do the two wrap directions, so
    // exchanged arguments would show.
    image.setFilter(GL_NEAREST, GL_LINEAR);
    image.setWrap(GL_REPEAT, GL_MIRRORED_REPEAT);
    float border[4] = { 0.25f, 0.5f, 0.75f, 1.0f };
    image.setBorderColor(border);
    expectCallerBinding();

    // Texture parameters can be read only from a bound texture, so the image's texture is bound
    // for the queries and the caller's is put back afterwards.
    glBindTexture(GL_TEXTURE_2D, image.texture()->objectID());
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    GLfloat readBorder[4] = {};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, readBorder);
    glBindTexture(GL_TEXTURE_2D, callerTexture());
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_MIRRORED_REPEAT);
    EXPECT_EQ(std::vector<GLfloat>(readBorder, readBorder + 4), std::vector<GLfloat>(border, border + 4));
}

TEST_F(ImageGPUTest, CopyingIsRefused)
{
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    // Starts without a texture, so the last check can show that the refused assignment gave it
    // none.
    ImageGPU other;
    // A copy would be a second owner, and both destructors would then return the same texture to
    // the pool.
    expectThrow<VLK::InternalException>(
        [&] { ImageGPU copy(image); }, kUnitGPU, "Not implemented: no copying of ImageGPU allowed", 93);
    expectThrow<VLK::InternalException>(
        [&] { other = image; }, kUnitGPU, "Not implemented: no copying of ImageGPU allowed", 100);
    EXPECT_EQ(other.texture(), nullptr);
}

TEST_F(ImageGPUTest, AnImageWithoutTextureRefusesWhatNeedsOne)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    {
        ImageGPU image;
        EXPECT_EQ(image.pixelExtent(), kExtent);
        EXPECT_EQ(image.pixelFormat(), ImageGPU::GPU_PIXEL_FORMAT_UNDEFINED);
        EXPECT_EQ(static_cast<int>(image.pixelFormat()), 14);
        EXPECT_EQ(image.texture(), nullptr);
        EXPECT_EQ(image.size(), size2(0, 0));
        EXPECT_EQ(image.targetPlatform(), VLK::TARGET_PLATFORM_GPU);
        // Accepted without a texture, because an image that is not bound has nothing to undo.
        image.bindDefault();

        const std::vector<std::uint8_t> pixels(16, 0);
        // The upload of an empty rectangle is included: the missing texture is reported even where
        // there would be no pixels to transfer.
        const std::function<void()> kNeedTexture[] = {
            [&] { image.physicalWidth(); },
            [&] { image.physicalSize(); },
            [&] { image.bind(0); },
            [&] { image.setFilter(GL_NEAREST, GL_NEAREST); },
            [&] { image.setWrap(GL_REPEAT, GL_REPEAT); },
            [&] { image.copyImageData(int2(0, 0), size2(0, 0), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), kExtent); },
            [&] { image.copyFrameBufferData(0, 0, 0, 0, 1, 1); },
            [&] { image.initializeToTransparentBlack(); },
            [&] { image.bind_DEPRECATED_2_0(0); },
            [&] { image.unbind_DEPRECATED_2_0(); },
        };
        for (const auto& action : kNeedTexture)
            expectThrow<VLK::InternalException>(action, kUnitGPU, "No Texture Object specified");
    }
    // Taken after the scope ends, so it also covers the destructor of an image that has nothing to
    // return.
    EXPECT_EQ(OGL::Library::objectCounts(), before);
    expectCallerBinding();
}

TEST_F(ImageGPUTest, DoWriteEndsWithThePixelFormat)
{
    const ImageGPU image(int2(1, 2), size2(1000, 700), ImageGPU::GPU_PIXEL_FORMAT_RGBA16F, kExtent, false);
    std::ostringstream out;
    out << image;
    const std::string text = out.str();
    EXPECT_NE(text.find("Image size : 1000 x 700\n"), std::string::npos);
    EXPECT_NE(text.find("Image physical size : 1024 x 1024\n"), std::string::npos);
    // The image writes its format as the number of the enumerator, not as the name that streaming
    // the format alone gives.
    const std::string tail = "\nPixel format : 2\n";
    // Stops the test if the text is shorter than the tail, since the unsigned subtraction in the
    // next line would wrap around.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(ImageGPUTest, DeprecatedBindAndEnableLeaveTheUnitActive)
{
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    const GLuint name = image.texture()->objectID();

    // Unlike bind, this call leaves the unit it used active, so bound2D now reads unit 3.
    image.bind_DEPRECATED_2_0(3);
    EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE3));
    EXPECT_EQ(bound2D(), name);
    glBindTexture(GL_TEXTURE_2D, 0);

    glActiveTexture(GL_TEXTURE0);
    // The largest unsigned value means the unit that is active already: the texture is bound there
    // and no switch takes place.
    image.bind_DEPRECATED_2_0(static_cast<unsigned>(-1));
    EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE0));
    EXPECT_EQ(bound2D(), name);

    // Activates the unit, enables the target and binds the texture in one call.
    image.enable_DEPRECATED_2_0(2);
    EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE2));
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
    EXPECT_EQ(bound2D(), name);
    // The deprecated calls do not record a unit in the image, so its destructor will not unbind
    // for them; the test has to clean up by hand.
    EXPECT_EQ(image.boundTexUnit(), ImageGPU::unbound);

    // Acts on the active unit, which is still unit 2 from the call above.
    image.setEnvironment_DEPRECATED_2_0(GL_BLEND);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_BLEND);

    // Disabling unit 2 from unit 0 restores unit 0 as the active one.
    glActiveTexture(GL_TEXTURE0);
    image.disable_DEPRECATED_2_0(2);
    EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE0));
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 2), 0u);
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
    // GL_MODULATE is GL's initial mode, so unit 2 is handed on in its default state.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);
    // The bind with the largest unsigned value replaced the caller's texture on unit 0. It is put
    // back so that the binding checks in the loop hold.
    glBindTexture(GL_TEXTURE_2D, callerTexture());

    // A unit the device lacks is refused before glActiveTexture would leave
    // GL_INVALID_ENUM (which fails the fixture); nothing changes.
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    const std::string limit = " is not below the device's " + std::to_string(units)
        + " texture units (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)";
    // Units count from 0, so the number of units is itself the first invalid one; 100000 stands
    // for a value far beyond.
    for (unsigned unit : { static_cast<unsigned>(units), 100000u }) {
        expectThrow<VLK::ParameterException>([&] { image.bind_DEPRECATED_2_0(unit); }, kUnitDeprecated,
            "ImageGPU::bind_DEPRECATED_2_0: unit " + std::to_string(unit) + limit);
        expectThrow<VLK::ParameterException>([&] { image.enable_DEPRECATED_2_0(unit); }, kUnitDeprecated,
            "ImageGPU::enable_DEPRECATED_2_0: unit " + std::to_string(unit) + limit);
        // Disabling switches units through a scoped guard, so its refusal comes from that guard's
        // unit with another prefix, while the rest of the text is the same.
        expectThrow<VLK::ParameterException>([&] { image.disable_DEPRECATED_2_0(unit); }, "ogl/ScopedActiveUnit",
            "ScopedActiveUnit: unit " + std::to_string(unit) + limit);
        EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE0));
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
        expectCallerBinding();
    }
}

TEST_F(ImageGPUTest, DeprecatedDisableAndUnbindRefuseATextureThatIsNotThere)
{
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
    const std::string notEnabled = "Texture target is not enabled..can't disable texture";

    // Bound on unit 1 but the target not enabled there; then enabled but another texture bound.
    image.bind_DEPRECATED_2_0(1);
    glActiveTexture(GL_TEXTURE0);
    // Disabling requires both that the target is enabled and that this image's texture is bound.
    // Here the second holds but not the first.
    expectThrow<VLK::InternalException>([&] { image.disable_DEPRECATED_2_0(1); }, kUnitDeprecated, notEnabled, 125);
    EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE0));
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 1), image.texture()->objectID());
    // Now the other way round: the target is enabled on unit 1, but the caller's texture is bound
    // there.
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, callerTexture());
    glActiveTexture(GL_TEXTURE0);
    expectThrow<VLK::InternalException>([&] { image.disable_DEPRECATED_2_0(1); }, kUnitDeprecated, notEnabled, 125);
    EXPECT_EQ(activeUnit(), static_cast<GLenum>(GL_TEXTURE0));
    // Unit 1 is returned to its default state before the next part works on unit 0.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);

    // Unbinding looks at the active unit, where the caller's texture is bound and not the image's,
    // so it refuses and leaves that binding in place.
    expectThrow<VLK::InternalException>(
        [&] { image.unbind_DEPRECATED_2_0(); }, kUnitDeprecated, "Texture not bound", 104);
    EXPECT_EQ(bound2D(), callerTexture());
    glBindTexture(GL_TEXTURE_2D, image.texture()->objectID());
    image.unbind_DEPRECATED_2_0();
    // A successful unbind leaves 0 bound; it does not bring back the earlier texture, which the
    // test therefore binds again.
    EXPECT_EQ(bound2D(), 0u);
    glBindTexture(GL_TEXTURE_2D, callerTexture());
}

TEST_F(ImageGPUTest, ScopedTextureBindRestoreRebindsThePreviousNameAlsoOnException)
{
    // Checked at compile time: the base class cannot be instantiated, and both guard types derive
    // from it.
    static_assert(std::is_abstract<VLK::StateObject>::value, "only the guards are made");
    static_assert(std::is_base_of<VLK::StateObject, VLK::ScopedTextureBindRestore<OGL::Texture2D>>::value, "");
    static_assert(std::is_base_of<VLK::StateObject, VLK::ScopedTextureBindRestore<OGL::Texture2>>::value, "");
    std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>> texture(newTexture(GL_RGBA8, 2, 2));
    {
        // The guard binds in its constructor and restores the earlier name in its destructor, so
        // the inner scope marks how long the texture stays bound.
        VLK::ScopedTextureBindRestore<OGL::Texture2D> guard(texture.get());
        EXPECT_EQ(bound2D(), texture->objectID());
    }
    expectCallerBinding();
    try {
        VLK::ScopedTextureBindRestore<OGL::Texture2> guard(texture.get());
        EXPECT_EQ(bound2D(), texture->objectID());
        // Thrown while the guard is alive; unwinding runs its destructor before the catch block is
        // entered.
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
    expectCallerBinding();

    // No texture: refused before anything is bound.
    expectThrow<VLK::ParameterException>([] { VLK::ScopedTextureBindRestore<OGL::Texture2D> guard(nullptr); },
        "image_runtime/images/ScopedTextureBindRestore", "ScopedTextureBindRestore: null texture");
    expectThrow<VLK::ParameterException>([] { VLK::ScopedTextureBindRestore<OGL::Texture2> guard(nullptr); },
        "image_runtime/images/ScopedTextureBindRestore", "ScopedTextureBindRestore: null texture");
    expectCallerBinding();
}

// The runtime brought up without a pool: the fixture's runtime is replaced by
// one whose device reports no non-power-of-two textures.
TEST_F(ImageGPUTest, WithoutAPoolNothingIsAllocatedAndAdoptedTexturesAreDeleted)
{
    // Created while the first runtime is still up, so the image is alive across the change of
    // runtime.
    VLKTest::TaggedPtr<ImageGPU> adopted
        = VLKTest::makeTagged<ImageGPU>(int2(0, 0), size2(8, 8), newTexture(GL_RGBA8, 8, 8), kExtent);
    VLK::ImageRuntime::Library::terminate();
    // Has to happen between terminate and initialize, because the runtime decides while starting
    // whether there will be a pool.
    OGL::ExtensionManager::Instance()->setOverride(
        OGL::ExtensionManager::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, false);
    VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
    // The rest of the test has no meaning if a pool exists, so it stops here.
    ASSERT_EQ(VLK::ImageRuntime::Library::texturePool(), nullptr);

    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    const VLK::MemoryStatistics memoryBefore = VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT);
    expectThrow<VLK::InternalException>(
        [&] { ImageGPU(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false); }, kUnitGPU,
        "No texture pool for the current context: its device lacks non-power-of-two textures or the runtime was "
        "initialised without a context");
    EXPECT_EQ(OGL::Library::objectCounts(), before);
    // Counts memory blocks as well as GL objects, so a wrapper object left over from the failed
    // constructor would show.
    EXPECT_EQ(VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT).liveBlocks, memoryBefore.liveBlocks);

    // No pool takes the adopted texture back: the destructor deletes it.
    adopted->bind(2);
    EXPECT_NO_THROW(adopted.reset());
    // The earlier count included the adopted texture, so exactly one texture must be gone.
    EXPECT_EQ(OGL::Library::objectCounts().textures, before.textures - 1);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 2), 0u);
}

// The pool's free list cannot grow to take the texture back: the destructor
// deletes the texture instead of leaking it.
TEST_F(ImageGPUTest, AReturnThatCannotGrowTheFreeListDeletesTheTexture)
{
    VLKTest::TaggedPtr<ImageGPU> image
        = VLKTest::makeTagged<ImageGPU>(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const std::size_t textures = OGL::Library::objectCounts().textures;
    const std::uint64_t pooled = VLK::TexturePool::Instance()->statistics().bytesPooled;
    // Armed directly before the reset and switched off directly after it, so that the allocation
    // that fails is one made during destruction. The destructor must absorb the failure and not
    // throw.
    VLK::VLK_private::injectAllocationFailure(1);
    EXPECT_NO_THROW(image.reset());
    VLK::VLK_private::injectAllocationFailure(0);
    EXPECT_EQ(OGL::Library::objectCounts().textures, textures - 1);
    // The pool must not count bytes for a texture it did not take in.
    EXPECT_EQ(VLK::TexturePool::Instance()->statistics().bytesPooled, pooled);
}

// Destroyed while an unrelated context is current, the image gives its
// texture to the pool of its own share group, not to the current context's:
// the unrelated context's texture of the same name and its unit bindings
// survive, and the pool hands the texture out again in its own context.
TEST_F(ImageGPUTest, DestroyedUnderAnUnrelatedContextTheTextureGoesToItsOwnPool)
{
    VLKTest::TaggedPtr<ImageGPU> image
        = VLKTest::makeTagged<ImageGPU>(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    // Bound on purpose: the image now records unit 2, and its destructor must not apply that
    // number to a foreign context.
    image->bind(2);
    const OGL::Texture2D* texture = image->texture();
    const GLuint name = texture->objectID();
    // The pool is found through the current context, so this is read before the switch to the
    // unrelated one.
    const std::uint64_t pooled = VLK::TexturePool::Instance()->statistics().bytesPooled;

    // Created without a context to share with, so it has its own texture names, and the same
    // number can mean another texture there.
    VLKTest::ContextPtr unrelated = VLKTest::makeContext(nullptr);
    unrelated->makeCurrent();
    std::vector<std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>>> local;
    // Creates textures until the names in this context reach the image's. The assertion after the
    // loop covers the case that the numbering skipped the name.
    while (local.empty() || local.back()->objectID() < name)
        local.emplace_back(newTexture(GL_RGBA8, 1, 1));
    ASSERT_EQ(local.back()->objectID(), name);
    OGL::TextureUnit::Unit(2)->bind(local.back().get());
    // Taken with the image alive; the count must not change on reset, because its texture moves to
    // a pool and is not deleted.
    const std::size_t texturesWithImage = OGL::Library::objectCounts().textures;

    // The runtime was never initialised for this context, so asking for its pool throws. The image
    // therefore has to find its pool without this call.
    EXPECT_THROW(VLK::ImageRuntime::Library::texturePool(), VLK::InternalException);
    EXPECT_NO_THROW(image.reset());
    EXPECT_EQ(OGL::Library::objectCounts().textures, texturesWithImage);
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    EXPECT_EQ(boundOnUnit(GL_TEXTURE_BINDING_2D, 2), name) << "the unrelated context's unit was unbound";
    OGL::TextureUnit::Unit(2)->bind2DDefault();
    // The local textures belong to the unrelated context, so they are deleted while it is still
    // current.
    local.clear();

    context().makeCurrent();
    unrelated.reset();
    // Shows that the texture reached the pool of the image's own context. The pool keeps the
    // object alive, so the pointer may still be used here.
    EXPECT_EQ(VLK::TexturePool::Instance()->statistics().bytesPooled, pooled + texture->sizeInBytes());
    ImageGPU again(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    EXPECT_EQ(again.texture(), texture);
}

// The texture release() hands over is the caller's to delete in any of the
// usual ways; each frees the wrapper object through the tagged allocation and
// deletes the GL name.
TEST_F(ImageGPUTest, AReleasedTextureIsDeletedWithPlainDeleteOrAnyDeleter)
{
    // Each entry receives sole ownership of the texture and must destroy it completely.
    const struct {
        const char* name;
        std::function<void(OGL::Texture2D*)> destroy;
    } kDeletions[] = {
        { "delete", [](OGL::Texture2D* texture) { delete texture; } },
        { "delete through Texture*", [](OGL::Texture2D* texture) { delete static_cast<OGL::Texture*>(texture); } },
        { "std::unique_ptr<Texture2D>",
            [](OGL::Texture2D* texture) { std::unique_ptr<OGL::Texture2D> owner(texture); } },
        { "VLKDeleter",
            [](OGL::Texture2D* texture) {
                std::unique_ptr<OGL::Texture2D, VLK::VLKDeleter<OGL::Texture2D>> owner(texture);
            } },
    };
    const std::vector<std::uint8_t> pixels = pattern(8, 4, 3);
    for (const auto& deletion : kDeletions) {
        SCOPED_TRACE(deletion.name);
        // Taken per round, before the image exists, so that anything left over by one way of
        // deleting is blamed on that entry.
        const VLK::MemoryStatistics objectsBefore = VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT);
        const std::size_t texturesBefore = OGL::Library::objectCounts().textures;
        OGL::Texture2D* texture = nullptr;
        {
            ImageGPU image(int2(0, 0), size2(8, 4), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
            image.copyImageData(int2(0, 0), size2(8, 4), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), kExtent);
            texture = image.release();
        }
        // The contents survive both the release and the end of the image.
        EXPECT_EQ(readTexels(*texture), pixels);
        EXPECT_EQ(OGL::Library::objectCounts().textures, texturesBefore + 1);
        // The name must be read before the deletion, since the object cannot be asked afterwards.
        const GLuint name = texture->objectID();
        deletion.destroy(texture);
        EXPECT_EQ(glIsTexture(name), GL_FALSE);
        EXPECT_EQ(OGL::Library::objectCounts().textures, texturesBefore);
        EXPECT_EQ(VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT).liveBlocks, objectsBefore.liveBlocks);
        // Bytes are compared as well as blocks, which shows that the deletion credited the same
        // amount as the allocation had charged.
        EXPECT_EQ(VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT).liveBytes, objectsBefore.liveBytes);
    }
}

// A caller's plain new of an image or a texture is tagged like the library's
// own: an adopted texture made with new goes to the pool and is deleted by it
// later, and an image made with new returns its texture when deleted.
TEST_F(ImageGPUTest, ImagesAndTexturesMadeWithPlainNewMeetThePoolsOwnAllocation)
{
    const VLK::MemoryStatistics before = VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT);
    auto* texture = new OGL::Texture2D(OGL::Texture::INTERNAL_FORMAT_RGBA8, 16, 16, false, nullptr);
    // The tagged statistics grow by exactly the object size, so a plain new passes through the
    // library's accounting.
    EXPECT_EQ(VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT).liveBytes, before.liveBytes + sizeof(OGL::Texture2D));
    // The fill marks the texture, so that its contents can be recognised when the pool hands it
    // out again.
    fillWhole(*texture, 0x5a);
    auto* adopting = new ImageGPU(int2(0, 0), size2(16, 16), texture, kExtent);
    // Two blocks are live at this point: the texture and the image that adopted it.
    EXPECT_EQ(VLK::memoryStatistics(VLK::MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks + 2);
    delete adopting;
    VLK::TexturePool& pool = *VLK::ImageRuntime::Library::texturePool();
    // The adopted texture is the only one in the pool: 16 * 16 * 4 = 1024 bytes.
    EXPECT_EQ(pool.statistics().bytesPooled, 16u * 16u * 4u);

    std::unique_ptr<ImageGPU> image(
        new ImageGPU(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false));
    // The pool does not distinguish an adopted texture from its own: size and format match, so
    // this image receives it.
    EXPECT_EQ(image->texture(), texture);
    // Pooled bytes count idle textures only, so they drop to 0 while the image holds the texture.
    EXPECT_EQ(pool.statistics().bytesPooled, 0u);
    // The pool hands textures out with their old contents, so a new image must not be assumed to
    // be blank.
    EXPECT_EQ(readTexels(*image->texture()), std::vector<std::uint8_t>(16 * 16 * 4, 0x5a));
    image.reset();
    EXPECT_EQ(pool.statistics().bytesPooled, 16u * 16u * 4u);
    // The pool deletes the texture (a plain new) with its own tagged delete
    // when the runtime terminates; the fixture checks that nothing is left.
}

} // namespace
