#pragma once

#include "core/Memory.h"
#include "image_runtime/VideoMemory.h"

#include <vector>

namespace VLK {

namespace OGL {
class Context;
}
class TexturePool;
class ShaderManagerOGL;

namespace ImageRuntime {

// The runtime's frame: brings the runtime up for one or more GL contexts and
// takes it down again. For every context it keeps one device object with that
// context's texture pool and shader manager; later operations find the objects
// of the context current on their thread through texturePool() and
// shaderManager(). The runtime owns the pools and managers, never the contexts.
// Nothing here is guarded: initialisation and termination must not overlap any
// other call into the runtime.
class Library {
public:
    using ContextList = std::vector<const OGL::Context*, VLKAllocator<const OGL::Context*>>;

    // One per initialisation context, in the order of the list.
    struct DeviceObject {
        const OGL::Context* pContext_; // not owned; null only for a single null context
        TexturePool* pTPool_;          // owned; null without non-power-of-two textures or context
        ShaderManagerOGL* pSMOGL_;     // owned; null only for a null context
    };

    Library() = delete;

    // The core and GL layers must be initialised first (and the core then
    // refuses to terminate until terminate() here). Each context is made
    // current in turn to build its objects; the caller's current context is
    // current again afterwards, also when this throws.
    static void initialize(const ContextList& vpContext, const VideoMemory::Configuration& configuration);
    static void initialize(const OGL::Context* context, const VideoMemory::Configuration& configuration);
    // Destroys every pool and manager (dropping their exceptions), each with its
    // context current, and restores the caller's context.
    static void terminate();
    static bool isInitialized();

    static ContextList initializationContextList();
    // The objects of the first device whose context shares with the current
    // one; null when the walk reaches a device without one first. Throws
    // InternalException naming the current context when none shares.
    static TexturePool* texturePool();
    static ShaderManagerOGL* shaderManager();

private:
    using DeviceObjectList = std::vector<DeviceObject, VLKAllocator<DeviceObject>>;

    static DeviceObjectList* pvDeviceObject_;
    static bool bInterpretedIntrinsicsRegistered_;
    static bool bNativeIntrinsicsRegistered_;
};

// Initialises the runtime for its lifetime: terminates it on destruction
// (dropping any exception) unless release() was called.
class AutoInitializer {
public:
    AutoInitializer(const Library::ContextList& vpContext, const VideoMemory::Configuration& configuration);
    AutoInitializer(const OGL::Context* context, const VideoMemory::Configuration& configuration);
    ~AutoInitializer();
    AutoInitializer(const AutoInitializer&) = delete;
    AutoInitializer& operator=(const AutoInitializer&) = delete;

    void release() { bTerminate_ = false; }

private:
    bool bTerminate_;
};

} // namespace ImageRuntime
} // namespace VLK
