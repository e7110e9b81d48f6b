#include "GpuSession.h"

#include "core/CoreLibrary.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/OGLLibrary.h"

namespace VLK::Pipeline {

GpuSession::GpuSession()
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
        ImageRuntime::Library::initialize(pContext_.get(), VideoMemory::Configuration());
        bRuntimeStarted_ = true;
    } catch (...) {
        shutdown();
        throw;
    }
}

GpuSession::~GpuSession() { shutdown(); }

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
    if (bRuntimeStarted_)
        attempt([] { ImageRuntime::Library::terminate(); });
    bRuntimeStarted_ = false;
    if (pContext_) {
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
