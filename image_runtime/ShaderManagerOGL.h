#pragma once

#include <cstdint>
#include <list>

#include "core/Clock.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeExport.h"

namespace VLK {

namespace ImageRuntime {
class Library;
}

class ShaderProgramProxyOGL;
template <class T> class AutoValidate;

// The cache of linked GLSL programs of one OpenGL context (and the contexts
// sharing with it). The runtime makes one manager per initialisation context
// and deletes it at termination; Instance() finds the current context's one.
//
// Words: a proxy is *listed* once it has registered (on its first lock) and
// stays listed, keeping its place, until it is destroyed; a program is *live*
// while a listed proxy holds it. The manager creates every program of its
// proxies and is the only one that deletes them; it does not own the proxies.
//
// Eviction: when a new program is about to be linked and the live count has
// reached the maximum, the programs of unlocked proxies whose last lock is at
// least the maximum age old are deleted, walking from the front of the list
// (the oldest registrations), until the count is down to the threshold. The
// maximum only triggers the pass: the new program is linked either way.
//
// "Unlocked" here means neither locked nor held by a live auto-lock: a program
// that an auto-lock still hands out is kept by eviction, clearAll and the
// destructor alike, whatever the lock count says.
//
// Not copyable: a copy would list proxies that unregister from one manager only.
class VLK_IMAGE_RUNTIME_API ShaderManagerOGL {
public:
    using ProxyList = std::list<ShaderProgramProxyOGL*, VLKAllocator<ShaderProgramProxyOGL*>>;

    // The clock that time-stamps locks: the core layer's seconds clock
    // (VLK::Clock), shared by the whole process. By default a steady,
    // monotonic clock; tests install their own so that nothing waits for
    // real time.
    using SecondsClock = Clock::Source;
    static double Seconds() { return Clock::Seconds(); }
    // Installs a clock (null: the steady clock again) and returns the one before.
    static SecondsClock setSecondsClock(SecondsClock clock) { return Clock::setSource(clock); }

    ShaderManagerOGL(const ShaderManagerOGL&) = delete;
    ShaderManagerOGL& operator=(const ShaderManagerOGL&) = delete;
    // Deletes the programs of all unlocked proxies and lets go of every proxy;
    // a locked proxy keeps its program and deletes it itself.
    ~ShaderManagerOGL();

    // The manager of the current context (see ImageRuntime::Library::shaderManager).
    static ShaderManagerOGL* Instance();

    // May evict, then creates the proxy's program, loads its vertex and
    // fragment sources in list order, links it and lists the proxy. A compile
    // or link failure leaves as the wrapper's exception, and the proxy without
    // a program.
    void RegisterShaderProgram(ShaderProgramProxyOGL* pProxy);
    // Deletes the programs of all unlocked proxies; they stay listed.
    void clearAll();

    void SetMaxNumShaders(std::uint32_t maxNumShaders) { n_MaxNumShaders = maxNumShaders; }
    std::uint32_t GetMaxNumShaders() const { return n_MaxNumShaders; }
    // Sets the threshold; the setter bears the getter's name.
    void GetShaderThreshold(std::uint32_t shaderThreshold) { n_ShaderThreshold = shaderThreshold; }
    std::uint32_t GetShaderThreshold() const { return n_ShaderThreshold; }
    // A negative age is stored as 0.
    void SetMaxShaderAge(double maxShaderAge) { d_MaxShaderAge = maxShaderAge < 0.0 ? 0.0 : maxShaderAge; }
    double GetMaxShaderAge() const { return d_MaxShaderAge; }

    // Read-only state for diagnostics and tests.
    std::uint32_t GetNumShaders() const { return n_Shaders; }
    const ProxyList& GetShaderPrograms() const { return l_ShaderPrograms; }

protected:
    friend class ShaderProgramProxyOGL;

    // Deletes the proxy's program, locked or not, and unlists the proxy.
    void UnRegisterShaderProgram(ShaderProgramProxyOGL* pProxy) noexcept;
    // Deletes the program of an unlocked proxy; the proxy stays listed. A
    // locked proxy, or one a live auto-lock holds, throws InternalException.
    void clearProgram(ShaderProgramProxyOGL* pProxy);
    void SetTimeStamp(ShaderProgramProxyOGL* pProxy);

private:
    friend class ImageRuntime::Library;
    // Lets the benchmark time the eviction pass on its own.
    friend struct ShaderManagerOGLBenchAccess;
    // Lets a test break the bookkeeping as a bug inside the manager would.
    friend class ShaderManagerOGLTestAccess;
    friend class AutoValidate<ShaderManagerOGL>;

    ShaderManagerOGL() = default;

    void RemoveOldShaders();
    void deleteProgram(ShaderProgramProxyOGL* pProxy) noexcept;
    // With debug checks (VLK_DEBUG_CHECKS: debug, sanitizer and fuzzing
    // builds) every changing operation ends by asserting the bookkeeping:
    // each listed proxy names this manager and is listed once, the live count
    // is the number of listed proxies with a program, lock and auto-lock
    // counts are not negative, and a listed proxy without a program is not in
    // use. They hold after a failure too, so `completed` changes nothing.
    void validate(bool completed) const;

    std::uint32_t n_MaxNumShaders = 128;
    std::uint32_t n_ShaderThreshold = 98;
    std::uint32_t n_Shaders = 0;
    double d_MaxShaderAge = 60.0;
    ProxyList l_ShaderPrograms;
};

} // namespace VLK
