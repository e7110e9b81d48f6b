/*
 * Fixes the target to GL_TEXTURE_2D; Texture2 does the allocation and the optional upload.
 */
#include "ogl/Texture2D.h"

namespace VLK {
namespace OGL {

Texture2D::Texture2D(InternalFormat format, unsigned width, unsigned height, bool mipmapped, const void* pixels)
    : Texture2(GL_TEXTURE_2D, format, width, height, mipmapped, pixels)
{
}

} // namespace OGL
} // namespace VLK
