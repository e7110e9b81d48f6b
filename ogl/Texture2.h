#pragma once

#include "ogl/Buffer.h"
#include "ogl/OGLExport.h"
#include "ogl/PixelUnpackParameters.h"
#include "ogl/Texture.h"

#include <cstddef>

namespace VLK {
namespace OGL {

// Base of the two-dimensional textures (GL_TEXTURE_2D and rectangle).
// Every operation binds the texture for its duration and restores the previous
// binding of the active unit, so callers may but need not bind around them.
class VLK_OGL_API Texture2 : public Texture {
public:
    void setWrap(WrapMode s, WrapMode t);

    // Fills a rectangle of `level` from client memory, with the unpack state of
    // `params` applied (and left applied). Any bound unpack buffer is set aside
    // for the call.
    void subImage(int level, int x, int y, std::size_t w, std::size_t h, Format format, Type type, const void* pixels,
        const PixelUnpackParameters& params);
    // The same from `buffer`, starting at byte `offset`; the unpack binding is
    // restored afterwards.
    void subImage(int level, int x, int y, std::size_t w, std::size_t h, Format format, Type type, const Buffer* buffer,
        std::size_t offset, const PixelUnpackParameters& params);
    // Copies w x h pixels at (x, y) of the read frame buffer to (xoffset, yoffset) of `level`.
    void copyTexSubImage(int level, int xoffset, int yoffset, int x, int y, int w, int h);

protected:
    Texture2(GLenum target, InternalFormat format, unsigned w, unsigned h, bool mipmapped, const void* pixels);
};

} // namespace OGL
} // namespace VLK
