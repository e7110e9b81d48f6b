/*
 * Creates and binds OpenGL contexts on Windows through WGL, each one backed by a small off-screen
 * pbuffer instead of a window. open() has to succeed first: it resolves the extension functions
 * and picks a pixel format, and the pointer it returns is the token that createContext() and
 * destroyContext() work with. createContext() records the pbuffer and device context in a map
 * keyed by the context handle; makeCurrent() looks up there what to bind, and destroyContext()
 * removes the entry. The map is shared between threads under a mutex, while failures are noted per
 * thread for lastFailure() and lastFailureIsOutOfMemory().
 */
#include "ogl/internal/WindowSystem.h"

#include <windows.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace VLK {
namespace OGL {

namespace {

// Set by both overloads of fail() and not cleared by a later success, so the text has meaning only
// right after a call that reported failure on the same thread.
thread_local std::string tLastFailure;
thread_local bool tLastFailureIsOutOfMemory = false;

void fail(const char* call)
{
    // The error code is read before the message is built, since allocations and other system calls
    // in between could overwrite it.
    const DWORD error = GetLastError();
    std::ostringstream message;
    message << call << " failed with error " << error;
    tLastFailure = message.str();
    tLastFailureIsOutOfMemory = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

// For failures that have no system error code. A string literal would pick the const char*
// overload, so a caller has to build a std::string to get here.
void fail(std::string text)
{
    tLastFailure = std::move(text);
    tLastFailureIsOutOfMemory = false;
}

// The display token: the WGL extension entry points, read once through a
// throw-away window and context. Every context of the wrapper draws into a
// 1x1 pbuffer of its own (frame-buffer objects do the real drawing): unlike a
// window, a pbuffer belongs to no thread, so a context can be destroyed on any
// thread.
struct Display {
    PFNWGLCHOOSEPIXELFORMATARBPROC choosePixelFormat = nullptr;
    PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
    PFNWGLCREATEPBUFFERARBPROC createPbuffer = nullptr;
    PFNWGLGETPBUFFERDCARBPROC getPbufferDC = nullptr;
    PFNWGLRELEASEPBUFFERDCARBPROC releasePbufferDC = nullptr;
    PFNWGLDESTROYPBUFFERARBPROC destroyPbuffer = nullptr;
    // Index picked by loadEntryPoints() on the screen's device context; createContext() uses it
    // with a screen device context again.
    int nPixelFormat_ = 0;
};

// The pbuffer and device context behind each context of the wrapper.
struct Surface {
    HPBUFFERARB hPbuffer_ = nullptr;
    HDC hDC_ = nullptr;
};

// Guards gSurfaces and is held just for the lookup, insertion or removal, so no WGL call runs
// under it.
std::mutex gSurfacesMutex;
std::map<HGLRC, Surface> gSurfaces;
// open() fills this and hands out its address as the token, so a repeated successful open()
// overwrites the same table.
Display gDisplay;

constexpr const wchar_t* kWindowClass = L"VLKWindowSystemProbe";

template <typename Function> Function entryPoint(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// Reads the extension entry points with a context current on a hidden
// CS_OWNDC window; true when every one of them is offered.
bool loadEntryPoints(Display& display)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A class already registered under this name is accepted, and the window is then created from
    // it.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        fail("RegisterClassExW");
        return false;
    }
    bool loaded = false;
    HWND window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        fail("CreateWindowExW");
    } else {
        HDC dc = GetDC(window);
        PIXELFORMATDESCRIPTOR format = {};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cDepthBits = 24;
        format.cStencilBits = 8;
        const int index = ChoosePixelFormat(dc, &format);
        HGLRC probe = nullptr;
        // Each step needs the one before: a context needs a device context with a pixel format,
        // and wglGetProcAddress needs a current context. The first failure ends the chain, and the
        // releases below still run.
        if (index == 0 || !SetPixelFormat(dc, index, &format))
            fail("SetPixelFormat");
        else if ((probe = wglCreateContext(dc)) == nullptr)
            fail("wglCreateContext");
        else if (!wglMakeCurrent(dc, probe))
            fail("wglMakeCurrent");
        else {
            display.choosePixelFormat = entryPoint<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
            display.createContextAttribs = entryPoint<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
            display.createPbuffer = entryPoint<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB");
            display.getPbufferDC = entryPoint<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB");
            display.releasePbufferDC = entryPoint<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB");
            display.destroyPbuffer = entryPoint<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB");
            loaded = display.choosePixelFormat && display.createContextAttribs && display.createPbuffer
                && display.getPbufferDC && display.releasePbufferDC && display.destroyPbuffer;
            if (!loaded)
                fail(std::string("WGL_ARB_pbuffer and WGL_ARB_create_context are not available"));
            wglMakeCurrent(nullptr, nullptr);
        }
        if (probe != nullptr)
            wglDeleteContext(probe);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
    // The window has to be gone by now, because a class cannot be unregistered while a window of
    // it exists.
    UnregisterClassW(kWindowClass, instance);
    if (!loaded)
        return false;

    // No alpha in the pbuffers (frame-buffer objects do the drawing): under
    // Wine on an X server of depth 24, Mesa copies the pbuffer to its X
    // drawable on every glFlush, and a 32-bit format's drawable refuses that
    // copy with BadMatch, which ends the process.
    const int attributes[]
        = { WGL_DRAW_TO_PBUFFER_ARB, GL_TRUE, WGL_SUPPORT_OPENGL_ARB, GL_TRUE, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
              WGL_COLOR_BITS_ARB, 24, WGL_ALPHA_BITS_ARB, 0, WGL_DEPTH_BITS_ARB, 24, WGL_STENCIL_BITS_ARB, 8, 0 };
    UINT count = 0;
    HDC screen = GetDC(nullptr);
    const BOOL chosen = display.choosePixelFormat(screen, attributes, nullptr, 1, &display.nPixelFormat_, &count);
    ReleaseDC(nullptr, screen);
    // The call can succeed and still match no format, so the count is tested as well.
    if (!chosen || count == 0) {
        fail("wglChoosePixelFormatARB");
        return false;
    }
    return true;
}

} // namespace

void* WindowSystem::open()
{
    // Filled as a local first, so that a failed attempt leaves gDisplay as it was.
    Display display;
    if (!loadEntryPoints(display))
        return nullptr;
    gDisplay = display;
    return &gDisplay;
}

void WindowSystem::close(void*)
{
    // Changes the calling thread's binding alone; contexts and their pbuffers stay until
    // destroyContext() is called for them.
    wglMakeCurrent(nullptr, nullptr);
}

void* WindowSystem::createContext(void* token, void* shareWith, bool debug)
{
    const Display& display = *static_cast<const Display*>(token);
    HDC screen = GetDC(nullptr);
    const int noAttributes[] = { 0 };
    HPBUFFERARB pbuffer = display.createPbuffer(screen, display.nPixelFormat_, 1, 1, noAttributes);
    ReleaseDC(nullptr, screen);
    if (pbuffer == nullptr) {
        fail("wglCreatePbufferARB");
        return nullptr;
    }
    HDC dc = display.getPbufferDC(pbuffer);
    if (dc == nullptr) {
        fail("wglGetPbufferDCARB");
        display.destroyPbuffer(pbuffer);
        return nullptr;
    }
    // Name and value pairs ended by a 0. Without debug the flags value is 0 too, but it stands in
    // the second place of its pair and so does not end the list.
    const int attributes[] = { WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
        WGL_CONTEXT_FLAGS_ARB, debug ? WGL_CONTEXT_DEBUG_BIT_ARB : 0, 0 };
    HGLRC context = display.createContextAttribs(dc, static_cast<HGLRC>(shareWith), attributes);
    if (context == nullptr) {
        fail("wglCreateContextAttribsARB");
        // The device context goes back before its pbuffer is destroyed, the reverse of the order
        // in which they were obtained.
        display.releasePbufferDC(pbuffer, dc);
        display.destroyPbuffer(pbuffer);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gSurfacesMutex);
    gSurfaces[context] = Surface { pbuffer, dc };
    return context;
}

void WindowSystem::destroyContext(void* token, void* context)
{
    const Display& display = *static_cast<const Display*>(token);
    // wglGetCurrentContext() answers for the calling thread only, so this unbinds the context just
    // when this thread holds it.
    if (wglGetCurrentContext() == context)
        wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context));
    Surface surface;
    {
        std::lock_guard<std::mutex> lock(gSurfacesMutex);
        auto it = gSurfaces.find(static_cast<HGLRC>(context));
        // A handle that is not in the map has no pbuffer to give back.
        if (it == gSurfaces.end())
            return;
        surface = it->second;
        gSurfaces.erase(it);
    }
    display.releasePbufferDC(surface.hPbuffer_, surface.hDC_);
    display.destroyPbuffer(surface.hPbuffer_);
}

