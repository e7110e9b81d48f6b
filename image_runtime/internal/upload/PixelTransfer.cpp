/*
 * Predicts in words whether GL would refuse a pixel transfer, gives the bytes of one pixel, and
 * collects errors GL has already raised. The fault functions return an empty string when nothing
 * is wrong, otherwise a message ending in the GL error to expect. The pixel size depends on the
 * pair check, so a refused pair has size 0. Enum values are tested against their range before they
 * are converted to GL tokens, which lets messages name even values outside the enums.
 */
#include "image_runtime/internal/upload/PixelTransfer.h"

#include "image_runtime/internal/PixelDataSize.h"
#include "ogl/GL.h"
#include "ogl/TokenName.h"

#include <sstream>

namespace VLK {
namespace PixelTransfer {

namespace {

using Format = OGL::Texture::Format;
using Type = OGL::Texture::Type;

// Components of a packed type (0 for the others) and the bytes of its word.
struct Packing {
    // Doubles as the flag for a packed type: callers test it against 0 before they use `bytes`.
    unsigned components;
    std::size_t bytes;
};

// A packed type holds a whole pixel in one word: 5_6_5 puts three components into 2 bytes. Plain
// types, TYPE_BITMAP and values outside the enum take the default.
Packing packingOf(Type type)
{
    switch (type) {
    case OGL::Texture::TYPE_UNSIGNED_BYTE_3_3_2:
    case OGL::Texture::TYPE_UNSIGNED_BYTE_2_3_3_REV:
        return { 3, 1 };
    case OGL::Texture::TYPE_UNSIGNED_SHORT_5_6_5:
    case OGL::Texture::TYPE_UNSIGNED_SHORT_5_6_5_REV:
        return { 3, 2 };
    case OGL::Texture::TYPE_UNSIGNED_SHORT_4_4_4_4:
    case OGL::Texture::TYPE_UNSIGNED_SHORT_4_4_4_4_REV:
    case OGL::Texture::TYPE_UNSIGNED_SHORT_5_5_5_1:
    case OGL::Texture::TYPE_UNSIGNED_SHORT_1_5_5_5_REV:
        return { 4, 2 };
    case OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8:
    case OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8_REV:
    case OGL::Texture::TYPE_UNSIGNED_INT_10_10_10_2:
    case OGL::Texture::TYPE_UNSIGNED_INT_2_10_10_10_REV:
        return { 4, 4 };
    default:
        return { 0, 0 };
    }
}

// The packed types go with these formats only.
bool formatTakesPacking(Format format, unsigned components)
{
    // Expects 3 or 4, as packingOf gives for packed types; a 0 would be treated like 4, so callers
    // rule it out first.
    if (components == 3)
        return format == OGL::Texture::FORMAT_RGB;
    return format == OGL::Texture::FORMAT_RGBA || format == OGL::Texture::FORMAT_BGRA;
}

// A value outside the enum is printed as its number and never reaches Format2GL.
std::string tokenOf(Format format)
{
    const int value = static_cast<int>(format);
    if (value < OGL::Texture::FORMAT_COLOR_INDEX || value > OGL::Texture::FORMAT_BGRA)
        return "format " + std::to_string(value);
    return OGL::TokenName(OGL::Texture::Format2GL(format));
}

std::string tokenOf(Type type)
{
    const int value = static_cast<int>(type);
    if (value < OGL::Texture::TYPE_UNSIGNED_BYTE || value > OGL::Texture::TYPE_HALF_FLOAT)
        return "type " + std::to_string(value);
    return OGL::TokenName(OGL::Texture::Type2GL(type));
}

// Relies on FORMAT_COLOR_INDEX and FORMAT_BGRA being the lowest and highest formats. tokenOf tests
// the same bounds, so a format added beyond them needs both places changed.
bool knownFormat(Format format)
{
    const int value = static_cast<int>(format);
    return value >= OGL::Texture::FORMAT_COLOR_INDEX && value <= OGL::Texture::FORMAT_BGRA;
}

} // namespace

std::string pairName(Format format, Type type)
{
    return tokenOf(format) + " / " + tokenOf(type);
}

std::size_t pixelBytes(Format format, Type type)
{
    if (!knownFormat(format) || !pairFault(format, type).empty())
        return 0;
    // Packed types must leave here: RGBA with 5_5_5_1 is 2 bytes a pixel, while multiplying by the
    // channels would count that word four times.
    const Packing packing = packingOf(type);
    if (packing.components != 0)
        return packing.bytes;
    // The 8_8_8_8 types are packed above; componentBytes knows the plain ones.
    return OGL::Texture::Channels(format) * componentBytes(type);
}

// The range checks come first, so the pair rules below see only values inside both enums. RGB with
// 5_6_5 passes; RGB with 4_4_4_4 has four components to fill and is reported as
// GL_INVALID_OPERATION.
std::string pairFault(Format format, Type type)
{
    if (!knownFormat(format))
        return tokenOf(format) + " is no pixel-transfer format (GL_INVALID_ENUM)";
    const int typeValue = static_cast<int>(type);
    if (typeValue < OGL::Texture::TYPE_UNSIGNED_BYTE || typeValue > OGL::Texture::TYPE_HALF_FLOAT)
        return tokenOf(type) + " is no pixel-transfer type (GL_INVALID_ENUM)";
    const Packing packing = packingOf(type);
    if (packing.components != 0 && !formatTakesPacking(format, packing.components))
        return "format " + tokenOf(format) + " and type " + tokenOf(type)
            + " do not go together (GL_INVALID_OPERATION)";
    // Bitmap data carries one bit per pixel, which GL accepts only as a colour or stencil index.
    if (type == OGL::Texture::TYPE_BITMAP && format != OGL::Texture::FORMAT_COLOR_INDEX
        && format != OGL::Texture::FORMAT_STENCIL_INDEX)
        return "format " + tokenOf(format) + " and type " + tokenOf(type) + " do not go together (GL_INVALID_ENUM)";
    return {};
}

std::string regionFault(const OGL::Texture& texture, int level, long long x, long long y, std::size_t w, std::size_t h)
{
    std::ostringstream fault;
    // The negative test has to precede the cast, which would turn -1 into a huge level. Valid
    // levels run from 0 to levels() - 1.
    if (level < 0 || static_cast<unsigned>(level) >= texture.levels()) {
        fault << "level " << level << " of a texture with " << texture.levels()
              << (texture.levels() == 1 ? " level" : " levels") << " (GL_INVALID_VALUE)";
        return fault.str();
    }
    const unsigned width = texture.width(static_cast<unsigned>(level));
    const unsigned height = texture.height(static_cast<unsigned>(level));
    // Compared without forming x + w, which may not fit in any integer type.
    const auto inside = [](long long start, std::size_t extent, unsigned limit) {
        // `start <= limit` is tested before the subtraction, which could wrap otherwise. With a
        // limit of 256 and a start of 200, an extent of 56 fits and 57 does not; an extent of 0
        // fits even at start 256.
        return start >= 0 && static_cast<unsigned long long>(start) <= limit
            && extent <= static_cast<std::size_t>(limit - static_cast<unsigned long long>(start));
    };
    if (inside(x, w, width) && inside(y, h, height))
        return {};
    fault << w << " x " << h << " pixels at texel (" << x << ", " << y << ") do not fit level " << level << " of the "
          << width << " x " << height << " texture (GL_INVALID_VALUE)";
    return fault.str();
}

std::string pendingGLError()
{
    // The flag may stem from any earlier GL call in this context, so a caller that wants to blame
    // one call must clear the errors before making it.
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR)
        return {};
    // GL keeps one flag per kind of error; clear the others too, so that a
    // later check does not report this call's faults again. Bounded: a lost
    // context may keep reporting.
    for (int n = 0; n < 8 && glGetError() != GL_NO_ERROR; ++n) { }
    return OGL::TokenName(first);
}

} // namespace PixelTransfer
} // namespace VLK
