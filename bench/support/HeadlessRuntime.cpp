/*
 * Pairs the start of each layer with its shutdown around a single offscreen context.
 */
#include "bench/support/HeadlessRuntime.h"

#include "core/CoreLibrary.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "ogl/OGLLibrary.h"

namespace VLK::Bench {

HeadlessRuntime::HeadlessRuntime()
{
    Core::Library::initialize();
    OGL::Library::initialize();
    upContext_ = makeTagged<OGL::ContextOffscreen>(nullptr);
    upContext_->makeCurrent();
    ImageRuntime::Library::initialize(upContext_.get(), VideoMemory::Configuration());
}

HeadlessRuntime::~HeadlessRuntime()
{
    ImageRuntime::Library::terminate();
    OGL::Context::releaseCurrent();
    // Reset by hand because the member would otherwise outlive this body, and so the GL library's
    // termination.
    upContext_.reset();
    OGL::Library::terminate();
    Core::Library::terminate();
}

} // namespace VLK::Bench