bool WindowSystem::makeCurrent(void*, void* context)
{
    HDC dc = nullptr;
    {
        std::lock_guard<std::mutex> lock(gSurfacesMutex);
        auto it = gSurfaces.find(static_cast<HGLRC>(context));
        if (it != gSurfaces.end())
            dc = it->second.hDC_;
    }
    if (dc == nullptr) {
        // No WGL call has failed on this path, so the error code is set by hand; fail() then
        // reports "wglMakeCurrent failed with error 6".
        SetLastError(ERROR_INVALID_HANDLE);
        fail("wglMakeCurrent");
        return false;
    }
    if (wglMakeCurrent(dc, static_cast<HGLRC>(context)))
        return true;
    fail("wglMakeCurrent");
    return false;
}

void WindowSystem::releaseCurrent()
{
    if (wglGetCurrentContext() != nullptr)
        wglMakeCurrent(nullptr, nullptr);
}

void* WindowSystem::currentContext()
{
    return wglGetCurrentContext();
}

void* WindowSystem::entryPoint(const char* name)
{
    // Some drivers answer 1, 2, 3 or -1 instead of null for a name they lack.
    const auto address = reinterpret_cast<std::intptr_t>(wglGetProcAddress(name));
    if (address != 0 && address != 1 && address != 2 && address != 3 && address != -1)
        return reinterpret_cast<void*>(address);
    // wglGetProcAddress does not serve the OpenGL 1.1 functions, such as glClear; opengl32.dll
    // exports those itself. GetModuleHandleW adds no reference to the library, so there is nothing
    // to free.
    HMODULE opengl32 = GetModuleHandleW(L"opengl32.dll");
    return opengl32 != nullptr ? reinterpret_cast<void*>(GetProcAddress(opengl32, name)) : nullptr;
}

WindowSystem::Binding WindowSystem::currentBinding()
{
    Binding binding;
    binding.pvDrawSurface_ = wglGetCurrentDC();
    binding.pvContext_ = wglGetCurrentContext();
    return binding;
}

void WindowSystem::restoreBinding(const Binding& binding)
{
    HGLRC context = static_cast<HGLRC>(binding.pvContext_);
    HDC dc = static_cast<HDC>(binding.pvDrawSurface_);
    // Both handles are compared because one context can be bound to different device contexts. An
    // unchanged binding returns early, which spares the flush that wglMakeCurrent brings.
    if (wglGetCurrentContext() == context && wglGetCurrentDC() == dc)
        return;
    if (context == nullptr)
        wglMakeCurrent(nullptr, nullptr);
    else
        wglMakeCurrent(dc, context);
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
