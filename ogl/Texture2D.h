#pragma once

#include "ogl/OGLExport.h"
#include "ogl/Texture2.h"

namespace VLK {
namespace OGL {

// A GL_TEXTURE_2D texture made in the current context.
class VLK_OGL_API Texture2D : public Texture2 {
public:
    // `mipmapped` as for Texture1D. `pixels`, unless null, fills level 0: tightly
    // packed texels of BaseFormat(format), one unsigned byte per channel, or one
    // float for the floating-point formats.
    Texture2D(InternalFormat format, unsigned width, unsigned height, bool mipmapped, const void* pixels);
};

} // namespace OGL
} // namespace VLK
