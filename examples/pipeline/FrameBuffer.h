#pragma once

#include "ogl/GL.h"
#include "ogl/Texture2D.h"

namespace VLK::Pipeline {

// A frame-buffer object that renders into one 2D texture at a time, made in
// the current context and deleted with this object (its context, or one
// sharing with it, must be current then). Not copyable: a copy would delete
// the name twice. While a texture is attached the frame buffer is bound for
// drawing and reading; detach() (or destruction) rebinds the frame buffer
// that was bound before attach().
class FrameBuffer {
public:
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Attaches level 0 of `texture` as colour attachment 0 and binds the frame
    // buffer. Throws InternalException when the result is not complete.
    void attach(const OGL::Texture2D& texture);
    void detach();

    // glReadPixels of the attached texture's (0, 0, width, height) into rows
    // `rowLength` pixels apart.
    void readPixels(int width, int height, GLenum format, GLenum type, void* pixels, int rowLength) const;

private:
    GLuint nName_ = 0;
    GLint nPrevious_ = 0;
    bool bAttached_ = false;
};

} // namespace VLK::Pipeline
