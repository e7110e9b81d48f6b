/*
 * Allocates each level of a volume texture without texels, asking the base class for the level's
 * size in all three dimensions.
 */
#include "ogl/Texture3D.h"

namespace VLK {
namespace OGL {

Texture3D::Texture3D(InternalFormat format, unsigned width, unsigned height, unsigned depth, bool mipmapped)
    : Texture(GL_TEXTURE_3D, format, width, height, depth, mipmapped)
{
    ScopedBind bind(*this);
    ScopedBind noBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const GLenum base = Format2GL(BaseFormat(format));
    const GLenum type = IsFloat(format) ? GL_FLOAT : GL_UNSIGNED_BYTE;
    for (unsigned level = 0; level < levels(); ++level)
        glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), static_cast<GLint>(InternalFormat2GL(format)),
            static_cast<GLsizei>(this->width(level)), static_cast<GLsizei>(this->height(level)),
            static_cast<GLsizei>(this->depth(level)), 0, base, type, nullptr);
    // Levels count from 0, so a chain of 4 ends at level 3; GL then looks for no level beyond
    // those allocated.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels() - 1));
    if (!mipmapped)
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

} // namespace OGL
} // namespace VLK
