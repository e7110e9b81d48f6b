/*
 * Allocates two-dimensional textures and writes to them from client memory, a buffer or the read
 * frame buffer. The constructor makes the level chain; the later copies only write into levels
 * that exist, since GL's sub-image calls never allocate. An unpack buffer binding decides whether
 * GL takes a pixel argument as an address or as an offset, so each upload settles that binding
 * first.
 */
#include "ogl/Texture2.h"

namespace VLK {
namespace OGL {

Texture2::Texture2(GLenum target, InternalFormat format, unsigned w, unsigned h, bool mipmapped, const void* pixels)
    : Texture(target, format, w, h, 1, mipmapped)
{
    ScopedBind bind(*this);
    ScopedBind noBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Unpack state matters only when texels are read; applying a default set keeps the settings of
    // an earlier upload from skewing this one.
    if (pixels != nullptr)
        PixelUnpackParameters().apply();
    const GLenum base = Format2GL(BaseFormat(format));
    const GLenum type = IsFloat(format) ? GL_FLOAT : GL_UNSIGNED_BYTE;
    // Only level 0 takes `pixels`. Higher levels get storage with undefined contents and have to
    // be filled before they are sampled.
    for (unsigned level = 0; level < levels(); ++level)
        glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(InternalFormat2GL(format)),
            static_cast<GLsizei>(width(level)), static_cast<GLsizei>(height(level)), 0, base, type,
            level == 0 ? pixels : nullptr);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels() - 1));
    if (!mipmapped)
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

void Texture2::setWrap(WrapMode s, WrapMode t)
{
    ScopedBind bind(*this);
    glTexParameteri(target(), GL_TEXTURE_WRAP_S, static_cast<GLint>(WrapMode2GL(s)));
    glTexParameteri(target(), GL_TEXTURE_WRAP_T, static_cast<GLint>(WrapMode2GL(t)));
}

void Texture2::subImage(int level, int x, int y, std::size_t w, std::size_t h, Format format, Type type,
    const void* pixels, const PixelUnpackParameters& params)
{
    ScopedBind bind(*this);
    ScopedBind noBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    params.apply();
    glTexSubImage2D(target(), level, x, y, static_cast<GLsizei>(w), static_cast<GLsizei>(h), Format2GL(format),
        Type2GL(type), pixels);
}

void Texture2::subImage(int level, int x, int y, std::size_t w, std::size_t h, Format format, Type type,
    const Buffer* buffer, std::size_t offset, const PixelUnpackParameters& params)
{
    ScopedBind bind(*this);
    // The buffer is dereferenced at once, so it must not be null.
    ScopedBind source(GL_PIXEL_UNPACK_BUFFER, buffer->objectID());
    params.apply();
    // The offset travels in the pointer argument: 256 means byte 256 of the bound buffer, not
    // address 256.
    glTexSubImage2D(target(), level, x, y, static_cast<GLsizei>(w), static_cast<GLsizei>(h), Format2GL(format),
        Type2GL(type), reinterpret_cast<const void*>(offset));
}

void Texture2::copyTexSubImage(int level, int xoffset, int yoffset, int x, int y, int w, int h)
{
    ScopedBind bind(*this);
    glCopyTexSubImage2D(target(), level, xoffset, yoffset, x, y, w, h);
}

} // namespace OGL
} // namespace VLK
