#include "image_runtime/ShaderProgramProxyOGL.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/internal/FailureTexts.h"
#include "ogl/Program.h"

namespace VLK {

namespace {

using namespace FailureTexts::ShaderProgramProxyOGLUnit;

// The manager of the current context; throws when there is none.
ShaderManagerOGL* currentManager()
{
    if (!ImageRuntime::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__, "No shader manager is available: image_runtime is not initialized");
    ShaderManagerOGL* pManager = ImageRuntime::Library::shaderManager();
    if (pManager == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No shader manager is available for the current context");
    return pManager;
}

} // namespace

ShaderSourceOGL::ShaderSourceOGL(const String& source)
    : s_Source(source)
{
}

ShaderSourceOGL::~ShaderSourceOGL() = default;

ShaderProgramProxyOGL::ShaderProgramProxyOGL() = default;

ShaderProgramProxyOGL::ShaderProgramProxyOGL(const ShaderProgramProxyOGL& other)
    : v_VertexShaders(other.v_VertexShaders)
    , v_FragmentShaders(other.v_FragmentShaders)
{
}

ShaderProgramProxyOGL::~ShaderProgramProxyOGL()
{
    // A manager that is gone left a locked program with the proxy; the
    // member deletes it.
    if (p_Manager != nullptr)
        p_Manager->UnRegisterShaderProgram(this);
}

void ShaderProgramProxyOGL::add(const VertexShaderSourceOGL& source)
{
    v_VertexShaders.push_back(source);
    discardProgram();
}

void ShaderProgramProxyOGL::add(const FragmentShaderSourceOGL& source)
{
    v_FragmentShaders.push_back(source);
    discardProgram();
}

void ShaderProgramProxyOGL::discardProgram()
{
    if (p_ProgramObject == nullptr)
        return;
    ShaderManagerOGL* pCurrent = currentManager();
    // The manager that linked the program counts it; one that is gone left
    // the program uncounted, and any manager may delete it.
    (p_Manager != nullptr ? p_Manager : pCurrent)->clearProgram(this);
}

OGL::Program* ShaderProgramProxyOGL::LockOglProgram()
{
    if (p_ProgramObject == nullptr)
        currentManager()->RegisterShaderProgram(this);
    if (p_ProgramObject == nullptr)
        raise<InternalException>(kUnit, __LINE__, kNoProgram);
    ++n_LockCount;
    // The current context's manager stamps the lock; a lock made while no
    // sharing context is current fails here, with the lock already counted.
    currentManager()->SetTimeStamp(this);
    return p_ProgramObject.get();
}

void ShaderProgramProxyOGL::UnlockOglProgram()
{
    n_LockCount = 0;
}

ShaderProgramProxyOGLAutoLock::ShaderProgramProxyOGLAutoLock(ShaderProgramProxyOGL& proxy)
    : p_Proxy(&proxy)
    , p_Program(proxy.LockOglProgram())
{
    ++p_Proxy->n_AutoLocks;
}

ShaderProgramProxyOGLAutoLock::~ShaderProgramProxyOGLAutoLock()
{
    --p_Proxy->n_AutoLocks;
    p_Proxy->UnlockOglProgram();
}

} // namespace VLK
