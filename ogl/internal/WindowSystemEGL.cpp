#include "ogl/internal/WindowSystem.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <sstream>
#include <utility>

namespace VLK {
namespace OGL {

namespace {

thread_local std::string tLastFailure;
thread_local bool tLastFailureIsOutOfMemory = false;

void fail(const char* call)
{
    const EGLint error = eglGetError();
    std::ostringstream message;
    message << call << " failed with error 0x" << std::hex << error;
    tLastFailure = message.str();
    tLastFailureIsOutOfMemory = error == EGL_BAD_ALLOC;
}

void fail(std::string text)
{
    tLastFailure = std::move(text);
    tLastFailureIsOutOfMemory = false;
}

// The bound client API is per thread; contexts of the wrapper are desktop GL,
// and the current-context queries answer for the bound API only.
void bindDesktopAPI()
{
    if (eglQueryAPI() != EGL_OPENGL_API)
        eglBindAPI(EGL_OPENGL_API);
}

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

void* WindowSystem::open()
{
    const std::size_t modulesBefore = loadedModuleCount();
    auto getPlatformDisplay
        = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        fail(std::string("eglGetPlatformDisplayEXT is not available"));
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        fail(std::string("No surfaceless EGL display"));
        return nullptr;
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        fail("eglInitialize");
        return nullptr;
    }
    keepModulesLoaded(modulesBefore);
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        eglTerminate(display);
        fail(std::string("Library::initialize: eglBindAPI(EGL_OPENGL_API) failed"));
        return nullptr;
    }
    return display;
}

void WindowSystem::close(void* display)
{
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display);
    eglReleaseThread();
}

void* WindowSystem::createContext(void* display, void* shareWith, bool debug)
{
    bindDesktopAPI();
    // The debug attribute is named only when asked for: some drivers
    // (softpipe) refuse it even with EGL_FALSE.
    EGLint attributes[] = { EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE, EGL_NONE };
    if (!debug)
        attributes[2] = EGL_NONE;
    EGLContext context
        = eglCreateContext(display, EGL_NO_CONFIG_KHR, shareWith != nullptr ? shareWith : EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        fail("eglCreateContext");
        return nullptr;
    }
    return context;
}

void WindowSystem::destroyContext(void* display, void* context)
{
    if (currentContext() == context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

bool WindowSystem::makeCurrent(void* display, void* context)
{
    bindDesktopAPI();
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE)
        return true;
    fail("eglMakeCurrent");
    return false;
}

void WindowSystem::releaseCurrent()
{
    bindDesktopAPI();
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* WindowSystem::currentContext()
{
    bindDesktopAPI();
    EGLContext current = eglGetCurrentContext();
    return current == EGL_NO_CONTEXT ? nullptr : current;
}

void* WindowSystem::entryPoint(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

WindowSystem::Binding WindowSystem::currentBinding()
{
    bindDesktopAPI();
    Binding binding;
    binding.pvDisplay_ = eglGetCurrentDisplay();
    binding.pvDrawSurface_ = eglGetCurrentSurface(EGL_DRAW);
    binding.pvReadSurface_ = eglGetCurrentSurface(EGL_READ);
    binding.pvContext_ = eglGetCurrentContext();
    return binding;
}

void WindowSystem::restoreBinding(const Binding& binding)
{
    const Binding now = currentBinding();
    if (now.pvContext_ == binding.pvContext_ && now.pvDrawSurface_ == binding.pvDrawSurface_
        && now.pvReadSurface_ == binding.pvReadSurface_)
        return;
    if (binding.pvContext_ == EGL_NO_CONTEXT) {
        if (now.pvDisplay_ != EGL_NO_DISPLAY)
            eglMakeCurrent(now.pvDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        return;
    }
    eglMakeCurrent(binding.pvDisplay_, binding.pvDrawSurface_, binding.pvReadSurface_, binding.pvContext_);
}

std::string WindowSystem::lastFailure()
{
    return tLastFailure;
}

bool WindowSystem::lastFailureIsOutOfMemory()
{
    return tLastFailureIsOutOfMemory;
}

} // namespace OGL
} // namespace VLK
