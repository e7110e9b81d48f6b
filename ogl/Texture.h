#pragma once

#include "core/Memory.h"
#include "core/TaggedHeapObject.h"
#include "ogl/OGLExport.h"
#include "ogl/Object.h"

#include <cstddef>
#include <new>

namespace VLK {
namespace OGL {

// Base of every texture: a GL texture name with its internal format and its
// level-0 extents, and the conversions between GL values and the wrapper's
// enumerations. Textures are made by the subclasses; every storage level is
// allocated at construction, so sizes are known without asking GL. Textures
// live in tagged memory (TaggedHeapObject), so plain `delete` is right for one
// the caller owns; deleting a texture deletes its GL name, in a context of its
// share group.
class VLK_OGL_API Texture : public Object, public TaggedHeapObject {
public:
    // 0-37: the OpenGL 1.1 internal formats; 38-49: the ARB_texture_float formats.
    enum InternalFormat {
        INTERNAL_FORMAT_ALPHA = 0,
        INTERNAL_FORMAT_ALPHA4,
        INTERNAL_FORMAT_ALPHA8,
        INTERNAL_FORMAT_ALPHA12,
        INTERNAL_FORMAT_ALPHA16,
        INTERNAL_FORMAT_LUMINANCE = 5,
        INTERNAL_FORMAT_LUMINANCE4,
        INTERNAL_FORMAT_LUMINANCE8,
        INTERNAL_FORMAT_LUMINANCE12,
        INTERNAL_FORMAT_LUMINANCE16,
        INTERNAL_FORMAT_LUMINANCE_ALPHA = 10,
        INTERNAL_FORMAT_LUMINANCE4_ALPHA4,
        INTERNAL_FORMAT_LUMINANCE6_ALPHA2,
        INTERNAL_FORMAT_LUMINANCE8_ALPHA8,
        INTERNAL_FORMAT_LUMINANCE12_ALPHA4,
        INTERNAL_FORMAT_LUMINANCE12_ALPHA12,
        INTERNAL_FORMAT_LUMINANCE16_ALPHA16,
        INTERNAL_FORMAT_INTENSITY = 17,
        INTERNAL_FORMAT_INTENSITY4,
        INTERNAL_FORMAT_INTENSITY8,
        INTERNAL_FORMAT_INTENSITY12,
        INTERNAL_FORMAT_INTENSITY16,
        INTERNAL_FORMAT_R3_G3_B2 = 22,
        INTERNAL_FORMAT_RGB = 23,
        INTERNAL_FORMAT_RGB4,
        INTERNAL_FORMAT_RGB5,
        INTERNAL_FORMAT_RGB8,
        INTERNAL_FORMAT_RGB10,
        INTERNAL_FORMAT_RGB12,
        INTERNAL_FORMAT_RGB16,
        INTERNAL_FORMAT_RGBA = 30,
        INTERNAL_FORMAT_RGBA2,
        INTERNAL_FORMAT_RGBA4,
        INTERNAL_FORMAT_RGB5_A1,
        INTERNAL_FORMAT_RGBA8,
        INTERNAL_FORMAT_RGB10_A2,
        INTERNAL_FORMAT_RGBA12,
        INTERNAL_FORMAT_RGBA16,
        INTERNAL_FORMAT_RGBA32F = 38,
        INTERNAL_FORMAT_RGB32F,
        INTERNAL_FORMAT_ALPHA32F,
        INTERNAL_FORMAT_INTENSITY32F,
        INTERNAL_FORMAT_LUMINANCE32F,
        INTERNAL_FORMAT_LUMINANCE_ALPHA32F,
        INTERNAL_FORMAT_RGBA16F = 44,
        INTERNAL_FORMAT_RGB16F,
        INTERNAL_FORMAT_ALPHA16F,
        INTERNAL_FORMAT_INTENSITY16F,
        INTERNAL_FORMAT_LUMINANCE16F,
        INTERNAL_FORMAT_LUMINANCE_ALPHA16F = 49,
    };
    static constexpr int kInternalFormatCount = 50;

    // Pixel-transfer formats: those of OpenGL 1.1 in its table order, then 1.2's BGR and BGRA.
    enum Format {
        FORMAT_COLOR_INDEX = 0,
        FORMAT_STENCIL_INDEX = 1,
        FORMAT_DEPTH_COMPONENT = 2,
        FORMAT_RED = 3,
        FORMAT_GREEN = 4,
        FORMAT_BLUE = 5,
        FORMAT_ALPHA = 6,
        FORMAT_RGB = 7,
        FORMAT_RGBA = 8,
        FORMAT_LUMINANCE = 9,
        FORMAT_LUMINANCE_ALPHA = 10,
        FORMAT_BGR = 11,
        FORMAT_BGRA = 12,
    };

