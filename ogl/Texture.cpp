/*
 * Translates between GL's numeric constants and the wrapper's texture enumerations, and works out
 * storage sizes, mipmap counts and level extents from them. Constant tables hold the GL side, and
 * an enumerator's value is its row index, so enumeration to GL is a checked array read and GL to
 * enumeration is a linear search. A value that fails either way raises ParameterException. The
 * instance methods build on the same tables: sizeInBytes sums SizeInBytes over the levels fixed at
 * construction, and the parameter setters bind the texture for the length of their GL calls.
 */
#include "ogl/Texture.h"

#include "core/Exceptions.h"
#include "ogl/TokenName.h"

#include <algorithm>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/Texture";

// What the wrapper needs to know about an internal format without asking GL; factsOf is the
// checked way to reach a row.
struct InternalFormatFacts {
    GLenum gl;
    Texture::Format base;
    unsigned channels;
    // Sum over all channels, not per channel: GL_RGB5_A1 has 5 + 5 + 5 + 1 = 16.
    unsigned bitsPerTexel;
    bool isFloat;
};

using T = Texture;

// One row per Texture::InternalFormat, in its order.
constexpr InternalFormatFacts kInternalFormats[T::kInternalFormatCount] = {
    { GL_ALPHA, T::FORMAT_ALPHA, 1, 8, false },
    { GL_ALPHA4, T::FORMAT_ALPHA, 1, 4, false },
    { GL_ALPHA8, T::FORMAT_ALPHA, 1, 8, false },
    { GL_ALPHA12, T::FORMAT_ALPHA, 1, 12, false },
    { GL_ALPHA16, T::FORMAT_ALPHA, 1, 16, false },
    { GL_LUMINANCE, T::FORMAT_LUMINANCE, 1, 8, false },
    { GL_LUMINANCE4, T::FORMAT_LUMINANCE, 1, 4, false },
    { GL_LUMINANCE8, T::FORMAT_LUMINANCE, 1, 8, false },
    { GL_LUMINANCE12, T::FORMAT_LUMINANCE, 1, 12, false },
    { GL_LUMINANCE16, T::FORMAT_LUMINANCE, 1, 16, false },
    { GL_LUMINANCE_ALPHA, T::FORMAT_LUMINANCE_ALPHA, 2, 16, false },
    { GL_LUMINANCE4_ALPHA4, T::FORMAT_LUMINANCE_ALPHA, 2, 8, false },
    { GL_LUMINANCE6_ALPHA2, T::FORMAT_LUMINANCE_ALPHA, 2, 8, false },
    { GL_LUMINANCE8_ALPHA8, T::FORMAT_LUMINANCE_ALPHA, 2, 16, false },
    { GL_LUMINANCE12_ALPHA4, T::FORMAT_LUMINANCE_ALPHA, 2, 16, false },
    { GL_LUMINANCE12_ALPHA12, T::FORMAT_LUMINANCE_ALPHA, 2, 24, false },
    { GL_LUMINANCE16_ALPHA16, T::FORMAT_LUMINANCE_ALPHA, 2, 32, false },
    { GL_INTENSITY, T::FORMAT_LUMINANCE, 1, 8, false },
    { GL_INTENSITY4, T::FORMAT_LUMINANCE, 1, 4, false },
    { GL_INTENSITY8, T::FORMAT_LUMINANCE, 1, 8, false },
    { GL_INTENSITY12, T::FORMAT_LUMINANCE, 1, 12, false },
    { GL_INTENSITY16, T::FORMAT_LUMINANCE, 1, 16, false },
    { GL_R3_G3_B2, T::FORMAT_RGB, 3, 8, false },
    { GL_RGB, T::FORMAT_RGB, 3, 24, false },
    { GL_RGB4, T::FORMAT_RGB, 3, 12, false },
    { GL_RGB5, T::FORMAT_RGB, 3, 15, false },
    { GL_RGB8, T::FORMAT_RGB, 3, 24, false },
    { GL_RGB10, T::FORMAT_RGB, 3, 30, false },
    { GL_RGB12, T::FORMAT_RGB, 3, 36, false },
    { GL_RGB16, T::FORMAT_RGB, 3, 48, false },
    { GL_RGBA, T::FORMAT_RGBA, 4, 32, false },
    { GL_RGBA2, T::FORMAT_RGBA, 4, 8, false },
    { GL_RGBA4, T::FORMAT_RGBA, 4, 16, false },
    { GL_RGB5_A1, T::FORMAT_RGBA, 4, 16, false },
    { GL_RGBA8, T::FORMAT_RGBA, 4, 32, false },
    { GL_RGB10_A2, T::FORMAT_RGBA, 4, 32, false },
    { GL_RGBA12, T::FORMAT_RGBA, 4, 48, false },
    { GL_RGBA16, T::FORMAT_RGBA, 4, 64, false },
    { GL_RGBA32F_ARB, T::FORMAT_RGBA, 4, 128, true },
    { GL_RGB32F_ARB, T::FORMAT_RGB, 3, 96, true },
    { GL_ALPHA32F_ARB, T::FORMAT_ALPHA, 1, 32, true },
    { GL_INTENSITY32F_ARB, T::FORMAT_LUMINANCE, 1, 32, true },
    { GL_LUMINANCE32F_ARB, T::FORMAT_LUMINANCE, 1, 32, true },
    { GL_LUMINANCE_ALPHA32F_ARB, T::FORMAT_LUMINANCE_ALPHA, 2, 64, true },
    { GL_RGBA16F_ARB, T::FORMAT_RGBA, 4, 64, true },
    { GL_RGB16F_ARB, T::FORMAT_RGB, 3, 48, true },
    { GL_ALPHA16F_ARB, T::FORMAT_ALPHA, 1, 16, true },
    { GL_INTENSITY16F_ARB, T::FORMAT_LUMINANCE, 1, 16, true },
    { GL_LUMINANCE16F_ARB, T::FORMAT_LUMINANCE, 1, 16, true },
    { GL_LUMINANCE_ALPHA16F_ARB, T::FORMAT_LUMINANCE_ALPHA, 2, 32, true },
};

