#pragma once

#include "ogl/Texture.h"

#include <cstddef>

namespace VLK {

// Bytes of one component of a pixel-transfer type, as the texture pool and the
// texture upload count them; 0 for a type neither of them handles. The packed
// 8_8_8_8 types count as one byte per component.
constexpr std::size_t componentBytes(OGL::Texture::Type type)
{
    switch (static_cast<int>(type)) {
    case OGL::Texture::TYPE_UNSIGNED_BYTE:
    case OGL::Texture::TYPE_BYTE:
    case OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8:
    case OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8_REV:
        return 1;
    case OGL::Texture::TYPE_UNSIGNED_SHORT:
    case OGL::Texture::TYPE_SHORT:
    case OGL::Texture::TYPE_HALF_FLOAT:
        return 2;
    case OGL::Texture::TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// componentBytes(type), or, for a type without component size, an
// InternalException "pixelDataSize: Unknown type <GL token of the type>" from
// the caller's `unit` and `line`.
std::size_t pixelDataSize(OGL::Texture::Type type, const char* unit, int line);

} // namespace VLK
