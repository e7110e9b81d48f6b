#pragma once

#include <atomic>

namespace VLK {
namespace OGL {

// One GL function beyond OpenGL 1.1 on Windows, where opengl32.dll exports
// OpenGL 1.1 alone and every later function lives in the driver of the
// current context. The library defines each such function that the tree calls
// (ogl/internal/GLEntryPointsWGL.cpp) as a forwarder holding one of these:
// the first call with a context current reads the driver's address through
// WindowSystem::entryPoint and keeps it for every later call, on any thread.
// Every context of the process comes from the same driver, so one address
// serves them all.
//
// A call before that (no context current) or of a function the driver lacks
// throws InternalException instead of jumping to a null address.
class GLEntryPoint {
public:
    // `name` is the GL function's name and must outlive the object (a literal).
    constexpr explicit GLEntryPoint(const char* name)
        : pcName_(name)
    {
    }

    GLEntryPoint(const GLEntryPoint&) = delete;
    GLEntryPoint& operator=(const GLEntryPoint&) = delete;

    // The driver's function, typed as the forwarder that calls it.
    template <typename Function> Function* function() { return reinterpret_cast<Function*>(address()); }

private:
    void* address();
    void* load();

    const char* pcName_;
    std::atomic<void*> pvAddress_ { nullptr };
};

} // namespace OGL
} // namespace VLK
