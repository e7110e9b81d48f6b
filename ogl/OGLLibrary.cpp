#include "ogl/OGLLibrary.h"

#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "ogl/ShareGroup.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <mutex>
#include <sstream>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/OGLLibrary";

std::mutex gLibraryMutex;
EGLDisplay gDisplay = EGL_NO_DISPLAY;
std::atomic<Library::DebugMessageHandler> gDebugHandler { nullptr };

// The shared objects of the process, in load order; the ones that a call
// loads come after those counted before it.
std::size_t loadedModuleCount()
{
    std::size_t count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) -> int {
            ++*static_cast<std::size_t*>(data);
            return 0;
        },
        &count);
    return count;
}

// Keeps every module loaded after the first `first` ones (the driver and what
// it pulled in) until the process ends. eglTerminate would unload the driver,
// and leak checkers would then report its one-time start-up allocations as
// leaks from an unknown module in every program that uses the wrapper; pinned,
// they stay reachable and a leak report names only the program's own memory.
void keepModulesLoaded(std::size_t first)
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            std::size_t& skip = *static_cast<std::size_t*>(data);
            if (skip > 0)
                --skip;
            else if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        &first);
}

} // namespace

bool ObjectCounts::operator==(const ObjectCounts& other) const
{
    return textures == other.textures && buffers == other.buffers && programs == other.programs
        && queries == other.queries && framebuffers == other.framebuffers && contexts == other.contexts;
}

void Library::initialize()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (gDisplay != EGL_NO_DISPLAY)
        return;
    // The wrapper throws the core's exceptions and allocates through it.
    if (!Core::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__, "Core::Library::isInitialized()");
    const std::size_t modulesBefore = loadedModuleCount();
    auto getPlatformDisplay
        = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        raise<InternalException>(kUnit, __LINE__, "eglGetPlatformDisplayEXT is not available");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        raise<InternalException>(kUnit, __LINE__, "No surfaceless EGL display");
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        std::ostringstream message;
        message << "eglInitialize failed with error 0x" << std::hex << eglGetError();
        raise<InternalException>(kUnit, __LINE__, message.str());
    }
    keepModulesLoaded(modulesBefore);
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        eglTerminate(display);
        raise<InternalException>(kUnit, __LINE__, "Library::initialize: eglBindAPI(EGL_OPENGL_API) failed");
    }
    try {
        Core::Library::layerStarted();
    } catch (...) {
        eglTerminate(display);
        throw;
    }
    gDisplay = display;
}

void Library::terminate()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (gDisplay == EGL_NO_DISPLAY)
        return;
    if (ShareGroupRegistry::counted(ShareGroupRegistry::KIND_CONTEXT) != 0)
        raise<InternalException>(kUnit, __LINE__, "Contexts of the GL wrapper are still alive");
    eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(gDisplay);
    eglReleaseThread();
    gDisplay = EGL_NO_DISPLAY;
    Core::Library::layerStopped();
}

bool Library::isInitialized()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    return gDisplay != EGL_NO_DISPLAY;
}

void* Library::display()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    return gDisplay;
}

ObjectCounts Library::objectCounts()
{
    ObjectCounts counts;
    counts.textures = ShareGroupRegistry::counted(ShareGroupRegistry::KIND_TEXTURE);
    counts.buffers = ShareGroupRegistry::counted(ShareGroupRegistry::KIND_BUFFER);
    counts.programs = ShareGroupRegistry::counted(ShareGroupRegistry::KIND_PROGRAM);
    counts.queries = ShareGroupRegistry::counted(ShareGroupRegistry::KIND_QUERY);
    counts.framebuffers = ShareGroupRegistry::counted(ShareGroupRegistry::KIND_FRAMEBUFFER);
    counts.contexts = ShareGroupRegistry::counted(ShareGroupRegistry::KIND_CONTEXT);
    return counts;
}

void Library::setDebugMessageHandler(DebugMessageHandler handler)
{
    gDebugHandler.store(handler);
}

bool Library::debugOutputEnabled()
{
#ifdef VLK_DEBUG_CHECKS
    return true;
#else
    return false;
#endif
}

// Called by the debug-output callback of every context (see ContextOffscreen.cpp).
void reportDebugMessage(const char* message)
{
    if (Library::DebugMessageHandler handler = gDebugHandler.load())
        handler(message);
}

} // namespace OGL
} // namespace VLK
