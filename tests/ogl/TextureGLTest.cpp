/*
 * Tests the texture classes from two sides. The enumeration tests convert between the library's
 * values and GL's and work out sizes, using no fixture and no context. The fixture tests create
 * textures in a live context, fill them from memory, from a buffer or from a frame buffer, and
 * read texels or parameters back through GL, so that the result is judged by what GL holds.
 * Several also look at the bindings afterwards, because the texture calls are expected to leave
 * the caller's in place.
 */
#include "core/Exceptions.h"
#include "ogl/Buffer.h"
#include "ogl/ExtensionManager.h"
#include "ogl/Texture1D.h"
#include "ogl/Texture2D.h"
#include "ogl/Texture3D.h"
#include "ogl/TextureRECT.h"
#include "tests/support/GLFixture.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace VLK {
namespace OGL {
namespace {

using T = Texture;

class TextureTest : public VLKTest::GLFixture { };

// glGetTexParameteriv answers for the bound texture, so `texture` is bound for the length of the
// call. The result is 0 if GL rejects `name`.
GLint parameter(const Texture& texture, GLenum name)
{
    ScopedBind bind(texture);
    GLint value = 0;
    glGetTexParameteriv(texture.target(), name, &value);
    return value;
}

TEST(TextureEnumerations, EveryValueRoundTripsThroughGL)
{
    // Going out and back also proves that no two formats share a GL value, since the way back
    // could return only one of them.
    for (int i = 0; i < T::kInternalFormatCount; ++i) {
        const auto format = static_cast<T::InternalFormat>(i);
        EXPECT_EQ(T::GL2InternalFormat(T::InternalFormat2GL(format)), format) << i;
    }
    // The bound is the last enumerator itself, hence `<=`. These loops rely on values that start
    // at 0 without gaps; an enumerator added after the one named here would not be visited.
    for (int i = 0; i <= T::FORMAT_BGRA; ++i)
        EXPECT_EQ(T::GL2Format(T::Format2GL(static_cast<T::Format>(i))), i);
    for (int i = 0; i <= T::TYPE_HALF_FLOAT; ++i)
        EXPECT_EQ(T::GL2Type(T::Type2GL(static_cast<T::Type>(i))), i);
    for (int i = 0; i <= T::FILTER_LINEAR_MIPMAP_LINEAR; ++i)
        EXPECT_EQ(T::GL2Filter(T::Filter2GL(static_cast<T::Filter>(i))), i);
    for (int i = 0; i <= T::WRAP_MODE_MIRRORED_REPEAT; ++i)
        EXPECT_EQ(T::GL2WrapMode(T::WrapMode2GL(static_cast<T::WrapMode>(i))), i);
}

TEST(TextureEnumerations, ValuesOthersRelyOn)
{
    // Fixes the numbers themselves. Renumbering the enumeration together with its table would
    // still pass the round trip, but it fails here.
    const struct {
        int value;
        GLenum gl;
    } kInternal[] = { { 0, GL_ALPHA }, { 5, GL_LUMINANCE }, { 10, GL_LUMINANCE_ALPHA }, { 22, GL_R3_G3_B2 },
        { 34, GL_RGBA8 }, { 37, GL_RGBA16 }, { 38, GL_RGBA32F_ARB }, { 43, GL_LUMINANCE_ALPHA32F_ARB },
        { 44, GL_RGBA16F_ARB }, { 49, GL_LUMINANCE_ALPHA16F_ARB } };
    for (const auto& c : kInternal)
        EXPECT_EQ(T::InternalFormat2GL(static_cast<T::InternalFormat>(c.value)), c.gl) << c.value;
    const struct {
        int value;
        GLenum gl;
    } kTypes[] = { { 0, GL_UNSIGNED_BYTE }, { 1, GL_BYTE }, { 2, GL_BITMAP }, { 3, GL_UNSIGNED_SHORT }, { 4, GL_SHORT },
        { 7, GL_FLOAT }, { 8, GL_UNSIGNED_BYTE_3_3_2 }, { 16, GL_UNSIGNED_INT_8_8_8_8 },
        { 17, GL_UNSIGNED_INT_8_8_8_8_REV }, { 19, GL_UNSIGNED_INT_2_10_10_10_REV }, { 20, GL_HALF_FLOAT } };
    for (const auto& c : kTypes)
        EXPECT_EQ(T::Type2GL(static_cast<T::Type>(c.value)), c.gl) << c.value;
    EXPECT_EQ(T::WrapMode2GL(static_cast<T::WrapMode>(2)), static_cast<GLenum>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(T::Format2GL(T::FORMAT_RGBA), static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(T::Format2GL(T::FORMAT_BGRA), static_cast<GLenum>(GL_BGRA));
}

TEST(TextureEnumerations, UnknownGLValueNamesItself)
{
    // GL_RGBA8 is an internal format, not a pixel format, so it must be refused, and the message
    // has to give its name instead of a number.
    EXPECT_EQ(VLKTest::thrownMessage<ParameterException>([] { T::GL2Format(GL_RGBA8); }, "ogl/Texture"),
        "Unknown GL format GL_RGBA8");
    EXPECT_THROW(T::GL2InternalFormat(0x1234), ParameterException);
    EXPECT_THROW(T::GL2Type(GL_RGBA), ParameterException);
}

TEST(TextureEnumerations, SizesAndChannels)
{
    // Unsized formats count as 8 bits per channel, so LUMINANCE_ALPHA takes 2 bytes. Channels need
    // not fill whole bytes: RGBA12 is 4 * 12 = 48 bits, or 6 bytes. Intensity counts as a single
    // channel.
    const struct {
        T::InternalFormat format;
        unsigned channels;
        std::size_t bytesPerTexel;
    } kCases[] = {
        { T::INTERNAL_FORMAT_ALPHA8, 1, 1 },
        { T::INTERNAL_FORMAT_LUMINANCE, 1, 1 },
        { T::INTERNAL_FORMAT_LUMINANCE_ALPHA, 2, 2 },
        { T::INTERNAL_FORMAT_LUMINANCE16_ALPHA16, 2, 4 },
        { T::INTERNAL_FORMAT_INTENSITY16, 1, 2 },
        { T::INTERNAL_FORMAT_RGB, 3, 3 },
        { T::INTERNAL_FORMAT_RGB16, 3, 6 },
        { T::INTERNAL_FORMAT_RGBA8, 4, 4 },
        { T::INTERNAL_FORMAT_RGBA12, 4, 6 },
        { T::INTERNAL_FORMAT_RGBA16, 4, 8 },
        { T::INTERNAL_FORMAT_RGBA32F, 4, 16 },
        { T::INTERNAL_FORMAT_RGB32F, 3, 12 },
        { T::INTERNAL_FORMAT_LUMINANCE32F, 1, 4 },
        { T::INTERNAL_FORMAT_RGBA16F, 4, 8 },
        { T::INTERNAL_FORMAT_LUMINANCE_ALPHA16F, 2, 4 },
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(T::Channels(c.format), c.channels) << c.format;
        EXPECT_EQ(T::SizeInBytes(c.format, 1, 1, 1), c.bytesPerTexel) << c.format;
        // 3 * 5 * 2 = 30 texels with no row padding. RGB must give 90 bytes, where rows padded to
        // 4 bytes would give 12 * 10 = 120.
        EXPECT_EQ(T::SizeInBytes(c.format, 3, 5, 2), c.bytesPerTexel * 30) << c.format;
    }
    EXPECT_EQ(T::Channels(T::FORMAT_RGBA), 4u);
    EXPECT_EQ(T::Channels(T::FORMAT_BGR), 3u);
    EXPECT_EQ(T::Channels(T::FORMAT_LUMINANCE_ALPHA), 2u);
    EXPECT_EQ(T::Channels(T::FORMAT_RED), 1u);
}

TEST_F(TextureTest, ConstructionAllocatesWhatItReports)
{
    Texture1D line(T::INTERNAL_FORMAT_RGBA8, 8, false);
    Texture3D volume(T::INTERNAL_FORMAT_LUMINANCE8, 4, 2, 3, false);
    Texture2D mipmapped(T::INTERNAL_FORMAT_RGBA8, 8, 4, true, nullptr);
    TextureRECT rect(T::INTERNAL_FORMAT_RGBA32F, 5, 3, nullptr);
    // 8 texels of 4 bytes here, and 4 * 2 * 3 texels of 1 byte for the volume.
    EXPECT_EQ(line.sizeInBytes(), 32u);
    EXPECT_EQ(volume.sizeInBytes(), 24u);
    // 8 x 4 halves to 4 x 2, 2 x 1 and 1 x 1, so there are four levels. A side that has reached 1
    // stays there, which is why the height of level 3 is 1 and not 0. The size adds up all levels:
    // 43 texels, 172 bytes.
    EXPECT_EQ(mipmapped.levels(), 4u);
    EXPECT_EQ(mipmapped.width(2), 2u);
    EXPECT_EQ(mipmapped.height(3), 1u);
    EXPECT_EQ(mipmapped.sizeInBytes(), 4u * (32 + 8 + 2 + 1));
    EXPECT_EQ(rect.format(), T::INTERNAL_FORMAT_RGBA32F);
    EXPECT_EQ(rect.target(), static_cast<GLenum>(GL_TEXTURE_RECTANGLE));

    const struct {
        const Texture* texture;
        GLenum target;
        GLint width, height, depth;
        GLenum internalFormat;
    } kCases[] = {
        { &line, GL_TEXTURE_1D, 8, 1, 1, GL_RGBA8 },
        { &volume, GL_TEXTURE_3D, 4, 2, 3, GL_LUMINANCE8 },
        { &mipmapped, GL_TEXTURE_2D, 8, 4, 1, GL_RGBA8 },
        { &rect, GL_TEXTURE_RECTANGLE, 5, 3, 1, GL_RGBA32F_ARB },
    };
    // Asks GL what it allocated instead of trusting the object's own figures. Dimensions that a
    // target does not have are reported as 1.
    for (const auto& c : kCases) {
        ScopedBind bind(*c.texture);
        GLint w = 0, h = 0, d = 0, f = 0;
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_DEPTH, &d);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(d, c.depth);
        EXPECT_EQ(static_cast<GLenum>(f), c.internalFormat);
    }
}

TEST_F(TextureTest, InitialPixelsAndSubImageFromMemoryWithRowLength)
{
    const std::uint8_t initial[2 * 2 * 4] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 2, 2, false, initial);
    EXPECT_EQ(0, std::memcmp(VLKTest::readTexels(texture).data(), initial, sizeof initial));

    // A 1 x 2 column out of rows three pixels long, into column 1.
    const std::uint8_t source[3 * 2 * 4]
        = { 0, 0, 0, 0, 0, 0, 0, 0, 100, 101, 102, 103, 0, 0, 0, 0, 0, 0, 0, 0, 200, 201, 202, 203 };
    PixelUnpackParameters params;
    // Together with the skip this picks the last pixel of each source row. Rows are 3 * 4 = 12
    // bytes apart and reading starts at byte 8, so row 0 comes from bytes 8 to 11 and row 1 from
    // bytes 20 to 23.
    params.setRowLength(3);
    params.setSkipPixels(2);
    // Replaces the second texel of both rows, bytes 4 to 7 and 12 to 15 of the result; the first
    // column must keep its initial values.
    texture.subImage(0, 1, 0, 1, 2, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, source, params);
    const auto texels = VLKTest::readTexels(texture);
    const std::uint8_t expected[] = { 1, 2, 3, 4, 100, 101, 102, 103, 9, 10, 11, 12, 200, 201, 202, 203 };
    EXPECT_EQ(0, std::memcmp(texels.data(), expected, sizeof expected));
    EXPECT_FALSE(texture.isBound()) << "the previous binding is back";
}

TEST_F(TextureTest, SubImageFromABufferAtAnOffset)
{
    Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 2, 1, false, nullptr);
    Buffer buffer(16, Buffer::TYPE_PIXEL_UNPACK, Buffer::USAGE_STREAM_DRAW, nullptr);
    buffer.bind();
    auto* mapped = static_cast<std::uint8_t*>(buffer.map(GL_WRITE_ONLY));
    // Byte i holds i * 10, at most 150, so a value in the result tells which offset it was read
    // from.
    for (int i = 0; i < 16; ++i)
        mapped[i] = static_cast<std::uint8_t>(i * 10);
    // Comes before the upload because GL refuses to read pixels from a buffer that is still
    // mapped.
    EXPECT_TRUE(buffer.unmap());
    EXPECT_TRUE(buffer.isBound());
    // Offset 8 selects bytes 8 to 15: 80, 90, 100, 110 and 120, 130, 140, 150. They are read as
    // BGRA, so red and blue trade places in the RGBA result: 100, 90, 80, 110 and 140, 130, 120,
    // 150.
    texture.subImage(0, 0, 0, 2, 1, T::FORMAT_BGRA, T::TYPE_UNSIGNED_BYTE, &buffer, 8, PixelUnpackParameters());
    EXPECT_TRUE(buffer.isBound()) << "the unpack binding is restored";
    // While an unpack buffer is bound, GL takes pixel pointers as offsets into it, so the binding
    // must not linger for later uploads from memory.
    Buffer::bindDefaultUnpackBuffer();
    EXPECT_FALSE(buffer.isBound());
    const auto texels = VLKTest::readTexels(texture);
    const std::uint8_t expected[] = { 100, 90, 80, 110, 140, 130, 120, 150 };
    EXPECT_EQ(0, std::memcmp(texels.data(), expected, sizeof expected));
    EXPECT_EQ(buffer.size(), 16u);
}

TEST_F(TextureTest, CopyTexSubImageReadsTheFrameBuffer)
{
    // The target starts black: texels outside the copy must stay as they were.
    const std::vector<std::uint8_t> black(4 * 4 * 4, 0);
    Texture2D target(T::INTERNAL_FORMAT_RGBA8, 4, 4, false, black.data());
    Texture2D colour(T::INTERNAL_FORMAT_RGBA8, 4, 4, false, nullptr);
    const FunctionTable& gl = ExtensionManager::Instance()->table();
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colour.objectID(), 0);
    // Clearing or copying with an incomplete frame buffer is a GL error, so going on would say
    // nothing about the copy.
    ASSERT_EQ(gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    // Red tells copied texels from the black ones, while green has to be 0 in both.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Level 0, target offset (1, 2), source corner (0, 0), size 2 x 1: texels 1 and 2 of row 2 are
    // written.
    target.copyTexSubImage(0, 1, 2, 0, 0, 2, 1);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);

