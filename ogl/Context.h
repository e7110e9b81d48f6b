#pragma once

#include "ogl/OGLExport.h"
#include "ogl/ShareGroup.h"

namespace VLK {
namespace OGL {

// An OpenGL context made by the wrapper. Contexts are not copyable: each owns
// its native EGL context and destroys it with itself. The share group tells
// which other contexts see the same textures, buffers and programs.
class VLK_OGL_API Context {
public:
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The calling thread's current native context (an EGLContext), null when
    // none is current.
    static void* currentContext();
    // Leaves no context current on the calling thread.
    static void releaseCurrent();

    // Makes this context current on the calling thread (no surface: draw into
    // frame-buffer objects). Throws InternalException when EGL refuses.
    void makeCurrent() const;
    // True when the current context is this one or shares objects with it.
    bool isSharingWithCurrentContext() const;

    void* nativeHandle() const { return pvNativeContext_; }
    const ShareGroupPtr& shareGroup() const { return spShareGroup_; }

protected:
    Context() = default;
    // Takes ownership of a native context and enters it into the share group
    // of `shareWith` (null: a group of its own).
    void adopt(void* nativeContext, const Context* shareWith);

private:
    void* pvNativeContext_ = nullptr;
    ShareGroupPtr spShareGroup_;
};

} // namespace OGL
} // namespace VLK
