#include "ogl/ContextOffscreen.h"

#include "core/Exceptions.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "ogl/ScopedContextWrapper.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <sstream>

namespace VLK {
namespace OGL {

void reportDebugMessage(const char* message);

namespace {

constexpr const char* kUnit = "ogl/ContextOffscreen";

#ifdef VLK_DEBUG_CHECKS
// Shader compiler diagnostics are not API errors: Program reports them itself.
void GLAPIENTRY onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR && source != GL_DEBUG_SOURCE_SHADER_COMPILER)
        reportDebugMessage(message);
}

// Debug state belongs to each context: switch it on with the new one current.
void installDebugOutput(EGLDisplay display, EGLContext context)
{
    ScopedContextWrapper restore;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
        return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onDebugMessage, nullptr);
}
#endif

} // namespace

ContextOffscreen::ContextOffscreen(const Context* share)
{
    EGLDisplay display = Library::display();
    if (display == EGL_NO_DISPLAY)
        raise<InternalException>(kUnit, __LINE__, "OGL::Library::isInitialized()");
    if (eglQueryAPI() != EGL_OPENGL_API)
        eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = { EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
#ifdef VLK_DEBUG_CHECKS
        EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
#endif
        EGL_NONE };
    EGLContext shareWith = share ? share->nativeHandle() : EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, shareWith, attributes);
    if (context == EGL_NO_CONTEXT) {
        const EGLint error = eglGetError();
        std::ostringstream message;
        message << "eglCreateContext failed with error 0x" << std::hex << error;
        // The driver could not allocate the context's state or start its
        // threads: the process ran out of memory, not the wrapper's logic.
        if (error == EGL_BAD_ALLOC)
            raise<MemoryException>(kUnit, __LINE__, message.str());
        raise<InternalException>(kUnit, __LINE__, message.str());
    }
    try {
        adopt(context, share);
    } catch (...) {
        eglDestroyContext(display, context);
        throw;
    }
#ifdef VLK_DEBUG_CHECKS
    installDebugOutput(display, context);
#endif
}

ContextOffscreen::~ContextOffscreen()
{
    EGLDisplay display = Library::display();
    if (eglGetCurrentContext() == nativeHandle())
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    ShareGroupRegistry::removeContext(nativeHandle());
    if (display != EGL_NO_DISPLAY)
        eglDestroyContext(display, nativeHandle());
}

} // namespace OGL
} // namespace VLK
