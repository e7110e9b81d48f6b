#pragma once

#include "core/Exceptions.h"
#include "ogl/GL.h"
#include "ogl/OGLExport.h"
#include "ogl/ScopedState.h"
#include "ogl/ShareGroup.h"
#include "ogl/Texture2D.h"

#include <utility>

namespace VLK {
namespace OGL {

// A frame-buffer object that renders into one 2D texture (colour attachment 0).
//
// Frame buffers are not shared between contexts: the name is made in the
// current context, counted against it (Library::objectCounts().framebuffers)
// and deleted in it, wherever the owner is destroyed: the wrapper makes that
// context current for the deletion when another one is current, and drops the
// name without a GL call when the context is gone (GL freed it then). The
// frame buffer is used (attach, detach, status, checks, binding) only while
// its context is current, and attaches only textures that context shares:
// anything else throws InternalException naming both contexts before any GL
// call, since the same numbers name other objects (or none) elsewhere.
//
// Not copyable: a copy would delete the name twice. Movable; a moved-from
// frame buffer holds no name.
class VLK_OGL_API FrameBuffer {
public:
    // Makes the name in the current context (InternalException when none is).
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    FrameBuffer(FrameBuffer&& other) noexcept;
    FrameBuffer& operator=(FrameBuffer&& other) noexcept;

    GLuint objectID() const { return nName_; }
    // The native context the name belongs to (null once moved from).
    void* context() const { return pvContext_; }

    // Attaches `level` of `texture` as colour attachment 0; the render size
    // (the viewport of ScopedFrameBufferBinding) becomes width x height, or the
    // level's size when both are 0. The frame-buffer binding is restored. A
    // level the texture lacks (negative or beyond its last) throws
    // ParameterException and changes nothing.
    void attach(const Texture2D& texture, int level = 0, unsigned width = 0, unsigned height = 0);
    // Attaches an image of the runtime (anything with texture(), width() and
    // height(), such as ImageGPU): its texture's level 0, rendered at the
    // image's own size, which may be smaller than the texture's. Throws
    // InternalException for an image without texture.
    template <class Image, class = decltype(std::declval<const Image&>().texture())> void attach(const Image& image)
    {
        if (image.texture() == nullptr)
            raise<InternalException>("ogl/FrameBuffer", __LINE__, "Cannot attach an image without texture");
        attach(*image.texture(), 0, static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()));
    }
    // Removes the colour attachment (the render size becomes 0 x 0).
    void detach();
    bool hasAttachment() const { return nAttached_ != 0; }
    unsigned renderWidth() const { return nWidth_; }
    unsigned renderHeight() const { return nHeight_; }

    // glCheckFramebufferStatus of this frame buffer (binding restored).
    GLenum status() const;
    // Throws InternalException "Frame buffer incomplete: <status name> (0x....)"
    // unless the status is GL_FRAMEBUFFER_COMPLETE.
    void checkComplete() const;

private:
    // InternalException unless the frame buffer holds a name of the current context.
    void requireOwnContext(const char* operation) const;
    void deleteName() noexcept;

    GLuint nName_ = 0;
    void* pvContext_ = nullptr;
    ShareGroupRegistry::ContextId nContextId_ = 0;
    GLuint nAttached_ = 0;
    unsigned nWidth_ = 0;
    unsigned nHeight_ = 0;
};

// Binds a frame buffer for drawing and reading for a scope, with the viewport
// set to its render size; the previous draw and read frame buffers and the
// previous viewport come back at scope end, also when the scope is left by an
// exception. Checks completeness first: an incomplete frame buffer throws and
// changes nothing.
class VLK_OGL_API ScopedFrameBufferBinding {
public:
    explicit ScopedFrameBufferBinding(const FrameBuffer& frameBuffer);
    ScopedFrameBufferBinding(const ScopedFrameBufferBinding&) = delete;
    ScopedFrameBufferBinding& operator=(const ScopedFrameBufferBinding&) = delete;

private:
    ScopedFramebufferRestore oPreviousBindings_;
    ScopedViewport oPreviousViewport_;
};

} // namespace OGL
} // namespace VLK
