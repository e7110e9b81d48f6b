#pragma once

#include "ogl/Texture.h"

#include <cstddef>
#include <string>

namespace VLK {
namespace PixelTransfer {

// The checks that the uploads of ImageGPU and TextureUpload make before their
// first GL call, so that arguments GL would refuse (leaving only an error flag
// behind) are refused with a message instead, and the check of GL's error
// flag after the calls for what cannot be known beforehand. Each check returns
// the text of the fault, or an empty string when there is none; the caller
// raises it with its own unit, line and operation name.

// Bytes of one pixel of client memory in `format` and `type`: the packed
// types count their whole word; 0 when the pair has no whole-byte size (the
// bitmap type, a type without component size, a refused pair).
std::size_t pixelBytes(OGL::Texture::Format format, OGL::Texture::Type type);

// A packed type whose component count is not the format's (GL_RGB with
// GL_UNSIGNED_INT_8_8_8_8: GL_INVALID_OPERATION), or the bitmap type with a
// format other than colour or stencil index (GL_INVALID_ENUM).
std::string pairFault(OGL::Texture::Format format, OGL::Texture::Type type);

// A w x h rectangle at texel (x, y) of `level` that does not lie inside that
// level, or a level the texture does not have (GL_INVALID_VALUE).
std::string regionFault(const OGL::Texture& texture, int level, long long x, long long y, std::size_t w, std::size_t h);

// Reads GL's error flags of the current context: empty when none is set,
// otherwise the name of the first error (the others are cleared as well).
std::string pendingGLError();

// "GL_RGBA / GL_FLOAT", for messages.
std::string pairName(OGL::Texture::Format format, OGL::Texture::Type type);

} // namespace PixelTransfer
} // namespace VLK
