/*
 * Allocates every level of a one-dimensional texture without filling any, then sets the parameters
 * that make it complete for sampling. The base class supplies the level count and the width of
 * each level.
 */
#include "ogl/Texture1D.h"

namespace VLK {
namespace OGL {

Texture1D::Texture1D(InternalFormat format, unsigned width, bool mipmapped)
    : Texture(GL_TEXTURE_1D, format, width, 1, 1, mipmapped)
{
    ScopedBind bind(*this);
    // With an unpack buffer bound, GL would read the null pointer below as offset 0 into that
    // buffer rather than as "no texels".
    ScopedBind noBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const GLenum base = Format2GL(BaseFormat(format));
    const GLenum type = IsFloat(format) ? GL_FLOAT : GL_UNSIGNED_BYTE;
    for (unsigned level = 0; level < levels(); ++level)
        glTexImage1D(GL_TEXTURE_1D, static_cast<GLint>(level), static_cast<GLint>(InternalFormat2GL(format)),
            static_cast<GLsizei>(this->width(level)), 0, base, type, nullptr);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels() - 1));
    if (!mipmapped)
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

} // namespace OGL
} // namespace VLK
