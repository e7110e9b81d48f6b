#pragma once

#include <cstdint>
#include <vector>

#include "core/Memory.h"
#include "core/String.h"
#include "image_runtime/ImageRuntimeExport.h"
#include "ogl/Program.h"

namespace VLK {

class ShaderManagerOGL;

// The text of one GLSL shader source; the object owns its copy.
class VLK_IMAGE_RUNTIME_API ShaderSourceOGL {
public:
    explicit ShaderSourceOGL(const String& source);
    ShaderSourceOGL(const ShaderSourceOGL&) = default;
    ShaderSourceOGL& operator=(const ShaderSourceOGL&) = default;
    virtual ~ShaderSourceOGL();

    // NUL-terminated text, valid until this object is changed or destroyed.
    const char* c_str() const { return s_Source.c_str(); }

protected:
    String s_Source;
};

// The type alone decides the shader stage a source is compiled for.
class VLK_IMAGE_RUNTIME_API VertexShaderSourceOGL : public ShaderSourceOGL {
public:
    using ShaderSourceOGL::ShaderSourceOGL;
};

class VLK_IMAGE_RUNTIME_API FragmentShaderSourceOGL : public ShaderSourceOGL {
public:
    using ShaderSourceOGL::ShaderSourceOGL;
};

// A GLSL program described by its vertex and fragment sources and linked only
// when it is first locked.
//
// The proxy belongs to client code. It never compiles by itself: its first lock
// registers it with the shader manager of the current context, which creates,
// links and owns the program stored here, lists the proxy and may later delete
// the program again to keep the number of live programs down (eviction). A lock
// marks the program as in use, so that the manager keeps it, and refreshes the
// time stamp eviction judges age by. A proxy whose program was taken away links
// a new one on its next lock.
//
// States: unlinked (no program), linked and unlocked, locked (lock count > 0).
// An unlock ends every lock at once, also those of auto-locks still alive
// (an inner auto-lock's end unlocks its outer one), so besides the lock count
// the proxy counts its live auto-locks: while one is alive the manager keeps
// the program as it keeps a locked one, and the program the auto-lock hands
// out stays valid for its whole life.
// A proxy is listed by at most one manager, the one that linked it last; it
// remembers that manager, so that adding a source and destruction act on the
// manager that counts its program. A manager that is destroyed first lets go
// of its proxies; a program that was locked then stays with its proxy, which
// deletes it on destruction.
class VLK_IMAGE_RUNTIME_API ShaderProgramProxyOGL {
public:
    ShaderProgramProxyOGL();
    // Same sources in the same order, but no program: each proxy owns its own
    // program, the copy links one on its first lock.
    ShaderProgramProxyOGL(const ShaderProgramProxyOGL& other);
    ShaderProgramProxyOGL& operator=(const ShaderProgramProxyOGL&) = delete;
    // Deletes the program in every state and unlists the proxy; never throws.
    virtual ~ShaderProgramProxyOGL();

    // Append a copy of the source. A linked proxy's program is discarded, so
    // that the next lock links all sources; that fails on a locked proxy (the
    // source stays appended) and when no shader manager is available.
    void add(const VertexShaderSourceOGL& source);
    void add(const FragmentShaderSourceOGL& source);

    // Returns the linked program, registering with the current context's
    // manager to link it first if there is none, counts one lock and stamps it
    // with the seconds clock. Throws when there is no manager to register with,
    // or when the manager that linked the program is gone (the lock is counted).
    OGL::Program* LockOglProgram();
    // Ends every lock at once: the count drops to 0, it is not decremented.
    void UnlockOglProgram();

    // Read-only state for diagnostics and tests.
    bool HasProgram() const { return p_ProgramObject != nullptr; }
    std::int32_t GetLockCount() const { return n_LockCount; }
    double GetTimeStamp() const { return d_TimeStamp; }

private:
    friend class ShaderManagerOGL;
    friend class ShaderProgramProxyOGLAutoLock;

    void discardProgram();
    // Locked, or held by a live auto-lock: the manager must keep the program.
    bool isInUse() const { return n_LockCount != 0 || n_AutoLocks != 0; }

    std::vector<VertexShaderSourceOGL, VLKAllocator<VertexShaderSourceOGL>> v_VertexShaders;
    std::vector<FragmentShaderSourceOGL, VLKAllocator<FragmentShaderSourceOGL>> v_FragmentShaders;
    // Made and deleted only by a shader manager (see above).
    TaggedPtr<OGL::Program> p_ProgramObject;
    std::int32_t n_LockCount = 0;
    double d_TimeStamp = 0.0;
    // Auto-locks alive on this proxy.
    std::int32_t n_AutoLocks = 0;
    // The manager whose list holds this proxy; null while unlisted.
    ShaderManagerOGL* p_Manager = nullptr;
};

// Locks a proxy for the lifetime of the guard and unlocks it (count to 0) at
// scope end. A lock that throws leaves no guard. While the guard is alive the
// proxy's program is not deleted by the manager (clearAll, eviction, the
// manager's destruction), even after another guard's end has brought the lock
// count to 0; only the proxy's own destruction deletes it, so the proxy must
// outlive its guards.
class VLK_IMAGE_RUNTIME_API ShaderProgramProxyOGLAutoLock {
public:
    explicit ShaderProgramProxyOGLAutoLock(ShaderProgramProxyOGL& proxy);
    ShaderProgramProxyOGLAutoLock(const ShaderProgramProxyOGLAutoLock&) = delete;
    ShaderProgramProxyOGLAutoLock& operator=(const ShaderProgramProxyOGLAutoLock&) = delete;
    ~ShaderProgramProxyOGLAutoLock();

    OGL::Program* getProgram() { return p_Program; }

private:
    ShaderProgramProxyOGL* p_Proxy;
    OGL::Program* p_Program;
};

} // namespace VLK
