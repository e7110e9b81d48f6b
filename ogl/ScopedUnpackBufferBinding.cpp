/*
 * Skips the bind when the requested buffer is already bound, but always rebinds the previous one
 * at the end, so binds made within the scope are undone too.
 */
#include "ogl/ScopedUnpackBufferBinding.h"

namespace VLK {
namespace OGL {

ScopedUnpackBufferBinding::ScopedUnpackBufferBinding(GLuint name)
{
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previous);
    nPrevious_ = static_cast<GLuint>(previous);
    if (nPrevious_ != name)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
}

ScopedUnpackBufferBinding::~ScopedUnpackBufferBinding() { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, nPrevious_); }

} // namespace OGL
} // namespace VLK
