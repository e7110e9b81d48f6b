/*
 * Construction climbs from the core layer to the GL layer, a current offscreen context and the
 * image runtime, recording each layer it started itself. The destructor and a failed construction
 * share one teardown, which consults those records. Pending GL errors are drained into a
 * process-wide flag that outlives the session.
 */
#include "GpuSession.h"

#include "core/CoreLibrary.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"

#include <atomic>

namespace VLK::Pipeline {

namespace {

// Nothing here sets it back to false, so it also speaks for earlier sessions.
std::atomic<bool> gbDriverRanOutOfMemory { false };

} // namespace

GpuSession::GpuSession(const VideoMemory::Configuration& configuration)
{
    try {
        if (!Core::Library::isInitialized()) {
            Core::Library::initialize();
            bCoreStarted_ = true;
        }
        if (!OGL::Library::isInitialized()) {
            OGL::Library::initialize();
            bOglStarted_ = true;
        }
        pContext_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) OGL::ContextOffscreen(nullptr));
        pContext_->makeCurrent();
        ImageRuntime::Library::initialize(pContext_.get(), configuration);
        bRuntimeStarted_ = true;
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the partial start
        // is undone here.
        shutdown();
        throw;
    }
}

GpuSession::~GpuSession()
{
    shutdown();
}

bool GpuSession::driverRanOutOfMemory()
{
    return gbDriverRanOutOfMemory.load();
}

void GpuSession::collectDriverErrors() noexcept
{
    // Bounded: a lost context may report its loss on every call.
    for (int i = 0; i < 32; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        if (error == GL_OUT_OF_MEMORY)
            gbDriverRanOutOfMemory.store(true);
    }
}

void GpuSession::shutdown() noexcept
{
    // Each step runs even when the one before failed: a half-terminated
    // runtime must still give its context and display back.
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    // Must come first: glGetError needs the context still current.
    if (pContext_)
        collectDriverErrors();
    if (bRuntimeStarted_)
        attempt([] { ImageRuntime::Library::terminate(); });
    bRuntimeStarted_ = false;
    if (pContext_) {
        // The context is released from the thread before the object that owns it is destroyed.
        attempt([] { OGL::Context::releaseCurrent(); });
        attempt([this] { pContext_.reset(); });
    }
    if (bOglStarted_)
        attempt([] { OGL::Library::terminate(); });
    bOglStarted_ = false;
    if (bCoreStarted_)
        attempt([] { Core::Library::terminate(); });
    bCoreStarted_ = false;
}

} // namespace VLK::Pipeline
