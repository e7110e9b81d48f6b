#pragma once

#include <string>

namespace VLK {
namespace OGL {

// The window-system side of the GL wrapper: opening the platform, making,
// sharing, binding and destroying native OpenGL contexts. Exactly one
// implementation is built: WindowSystemEGL.cpp (Mesa's surfaceless EGL
// display, no window or surface) or WindowSystemWGL.cpp (Windows: one 1x1
// pbuffer per context, contexts from wglCreateContextAttribsARB). Nothing else
// in the wrapper names EGL or WGL.
//
// Native contexts are opaque pointers (an EGLContext or an HGLRC), the same
// values the current-context query returns. The display is the token open()
// returns; the caller (Library) owns it and closes it. A failed call reports
// why through lastFailure() on the same thread.
class WindowSystem {
public:
    WindowSystem() = delete;

    // Brings the platform up and returns its non-null display token, or null
    // when it cannot (lastFailure() says why).
    static void* open();
    // Leaves no context current on the calling thread and releases the display.
    static void close(void* display);

    // A new compatibility-profile context that shares objects with
    // `shareWith` (null: with none); null on failure. With `debug` the
    // context is made as a debug context where the platform can.
    static void* createContext(void* display, void* shareWith, bool debug);
    // Destroys a context made by createContext; leaves it current nowhere on
    // the calling thread first.
    static void destroyContext(void* display, void* context);

    // Makes `context` current on the calling thread; false when refused.
    static bool makeCurrent(void* display, void* context);
    // Leaves no context current on the calling thread.
    static void releaseCurrent();
    // The calling thread's current context, null when none is.
    static void* currentContext();
    // The address of the GL function `name` in the driver of the current
    // context (WGL: wglGetProcAddress, and opengl32's own export for the
    // OpenGL 1.1 functions), null when the driver does not offer it.
    static void* entryPoint(const char* name);

    // What is current on the calling thread, contexts made elsewhere included
    // (with their display and surfaces), so that it can be made current again.
    struct Binding {
        void* pvDisplay_ = nullptr;
        void* pvDrawSurface_ = nullptr;
        void* pvReadSurface_ = nullptr;
        void* pvContext_ = nullptr;
    };
    static Binding currentBinding();
    // Makes `binding` current again unless it still is; an empty binding
    // leaves no context current.
    static void restoreBinding(const Binding& binding);

    // Why the last failed call of this thread failed, e.g. "eglMakeCurrent
    // failed with error 0x3002".
    static std::string lastFailure();
    // True when that failure was the driver running out of memory (EGL:
    // EGL_BAD_ALLOC), not a refusal of the wrapper's request.
    static bool lastFailureIsOutOfMemory();
};

} // namespace OGL
} // namespace VLK
