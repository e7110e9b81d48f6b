#include "ogl/PerContextName.h"

#include "ogl/OGLLibrary.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/ShareGroup.h"

#include <EGL/egl.h>

namespace VLK {
namespace OGL {

bool runInMakingContext(void* nativeContext, void (*deleter)(GLuint), GLuint name)
{
    if (nativeContext == nullptr)
        return false;
    if (eglGetCurrentContext() == nativeContext) {
        deleter(name);
        return true;
    }
    // The registry knows every live context the wrapper made; one it no longer
    // knows has been destroyed.
    if (!ShareGroupRegistry::groupOf(nativeContext))
        return false;
    EGLDisplay display = Library::display();
    if (display == EGL_NO_DISPLAY)
        return false;
    ScopedContextWrapper restore;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, nativeContext) != EGL_TRUE)
        return false;
    deleter(name);
    return true;
}

} // namespace OGL
} // namespace VLK
