#pragma once

#include "core/Memory.h"
#include "ogl/ContextOffscreen.h"

#include <memory>

namespace VLK::Pipeline {

// Brings up everything the GPU stages need, headless: the core and GL
// layers, one offscreen OpenGL context (EGL surfaceless on Mesa) made
// current, and the image runtime initialised for that context with the
// default video-memory configuration. The destructor takes it all down again
// in reverse order, so that afterwards no GL object of the wrapper is alive.
// Layers that were already up when the session started are left up.
class GpuSession {
public:
    GpuSession();
    ~GpuSession();
    GpuSession(const GpuSession&) = delete;
    GpuSession& operator=(const GpuSession&) = delete;

    const OGL::Context& context() const { return *pContext_; }

private:
    // Undoes what has been brought up so far; terminations drop their errors.
    void shutdown() noexcept;

    bool bCoreStarted_ = false;
    bool bOglStarted_ = false;
    std::unique_ptr<OGL::ContextOffscreen, VLKDeleter<OGL::ContextOffscreen>> pContext_;
    bool bRuntimeStarted_ = false;
};

} // namespace VLK::Pipeline