    const auto texels = VLKTest::readTexels(target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Texels are stored row by row with 4 bytes each, so the first copied one, x = 1 and y
            // = 2, starts at byte (2 * 4 + 1) * 4 = 36.
            const bool copied = y == 2 && (x == 1 || x == 2);
            EXPECT_EQ(texels[(y * 4 + x) * 4 + 0], copied ? 255 : 0) << x << "," << y;
            EXPECT_EQ(texels[(y * 4 + x) * 4 + 1], 0) << x << "," << y;
        }
}

TEST_F(TextureTest, ParametersChangeTheTextureTheyAreCalledOn)
{
    Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    Texture2D other(T::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    // With `other` bound, a setter that wrote to the bound texture without binding its own would
    // change `other`, and the checks on both textures below would fail.
    glBindTexture(GL_TEXTURE_2D, other.objectID());
    texture.setWrap(T::WRAP_MODE_CLAMP_TO_EDGE, T::WRAP_MODE_MIRRORED_REPEAT);
    texture.setFilter(T::FILTER_NEAREST, T::FILTER_NEAREST);
    const float border[4] = { 0.25f, 0.5f, 0.75f, 1.0f };
    texture.setBorderColor(border);
    EXPECT_TRUE(other.isBound());
    EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(other, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // GL itself starts a texture with a minifying filter that needs mipmaps, so GL_LINEAR must
    // have been set when the texture was created.
    EXPECT_EQ(parameter(other, GL_TEXTURE_MIN_FILTER), GL_LINEAR) << "level 0 only: complete without mipmaps";
    float read[4] = {};
    ScopedBind bind(texture);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, read);
    EXPECT_EQ(read[2], 0.75f);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(TextureTest, RectangleKeepsItsClientMemoryForUploads)
{
    std::uint8_t memory[3 * 2 * 4];
    // The bytes run from 1 to 24, all different and none 0, so a shifted or missing upload cannot
    // match.
    for (std::size_t i = 0; i < sizeof memory; ++i)
        memory[i] = static_cast<std::uint8_t>(i + 1);
    TextureRECT rect(T::INTERNAL_FORMAT_RGBA8, 3, 2, memory);
    // The same pointer comes back, not a copy, so the array has to outlive its use through `rect`.
    // Being declared first, it does.
    EXPECT_EQ(rect.clientMemory(), memory);
    PixelUnpackParameters params;
    // Row length is given in pixels, not bytes. Equal to the width, it describes rows without
    // gaps, as the array has them.
    params.setRowLength(static_cast<GLint>(rect.width()));
    rect.subImage(0, 0, 0, 3, 2, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, rect.clientMemory(), params);
    EXPECT_EQ(0, std::memcmp(VLKTest::readTexels(rect).data(), memory, sizeof memory));
}

} // namespace
} // namespace OGL
} // namespace VLK
