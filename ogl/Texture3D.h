#pragma once

#include "ogl/OGLExport.h"
#include "ogl/Texture.h"

namespace VLK {
namespace OGL {

// A GL_TEXTURE_3D texture made in the current context.
class VLK_OGL_API Texture3D : public Texture {
public:
    // `mipmapped` as for Texture1D.
    Texture3D(InternalFormat format, unsigned width, unsigned height, unsigned depth, bool mipmapped);
};

} // namespace OGL
} // namespace VLK
