/*
 * Keeps an initialised flag and a count of running layers under one mutex. A layer passes through
 * layerStarted, which demands the flag, and later layerStopped; terminate clears the flag only at
 * count zero. Initialisations are not counted, so one terminate undoes several.
 */
#include "core/CoreLibrary.h"

#include "core/Exceptions.h"

#include <mutex>
#include <string>

namespace VLK {
namespace Core {

namespace {

constexpr const char* kUnit = "core/CoreLibrary";

// One lock for both, so that a layer cannot start while the core terminates.
std::mutex gMutex;
bool gInitialized = false;
std::size_t gLayers = 0;

} // namespace

void Library::initialize()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInitialized = true;
}

void Library::terminate()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Throwing before the flag changes leaves the core usable, so the caller can stop the layers
    // and call again.
    if (gLayers != 0)
        raise<InternalException>(kUnit, __LINE__,
            "Core::Library::terminate: " + std::to_string(gLayers)
                + (gLayers == 1 ? " layer above the core is still initialised; terminate it first"
                                : " layers above the core are still initialised; terminate them first"));
    gInitialized = false;
}

bool Library::isInitialized()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gInitialized;
}

void Library::layerStarted()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInitialized)
        raise<InternalException>(kUnit, __LINE__, "Core::Library::isInitialized()");
    ++gLayers;
}

void Library::layerStopped()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // A stop at zero is ignored, as decrementing would wrap the unsigned count and make terminate
    // throw.
    if (gLayers != 0)
        --gLayers;
}

std::size_t Library::layersStarted()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gLayers;
}

} // namespace Core
} // namespace VLK
