#pragma once

namespace VLK {
namespace Core {

// Process-wide switch of the core layer. The layers above refuse to start
// until it is initialised; initialising twice is harmless.
class Library {
public:
    Library() = delete;

    static void initialize();
    static void terminate();
    static bool isInitialized();
};

} // namespace Core
} // namespace VLK
