#pragma once

#include "ogl/OGLExport.h"

#include <cstddef>

namespace VLK {
namespace OGL {

// Live GL objects made through the wrapper: its object classes and the
// generate/delete entries of its function table. Tests compare a snapshot
// taken before with one taken after to prove that nothing leaks.
struct VLK_OGL_API ObjectCounts {
    std::size_t textures = 0;
    std::size_t buffers = 0;
    std::size_t programs = 0;
    std::size_t queries = 0;
    std::size_t framebuffers = 0;
    std::size_t contexts = 0;

    bool operator==(const ObjectCounts& other) const;
    bool operator!=(const ObjectCounts& other) const { return !(*this == other); }
};

// Process-wide switch of the GL wrapper: owns the EGL display (Mesa's
// surfaceless platform, desktop OpenGL API) on which every context is made.
class VLK_OGL_API Library {
public:
    Library() = delete;

    // Opens and initialises the display; a second call does nothing. Throws
    // InternalException when the core library is not initialised or EGL
    // cannot be brought up. While the wrapper is up the core refuses to terminate.
    // The driver modules that bringing the display up loaded stay loaded until
    // the process ends, so that leak checkers (LeakSanitizer, valgrind) do not
    // report the driver's one-time allocations once terminate has run.
    static void initialize();
    // Releases the display (the driver stays loaded, see initialize). Every
    // context of the wrapper must be gone by then (InternalException
    // otherwise); a call while not initialised does nothing.
    static void terminate();
    static bool isInitialized();

    static ObjectCounts objectCounts();

    // The EGLDisplay of the wrapper (null while not initialised).
    static void* display();

    // Receives the text of every GL error reported by a context's debug output.
    // Debug output is installed only when debugOutputEnabled() (builds with
    // debug checks: debug, sanitizer and fuzzing builds); null removes the handler.
    using DebugMessageHandler = void (*)(const char* message);
    static void setDebugMessageHandler(DebugMessageHandler handler);
    static bool debugOutputEnabled();
};

} // namespace OGL
} // namespace VLK
