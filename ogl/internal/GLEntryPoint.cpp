/*
 * Looks a GL function up by name on first use and keeps the address in an atomic. A failed lookup
 * throws and stores nothing, so the next call tries again.
 */
#include "ogl/internal/GLEntryPoint.h"

#include "core/Exceptions.h"
#include "ogl/internal/WindowSystem.h"

#include <string>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/internal/GLEntryPoint";

} // namespace

void* GLEntryPoint::address()
{
    // Acquire pairs with the release store in load(). Once an address is stored, it is returned
    // without checking for a current context.
    void* address = pvAddress_.load(std::memory_order_acquire);
    return address != nullptr ? address : load();
}

// Two threads may load the same function at once: both read the same address.
void* GLEntryPoint::load()
{
    if (WindowSystem::currentContext() == nullptr)
        raise<InternalException>(kUnit, __LINE__,
            std::string(pcName_)
                + " was called with no OpenGL context current: its entry point is read from the "
                  "current context's driver");
    void* address = WindowSystem::entryPoint(pcName_);
    if (address == nullptr)
        raise<InternalException>(kUnit, __LINE__, std::string(pcName_) + " is not offered by the OpenGL driver");
    pvAddress_.store(address, std::memory_order_release);
    return address;
}

} // namespace OGL
} // namespace VLK
