#pragma once

#include "core/Memory.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/ContextOffscreen.h"

#include <memory>

namespace VLK::Pipeline {

// Brings up everything the GPU stages need, headless: the core and GL
// layers, one offscreen OpenGL context (EGL surfaceless on Mesa; WGL on Windows) made
// current, and the image runtime initialised for that context with the given
// video-memory configuration (the default one unless told). The destructor takes it all down again
// in reverse order, so that afterwards no GL object of the wrapper is alive.
// Layers that were already up when the session started are left up.
class GpuSession {
public:
    explicit GpuSession(const VideoMemory::Configuration& configuration = VideoMemory::Configuration());
    ~GpuSession();
    GpuSession(const GpuSession&) = delete;
    GpuSession& operator=(const GpuSession&) = delete;

    const OGL::Context& context() const { return *pContext_; }

    // Whether the driver reported GL_OUT_OF_MEMORY in a session that has
    // ended: its pending GL errors are read when it ends, so that a failure
    // the GL calls show only indirectly (a null glMapBuffer, a frame buffer
    // left incomplete by a texture without storage) can be reported as
    // running out of memory.
    static bool driverRanOutOfMemory();

private:
    // Undoes what has been brought up so far; terminations drop their errors.
    void shutdown() noexcept;
    // Reads the pending GL errors of the current context.
    static void collectDriverErrors() noexcept;

    bool bCoreStarted_ = false;
    bool bOglStarted_ = false;
    std::unique_ptr<OGL::ContextOffscreen, VLKDeleter<OGL::ContextOffscreen>> pContext_;
    bool bRuntimeStarted_ = false;
};

} // namespace VLK::Pipeline
