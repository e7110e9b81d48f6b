#pragma once

#include "ogl/GL.h"

namespace VLK {
namespace OGL {

// Binds a name (0: none) to GL_PIXEL_UNPACK_BUFFER for a scope and binds the previous one again afterwards.
class ScopedUnpackBufferBinding {
public:
    explicit ScopedUnpackBufferBinding(GLuint name);
    ~ScopedUnpackBufferBinding();
    ScopedUnpackBufferBinding(const ScopedUnpackBufferBinding&) = delete;
    ScopedUnpackBufferBinding& operator=(const ScopedUnpackBufferBinding&) = delete;

private:
    GLuint nPrevious_;
};

} // namespace OGL
} // namespace VLK
