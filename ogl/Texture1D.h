#pragma once

#include "ogl/OGLExport.h"
#include "ogl/Texture.h"

namespace VLK {
namespace OGL {

// A GL_TEXTURE_1D texture made in the current context.
class VLK_OGL_API Texture1D : public Texture {
public:
    // `mipmapped` allocates the whole mipmap chain; otherwise only level 0
    // exists and the minifying filter is linear, so the texture is complete.
    Texture1D(InternalFormat format, unsigned width, bool mipmapped);
};

} // namespace OGL
} // namespace VLK
