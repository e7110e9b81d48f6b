#pragma once

#include "ogl/OGLExport.h"

namespace VLK {
namespace OGL {

// Remembers the calling thread's current context (with its display and
// surfaces, so a context the wrapper did not make comes back too) and makes it
// current again on destruction; when none was current, none is left current.
class VLK_OGL_API ScopedContextWrapper {
public:
    ScopedContextWrapper();
    ~ScopedContextWrapper();
    ScopedContextWrapper(const ScopedContextWrapper&) = delete;
    ScopedContextWrapper& operator=(const ScopedContextWrapper&) = delete;

private:
    void* pvDisplay_;
    void* pvDrawSurface_;
    void* pvReadSurface_;
    void* pvContext_;
};

} // namespace OGL
} // namespace VLK
