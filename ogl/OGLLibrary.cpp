/*
 * Brings the process-wide EGL display up and down, and reads live object counts from
 * ShareGroupRegistry. One mutex guards gDisplay, and a non-null gDisplay is the only sign that the
 * wrapper is up. The core layer has to be up first; a successful initialize calls layerStarted
 * once, and the terminate that ends it calls layerStopped. The debug handler sits apart in an
 * atomic, so reporting a message takes no lock.
 */
#include "ogl/OGLLibrary.h"

#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "ogl/ShareGroup.h"
#include "ogl/internal/WindowSystem.h"

#include <atomic>
#include <mutex>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/OGLLibrary";

std::mutex gLibraryMutex;
void* gDisplay = nullptr;
std::atomic<Library::DebugMessageHandler> gDebugHandler { nullptr };

} // namespace

bool ObjectCounts::operator==(const ObjectCounts& other) const
{
    return textures == other.textures && buffers == other.buffers && programs == other.programs
        && queries == other.queries && framebuffers == other.framebuffers && contexts == other.contexts;
}

void Library::initialize()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    // Calls are not counted: after two calls of initialize, one terminate closes the display.
    if (gDisplay != nullptr)
        return;
    // The wrapper throws the core's exceptions and allocates through it.
    if (!Core::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__,
            "OGL::Library::initialize: the core layer is not initialised; call Core::Library::initialize() first");
    void* display = WindowSystem::open();
    if (display == nullptr)
        raise<InternalException>(kUnit, __LINE__, WindowSystem::lastFailure());
    // gDisplay is still null here, so when layerStarted throws, closing the display undoes
    // everything and a later initialize starts afresh.
    try {
        Core::Library::layerStarted();
    } catch (...) {
        WindowSystem::close(display);
        throw;
    }
    gDisplay = display;
}

void Library::terminate()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (gDisplay == nullptr)
        return;
    // Tested before anything is torn down: after this throw the wrapper is still initialised, and
    // terminate can be called again once the contexts are gone.
    if (ShareGroupRegistry::counted(ShareGroupRegistry::KIND_CONTEXT) != 0)
        raise<InternalException>(kUnit, __LINE__, "Contexts of the GL wrapper are still alive");
    WindowSystem::close(gDisplay);
    gDisplay = nullptr;
    Core::Library::layerStopped();
}

bool Library::isInitialized()
{
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    return gDisplay != nullptr;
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
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces the handler in between.
    if (Library::DebugMessageHandler handler = gDebugHandler.load())
        handler(message);
}

} // namespace OGL
} // namespace VLK