    // Pixel-transfer types: OpenGL 1.1's, then the packed types of 1.2 in its table order, then half float.
    enum Type {
        TYPE_UNSIGNED_BYTE = 0,
        TYPE_BYTE = 1,
        TYPE_BITMAP = 2,
        TYPE_UNSIGNED_SHORT = 3,
        TYPE_SHORT = 4,
        TYPE_UNSIGNED_INT = 5,
        TYPE_INT = 6,
        TYPE_FLOAT = 7,
        TYPE_UNSIGNED_BYTE_3_3_2 = 8,
        TYPE_UNSIGNED_BYTE_2_3_3_REV = 9,
        TYPE_UNSIGNED_SHORT_5_6_5 = 10,
        TYPE_UNSIGNED_SHORT_5_6_5_REV = 11,
        TYPE_UNSIGNED_SHORT_4_4_4_4 = 12,
        TYPE_UNSIGNED_SHORT_4_4_4_4_REV = 13,
        TYPE_UNSIGNED_SHORT_5_5_5_1 = 14,
        TYPE_UNSIGNED_SHORT_1_5_5_5_REV = 15,
        TYPE_UNSIGNED_INT_8_8_8_8 = 16,
        TYPE_UNSIGNED_INT_8_8_8_8_REV = 17,
        TYPE_UNSIGNED_INT_10_10_10_2 = 18,
        TYPE_UNSIGNED_INT_2_10_10_10_REV = 19,
        TYPE_HALF_FLOAT = 20,
    };

    // In GL's order of the minifying filters.
    enum Filter {
        FILTER_NEAREST = 0,
        FILTER_LINEAR = 1,
        FILTER_NEAREST_MIPMAP_NEAREST = 2,
        FILTER_LINEAR_MIPMAP_NEAREST = 3,
        FILTER_NEAREST_MIPMAP_LINEAR = 4,
        FILTER_LINEAR_MIPMAP_LINEAR = 5,
    };

    enum WrapMode {
        WRAP_MODE_CLAMP = 0,
        WRAP_MODE_REPEAT = 1,
        WRAP_MODE_CLAMP_TO_EDGE = 2,
        WRAP_MODE_CLAMP_TO_BORDER = 3,
        WRAP_MODE_MIRRORED_REPEAT = 4,
    };

    // GL value to enumeration; a value without counterpart throws ParameterException
    // "Unknown GL <kind> " followed by the token's name.
    static InternalFormat GL2InternalFormat(GLenum value);
    static Format GL2Format(GLenum value);
    static Type GL2Type(GLenum value);
    static Filter GL2Filter(GLenum value);
    static WrapMode GL2WrapMode(GLenum value);

    static GLenum InternalFormat2GL(InternalFormat format);
    static GLenum Format2GL(Format format);
    static GLenum Type2GL(Type type);
    static GLenum Filter2GL(Filter filter);
    static GLenum WrapMode2GL(WrapMode mode);

    // The base format of an internal format, used when it is allocated or filled
    // at construction (intensity formats take luminance data).
    static Format BaseFormat(InternalFormat format);
    static bool IsFloat(InternalFormat format);

    InternalFormat format() const { return eFormat_; }
    unsigned width(unsigned level = 0) const { return extent(nWidth_, level); }
    unsigned height(unsigned level = 0) const { return extent(nHeight_, level); }
    unsigned depth(unsigned level = 0) const { return extent(nDepth_, level); }
    unsigned levels() const { return nLevels_; }
    // Bytes of all levels.
    std::size_t sizeInBytes() const;

    // Bytes of one w x h x d level: texel bits of the format rounded up to whole
    // bytes (unsized formats count 8 bits per channel, 16F 16 and 32F 32).
    static std::size_t SizeInBytes(InternalFormat format, unsigned w, unsigned h, unsigned d);
    static unsigned Channels(Format format);
    static unsigned Channels(InternalFormat format);

    void setFilter(Filter minification, Filter magnification);
    // Four floats, red to alpha.
    void setBorderColor(const float* rgba);

protected:
    Texture(GLenum target, InternalFormat format, unsigned w, unsigned h, unsigned d, bool mipmapped);

private:
    static unsigned extent(unsigned base, unsigned level);

    InternalFormat eFormat_;
    unsigned nWidth_;
    unsigned nHeight_;
    unsigned nDepth_;
    unsigned nLevels_;
};

} // namespace OGL
} // namespace VLK
