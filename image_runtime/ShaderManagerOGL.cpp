/*
 * Caches linked GLSL programs on behalf of proxies, which call in when they are locked, changed or
 * destroyed. Registration first runs the eviction pass, then builds the program and lists the
 * proxy. Eviction, clearing and unregistering all delete through one helper, which keeps the live
 * count in step. A proxy's manager pointer decides whose count its program belongs to, so it must
 * change only after any deletion that still has to be counted.
 */
#include "image_runtime/ShaderManagerOGL.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/Assert.h"
#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/internal/AutoValidate.h"
#include "image_runtime/internal/FailureTexts.h"
#include "ogl/Program.h"

namespace VLK {

namespace {

using namespace FailureTexts::ShaderManagerOGLUnit;

using SourcePointers = std::vector<const char*, VLKAllocator<const char*>>;

// The result borrows the characters from `sources`, so it must not outlive them or be used after
// they change.
template <class Sources> SourcePointers sourcePointers(const Sources& sources)
{
    SourcePointers pointers;
    pointers.reserve(sources.size());
    for (const auto& source : sources)
        pointers.push_back(source.c_str());
    return pointers;
}

} // namespace

ShaderManagerOGL::~ShaderManagerOGL()
{
    // Deletion comes before the pointer is cleared, because deleteProgram() counts down only for
    // this manager's proxies. A proxy in use keeps its program, uncounted from here on.
    for (ShaderProgramProxyOGL* pProxy : l_ShaderPrograms) {
        if (!pProxy->isInUse())
            deleteProgram(pProxy);
        pProxy->p_Manager = nullptr;
    }
}

// Null when the runtime was set up with a null context; throws when it is not initialised or no
// device context shares with the current one.
ShaderManagerOGL* ShaderManagerOGL::Instance()
{
    return ImageRuntime::Library::shaderManager();
}

void ShaderManagerOGL::RegisterShaderProgram(ShaderProgramProxyOGL* pProxy)
{
    const AutoValidate validateOnExit(*this);
    // Runs before the new program is counted: with the default limits, 128 live programs may
    // shrink to 98, and the link then makes 99.
    RemoveOldShaders();
    if (pProxy->p_ProgramObject != nullptr)
        raise<InternalException>(kUnit, __LINE__, kAlreadyLinked);

    pProxy->p_ProgramObject = makeTagged<OGL::Program>();
    try {
        if (!pProxy->v_VertexShaders.empty()) {
            const SourcePointers pointers = sourcePointers(pProxy->v_VertexShaders);
            pProxy->p_ProgramObject->loadVertexShader(static_cast<int>(pointers.size()), pointers.data(), nullptr);
        }
        if (!pProxy->v_FragmentShaders.empty()) {
            const SourcePointers pointers = sourcePointers(pProxy->v_FragmentShaders);
            pProxy->p_ProgramObject->loadFragmentShader(static_cast<int>(pointers.size()), pointers.data(), nullptr);
        }
        pProxy->p_ProgramObject->link(true);
        pProxy->n_LockCount = 0;
        // A proxy moves to the manager that links it, so that it is listed once.
        if (pProxy->p_Manager != this) {
            l_ShaderPrograms.push_back(pProxy);
            // The previous manager's count needs no change, since the proxy arrived without a
            // program.
            if (pProxy->p_Manager != nullptr)
                pProxy->p_Manager->l_ShaderPrograms.remove(pProxy);
            pProxy->p_Manager = this;
        }
    } catch (...) {
        // Neither counted nor kept: the next lock links again.
        pProxy->p_ProgramObject.reset();
        throw;
    }
    ++n_Shaders;
}

void ShaderManagerOGL::UnRegisterShaderProgram(ShaderProgramProxyOGL* pProxy) noexcept
{
    const AutoValidate validateOnExit(*this);
    // Must precede clearing p_Manager, or the program would stay in the count.
    deleteProgram(pProxy);
    l_ShaderPrograms.remove(pProxy);
    if (pProxy->p_Manager == this)
        pProxy->p_Manager = nullptr;
}

void ShaderManagerOGL::clearProgram(ShaderProgramProxyOGL* pProxy)
{
    const AutoValidate validateOnExit(*this);
    if (pProxy->n_LockCount != 0)
        raise<InternalException>(kUnit, __LINE__, kStillLocked);
    // The lock count alone is not enough: with two auto-locks on one proxy, destroying the first
    // sets n_LockCount to 0 while n_AutoLocks is still 1.
    if (pProxy->n_AutoLocks != 0)
        raise<InternalException>(kUnit, __LINE__,
            "The program is held by a ShaderProgramProxyOGLAutoLock that is still alive: it cannot be cleared");
    deleteProgram(pProxy);
}

void ShaderManagerOGL::SetTimeStamp(ShaderProgramProxyOGL* pProxy)
{
    pProxy->d_TimeStamp = Seconds();
}

void ShaderManagerOGL::clearAll()
{
    const AutoValidate validateOnExit(*this);
    for (ShaderProgramProxyOGL* pProxy : l_ShaderPrograms)
        if (!pProxy->isInUse())
            deleteProgram(pProxy);
}

void ShaderManagerOGL::RemoveOldShaders()
{
    if (n_Shaders < n_MaxNumShaders)
        return;
    const double now = Seconds();
    for (ShaderProgramProxyOGL* pProxy : l_ShaderPrograms) {
        // The absolute value covers a clock that went backwards: a stamp of 100 read at 30 gives
        // 70, old enough for the default limit of 60.
        const double age = now - pProxy->d_TimeStamp;
        // An age limit that is not a number makes no program old enough.
        const bool oldEnough = (age < 0.0 ? -age : age) >= d_MaxShaderAge;
        if (pProxy->isInUse() || pProxy->p_ProgramObject == nullptr || !oldEnough)
            continue;
        // Only the program goes; the list node stays, so the loop's iterator remains valid.
        deleteProgram(pProxy);
        if (n_Shaders <= n_ShaderThreshold)
            break;
    }
}

void ShaderManagerOGL::deleteProgram(ShaderProgramProxyOGL* pProxy) noexcept
{
    if (pProxy->p_ProgramObject == nullptr)
        return;
    pProxy->p_ProgramObject.reset();
    pProxy->n_LockCount = 0;
    // Only programs of this manager's own proxies are counted here; a proxy
    // whose manager is gone holds an uncounted one.
    if (pProxy->p_Manager == this)
        --n_Shaders;
}

void ShaderManagerOGL::validate(bool) const
{
    if constexpr (!kDebugChecks)
        return;
    // Allocates nothing: it also runs at the end of operations that failed
    // for want of memory, where nothing may throw.
    std::uint32_t programs = 0;
    for (auto listed = l_ShaderPrograms.begin(); listed != l_ShaderPrograms.end(); ++listed) {
        const ShaderProgramProxyOGL* pProxy = *listed;
        // Searching only the entries after this one is enough to find a duplicate, at quadratic
        // cost over the list.
        VLK_ASSERT(std::find(std::next(listed), l_ShaderPrograms.end(), pProxy) == l_ShaderPrograms.end());
        VLK_ASSERT(pProxy->p_Manager == this);
        VLK_ASSERT(pProxy->n_LockCount >= 0 && pProxy->n_AutoLocks >= 0);
        if (pProxy->p_ProgramObject != nullptr)
            ++programs;
        else
            VLK_ASSERT(!pProxy->isInUse());
    }
    VLK_ASSERT(programs == n_Shaders);
}

} // namespace VLK