struct FormatFacts {
    GLenum gl;
    unsigned channels;
};

// Row order must equal Texture::Format, since the index is cast straight to that enumeration. The
// array takes its size from its rows, so a missing row would compile and shift every later format.
// Tokens such as GL_RGB also occur among the internal formats with another index, 7 here and 23
// there, so the two searches are not interchangeable.
constexpr FormatFacts kFormats[] = {
    { GL_COLOR_INDEX, 1 },
    { GL_STENCIL_INDEX, 1 },
    { GL_DEPTH_COMPONENT, 1 },
    { GL_RED, 1 },
    { GL_GREEN, 1 },
    { GL_BLUE, 1 },
    { GL_ALPHA, 1 },
    { GL_RGB, 3 },
    { GL_RGBA, 4 },
    { GL_LUMINANCE, 1 },
    { GL_LUMINANCE_ALPHA, 2 },
    { GL_BGR, 3 },
    { GL_BGRA, 4 },
};

// Same order as Texture::Type; the position is the enumerator's value, for example GL_HALF_FLOAT
// at 20.
constexpr GLenum kTypes[] = {
    GL_UNSIGNED_BYTE,
    GL_BYTE,
    GL_BITMAP,
    GL_UNSIGNED_SHORT,
    GL_SHORT,
    GL_UNSIGNED_INT,
    GL_INT,
    GL_FLOAT,
    GL_UNSIGNED_BYTE_3_3_2,
    GL_UNSIGNED_BYTE_2_3_3_REV,
    GL_UNSIGNED_SHORT_5_6_5,
    GL_UNSIGNED_SHORT_5_6_5_REV,
    GL_UNSIGNED_SHORT_4_4_4_4,
    GL_UNSIGNED_SHORT_4_4_4_4_REV,
    GL_UNSIGNED_SHORT_5_5_5_1,
    GL_UNSIGNED_SHORT_1_5_5_5_REV,
    GL_UNSIGNED_INT_8_8_8_8,
    GL_UNSIGNED_INT_8_8_8_8_REV,
    GL_UNSIGNED_INT_10_10_10_2,
    GL_UNSIGNED_INT_2_10_10_10_REV,
    GL_HALF_FLOAT,
};

