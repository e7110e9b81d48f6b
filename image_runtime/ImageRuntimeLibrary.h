#pragma once

#include "core/Memory.h"
#include "image_runtime/ImageRuntimeExport.h"
#include "image_runtime/VideoMemory.h"

#include <cstddef>
#include <vector>

namespace VLK {

namespace OGL {
class Context;
class ShareGroup;
template <class T, std::size_t kInlineValues> class PerContext;
} // namespace OGL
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
//
// Contexts may die before the runtime. When a context given to initialize()
// is destroyed while the runtime is up, its device object is retired at once:
// it leaves the device list (lookups and initializationContextList() no longer
// see it), its shader manager and texture pool are destroyed, their GL objects
// deleted in a context of the share group that is still alive (the pool's own
// offscreen context is one) or dropped without a GL call when none is, since
// GL frees them with the group's last context. Images, uploads and program
// proxies that outlive the device let go of their names the same way and
// never touch the retired objects; terminate() then releases the devices
// that are left and succeeds. Destroy such contexts on the thread that uses
// the runtime, like every other call into it.
class VLK_IMAGE_RUNTIME_API Library {
public:
    using ContextList = std::vector<const OGL::Context*, VLKAllocator<const OGL::Context*>>;

    // One per initialisation context, in the order of the list.
    struct DeviceObject {
        const OGL::Context* pContext_; // not owned; null only for a single null context
        TexturePool* pTPool_; // owned; null without non-power-of-two textures or context
        ShaderManagerOGL* pSMOGL_; // owned; null only for a null context
    };

    Library() = delete;

    // The core and GL layers must be initialised first (and the core then
    // refuses to terminate until terminate() here). Each context is made
    // current in turn to build its objects; the caller's current context is
    // current again afterwards, also when this throws. A null context in a
    // list of several, or a pool or manager that cannot be built, leaves the
    // runtime initialised with the device objects made before it (terminate()
    // releases them); any other failure (a context that cannot be made
    // current, the device list that cannot grow) undoes everything, leaving
    // the runtime uninitialised.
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
    // The pool of the device whose context belongs to `group`, whichever
    // context is current: where a texture of that group goes back. Null when
    // no device of the group has a pool or the runtime is not initialised.
    static TexturePool* texturePoolOf(const OGL::ShareGroup* group) noexcept;

private:
    using DeviceObjectList = std::vector<DeviceObject, VLKAllocator<DeviceObject>>;
    // Held per device context from initialize() to terminate(): when the GL
    // wrapper removes the context first, the lease goes with it and retires
    // the devices of that context.
    class DeviceLease;

    static OGL::PerContext<DeviceLease, 0>& deviceLeases();
    static void retireDevicesOf(const OGL::Context* context) noexcept;
    // The object `member` of the first device whose context shares with the
    // current one (see texturePool()).
    template <class Object> static Object* objectOfCurrentContext(Object* DeviceObject::*member);
    // Destroys a device's pool and manager (dropping their exceptions) and
    // gives the caller's current context back.
    static void releaseDevice(DeviceObject& device) noexcept;

    static DeviceObjectList* pvDeviceObject_;
    static bool bInterpretedIntrinsicsRegistered_;
    static bool bNativeIntrinsicsRegistered_;
};

// Initialises the runtime for its lifetime: terminates it on destruction
// (dropping any exception) unless release() was called.
class VLK_IMAGE_RUNTIME_API AutoInitializer {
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
