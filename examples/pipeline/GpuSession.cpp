#include "GpuSession.h"

#include "core/CoreLibrary.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>

namespace VLK::Pipeline {

namespace {

std::atomic<bool> gbDriverRanOutOfMemory { false };

// Keeps the Mesa driver module loaded until the process ends. eglTerminate
// would unload it, and the driver's one-time start-up allocation would then
// show up as a leak from an unknown module in leak checkers (AddressSanitizer
// builds of this program); pinned, leak checking stays meaningful for every
// allocation of our own. Costs nothing: the process ends soon after.
void pinDriverModule()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            const char* name = info->dlpi_name;
            const std::size_t length = name != nullptr ? std::strlen(name) : 0;
            if (length >= 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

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
        pinDriverModule();
        ImageRuntime::Library::initialize(pContext_.get(), configuration);
        bRuntimeStarted_ = true;
    } catch (...) {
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
    if (pContext_)
        collectDriverErrors();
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
