#include "ogl/Context.h"

#include "core/Exceptions.h"
#include "ogl/OGLLibrary.h"

#include <EGL/egl.h>

#include <sstream>

namespace VLK {
namespace OGL {

namespace {
constexpr const char* kUnit = "ogl/Context";

// The bound client API is per thread; contexts of the wrapper are desktop GL.
void bindDesktopAPI()
{
    if (eglQueryAPI() != EGL_OPENGL_API)
        eglBindAPI(EGL_OPENGL_API);
}
} // namespace

Context::~Context() = default;

void* Context::currentContext()
{
    bindDesktopAPI();
    EGLContext current = eglGetCurrentContext();
    return current == EGL_NO_CONTEXT ? nullptr : current;
}

void Context::releaseCurrent()
{
    bindDesktopAPI();
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void Context::makeCurrent() const
{
    bindDesktopAPI();
    if (eglGetCurrentContext() == pvNativeContext_)
        return;
    if (eglMakeCurrent(Library::display(), EGL_NO_SURFACE, EGL_NO_SURFACE, pvNativeContext_) != EGL_TRUE) {
        std::ostringstream message;
        message << "eglMakeCurrent failed with error 0x" << std::hex << eglGetError();
        raise<InternalException>(kUnit, __LINE__, message.str());
    }
}

bool Context::isSharingWithCurrentContext() const
{
    void* current = currentContext();
    if (current == nullptr)
        return false;
    if (current == pvNativeContext_)
        return true;
    return spShareGroup_ && spShareGroup_->contains(current);
}

void Context::adopt(void* nativeContext, const Context* shareWith)
{
    pvNativeContext_ = nativeContext;
    spShareGroup_ = ShareGroupRegistry::addContext(nativeContext, shareWith ? shareWith->pvNativeContext_ : nullptr);
}

} // namespace OGL
} // namespace VLK
