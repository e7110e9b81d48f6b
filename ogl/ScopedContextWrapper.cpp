#include "ogl/ScopedContextWrapper.h"

#include <EGL/egl.h>

namespace VLK {
namespace OGL {

ScopedContextWrapper::ScopedContextWrapper()
    : pvDisplay_(eglGetCurrentDisplay())
    , pvDrawSurface_(eglGetCurrentSurface(EGL_DRAW))
    , pvReadSurface_(eglGetCurrentSurface(EGL_READ))
    , pvContext_(eglGetCurrentContext())
{
}

ScopedContextWrapper::~ScopedContextWrapper()
{
    if (eglGetCurrentContext() == pvContext_ && eglGetCurrentSurface(EGL_DRAW) == pvDrawSurface_
        && eglGetCurrentSurface(EGL_READ) == pvReadSurface_)
        return;
    if (pvContext_ == EGL_NO_CONTEXT) {
        EGLDisplay display = eglGetCurrentDisplay();
        if (display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        return;
    }
    eglMakeCurrent(pvDisplay_, pvDrawSurface_, pvReadSurface_, pvContext_);
}

} // namespace OGL
} // namespace VLK