constexpr GLenum kFilters[] = { GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
    GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR };

constexpr GLenum kWrapModes[] = { GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT };

// Returns the position of the first entry whose projected GL value matches. The projection lets
// one search serve both the tables of structs and the plain GLenum tables.
template <class Table, class Project> int indexOf(const Table& table, GLenum value, Project project)
{
    int index = 0;
    for (const auto& entry : table) {
        if (project(entry) == value)
            return index;
        ++index;
    }
    // No valid index is negative, so callers test for below zero before casting to an enumeration.
    return -1;
}

// Takes the line from the caller, so the exception points at the conversion that failed and not at
// this helper.
[[noreturn]] void unknown(int line, const char* kind, GLenum value)
{
    raise<ParameterException>(kUnit, line, std::string("Unknown GL ") + kind + " " + TokenName(value));
}

[[noreturn]] void outOfRange(int line, const char* kind, int value)
{
    raise<ParameterException>(kUnit, line, std::string("Invalid ") + kind + " " + std::to_string(value));
}

const InternalFormatFacts& factsOf(Texture::InternalFormat format)
{
    int index = static_cast<int>(format);
    // An enum variable can hold a number outside its enumerators after a cast, so both ends are
    // checked before indexing.
    if (index < 0 || index >= Texture::kInternalFormatCount)
        outOfRange(__LINE__, "internal format", index);
    return kInternalFormats[index];
}

// Deduces N from the table, so the accepted range follows the number of rows. The negative test
// comes first because the cast to size_t would turn -1 into a huge value.
template <std::size_t N> GLenum pick(const GLenum (&table)[N], int index, const char* kind, int line)
{
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        outOfRange(line, kind, index);
    return table[index];
}

GLenum identity(GLenum value)
{
    return value;
}

// Length of a full mipmap chain, halving the largest extent and rounding down until it reaches 1.
// For 256 x 64 x 1 that is 9 levels, and for 5 it is 3 (5, 2, 1). Extents of 0 still give one
// level.
unsigned levelCount(unsigned w, unsigned h, unsigned d)
{
    unsigned largest = std::max({ w, h, d });
    unsigned levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace

Texture::InternalFormat Texture::GL2InternalFormat(GLenum value)
{
    int index = indexOf(kInternalFormats, value, [](const InternalFormatFacts& f) { return f.gl; });
    if (index < 0)
        unknown(__LINE__, "internal format", value);
    return static_cast<InternalFormat>(index);
}

Texture::Format Texture::GL2Format(GLenum value)
{
    int index = indexOf(kFormats, value, [](const FormatFacts& f) { return f.gl; });
    if (index < 0)
        unknown(__LINE__, "format", value);
    return static_cast<Format>(index);
}

Texture::Type Texture::GL2Type(GLenum value)
{
    int index = indexOf(kTypes, value, identity);
    if (index < 0)
        unknown(__LINE__, "type", value);
    return static_cast<Type>(index);
}

Texture::Filter Texture::GL2Filter(GLenum value)
{
    int index = indexOf(kFilters, value, identity);
    if (index < 0)
        unknown(__LINE__, "filter", value);
    return static_cast<Filter>(index);
}

Texture::WrapMode Texture::GL2WrapMode(GLenum value)
{
    int index = indexOf(kWrapModes, value, identity);
    if (index < 0)
        unknown(__LINE__, "wrap mode", value);
    return static_cast<WrapMode>(index);
}

GLenum Texture::InternalFormat2GL(InternalFormat format)
{
    return factsOf(format).gl;
}

GLenum Texture::Format2GL(Format format)
{
    int index = static_cast<int>(format);
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kFormats))
        outOfRange(__LINE__, "format", index);
    return kFormats[index].gl;
}

