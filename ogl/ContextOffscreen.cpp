#include "ogl/ContextOffscreen.h"

#include "core/Exceptions.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/internal/WindowSystem.h"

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
void installDebugOutput(void* display, void* context)
{
    ScopedContextWrapper restore;
    if (!WindowSystem::makeCurrent(display, context))
        return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onDebugMessage, nullptr);
}
#endif

} // namespace

ContextOffscreen::ContextOffscreen(const Context* share)
{
    void* display = Library::display();
    if (display == nullptr)
        raise<InternalException>(kUnit, __LINE__,
            "OGL::ContextOffscreen: the GL layer is not initialised; call OGL::Library::initialize() first");
    void* context
        = WindowSystem::createContext(display, share ? share->nativeHandle() : nullptr, Library::debugOutputEnabled());
    if (context == nullptr) {
        // The driver could not allocate the context's state or start its
        // threads: the process ran out of memory, not the wrapper's logic.
        if (WindowSystem::lastFailureIsOutOfMemory())
            raise<MemoryException>(kUnit, __LINE__, WindowSystem::lastFailure());
        raise<InternalException>(kUnit, __LINE__, WindowSystem::lastFailure());
    }
    try {
        adopt(context, share);
    } catch (...) {
        WindowSystem::destroyContext(display, context);
        throw;
    }
#ifdef VLK_DEBUG_CHECKS
    installDebugOutput(display, context);
#endif
}

ContextOffscreen::~ContextOffscreen()
{
    void* display = Library::display();
    if (display != nullptr && WindowSystem::currentContext() == nativeHandle())
        WindowSystem::releaseCurrent();
    ShareGroupRegistry::removeContext(nativeHandle());
    if (display != nullptr)
        WindowSystem::destroyContext(display, nativeHandle());
}

} // namespace OGL
} // namespace VLK
