#pragma once

#include "core/CoreExport.h"

#include <cstddef>

namespace VLK {
namespace Core {

// Process-wide switch of the core layer. The layers above (the GL wrapper,
// image_runtime) refuse to start until it is initialised, and while they are
// up it refuses to terminate under them; initialising twice is harmless.
class VLK_CORE_API Library {
public:
    Library() = delete;

    static void initialize();
    // Throws InternalException while a layer above is still initialised.
    static void terminate();
    static bool isInitialized();

    // A layer above reports that it has started (throws InternalException when
    // the core is not initialised) and that it has stopped; terminate refuses
    // while any layer that started has not stopped.
    static void layerStarted();
    static void layerStopped();
    static std::size_t layersStarted();
};

} // namespace Core
} // namespace VLK