GLenum Texture::Type2GL(Type type)
{
    return pick(kTypes, static_cast<int>(type), "type", __LINE__);
}
GLenum Texture::Filter2GL(Filter filter)
{
    return pick(kFilters, static_cast<int>(filter), "filter", __LINE__);
}
GLenum Texture::WrapMode2GL(WrapMode mode)
{
    return pick(kWrapModes, static_cast<int>(mode), "wrap mode", __LINE__);
}

Texture::Format Texture::BaseFormat(InternalFormat format)
{
    return factsOf(format).base;
}
bool Texture::IsFloat(InternalFormat format)
{
    return factsOf(format).isFloat;
}

std::size_t Texture::SizeInBytes(InternalFormat format, unsigned w, unsigned h, unsigned d)
{
    // Rounds up per texel, not per row or image: 15 bits give (15 + 7) / 8 = 2 bytes, and a 4-bit
    // format takes a whole byte. Being size_t, it also makes the product below use that width
    // instead of unsigned.
    std::size_t bytesPerTexel = (factsOf(format).bitsPerTexel + 7) / 8;
    return bytesPerTexel * w * h * d;
}

unsigned Texture::Channels(Format format)
{
    int index = static_cast<int>(format);
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kFormats))
        outOfRange(__LINE__, "format", index);
    return kFormats[index].channels;
}

unsigned Texture::Channels(InternalFormat format)
{
    return factsOf(format).channels;
}

// The lambda generates the GL name while the Object base is being initialised, so a GL context
// must be current here. No storage is allocated in this constructor.
Texture::Texture(GLenum target, InternalFormat format, unsigned w, unsigned h, unsigned d, bool mipmapped)
    : Object(ShareGroupRegistry::KIND_TEXTURE, target,
        [] {
            GLuint name = 0;
            glGenTextures(1, &name);
            return name;
        }())
    , eFormat_(format)
    , nWidth_(w)
    , nHeight_(h)
    , nDepth_(d)
    , nLevels_(mipmapped ? levelCount(w, h, d) : 1)
{
    // Called only for its range check: an invalid format throws here. The bases are complete by
    // then, so their destructors run during unwinding.
    factsOf(format);
}

unsigned Texture::extent(unsigned base, unsigned level)
{
    // An extent of 0 stays 0 at every level instead of being raised to 1 below.
    if (base == 0)
        return 0;
    // Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31. The floor of 1
    // keeps short sides alive while longer ones shrink: 5 gives 2, 1, 1 at levels 1 to 3.
    return std::max(1u, base >> std::min(level, 31u));
}

std::size_t Texture::sizeInBytes() const
{
    std::size_t bytes = 0;
    // A mipmapped 4 x 4 x 1 RGBA8 texture has three levels: 64 + 16 + 4 = 84 bytes. A zero extent
    // makes the total 0.
    for (unsigned level = 0; level < nLevels_; ++level)
        bytes += SizeInBytes(eFormat_, width(level), height(level), depth(level));
    return bytes;
}

void Texture::setFilter(Filter minification, Filter magnification)
{
    // glTexParameter acts on whatever is bound to the target, so the binding has to last until
    // both calls are done.
    ScopedBind bind(*this);
    glTexParameteri(target(), GL_TEXTURE_MIN_FILTER, static_cast<GLint>(Filter2GL(minification)));
    // GL accepts only nearest and linear for magnification; Filter2GL checks just the
    // enumeration's range, so the choice is up to the caller.
    glTexParameteri(target(), GL_TEXTURE_MAG_FILTER, static_cast<GLint>(Filter2GL(magnification)));
}

void Texture::setBorderColor(const float* rgba)
{
    ScopedBind bind(*this);
    // GL reads four floats through the pointer, so a shorter array would be read past its end.
    glTexParameterfv(target(), GL_TEXTURE_BORDER_COLOR, rgba);
}

} // namespace OGL
} // namespace VLK
