#include "image_runtime/ImageRuntimeLibrary.h"

#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/internal/FailureTexts.h"
#include "ogl/Context.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "ogl/PerContext.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/ShareGroup.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sstream>
#include <utility>

namespace VLK {
namespace ImageRuntime {

namespace {

using namespace FailureTexts::ImageRuntimeLibraryUnit;
constexpr const char* kNotInitialized = "image_runtime is not initialized";

[[noreturn]] void raiseNoSharingContext(int line)
{
    std::ostringstream message;
    message << kNoSharingContextBefore << OGL::Context::currentContext() << kNoSharingContextAfter;
    raise<InternalException>(kUnit, line, message.str());
}

} // namespace

Library::DeviceObjectList* Library::pvDeviceObject_ = nullptr;
bool Library::bInterpretedIntrinsicsRegistered_ = false;
bool Library::bNativeIntrinsicsRegistered_ = false;

class Library::DeviceLease {
public:
    explicit DeviceLease(const OGL::Context* context)
        : pContext_(context)
    {
    }
    ~DeviceLease()
    {
        if (pContext_ != nullptr)
            Library::retireDevicesOf(pContext_);
    }
    DeviceLease(DeviceLease&& other) noexcept
        : pContext_(std::exchange(other.pContext_, nullptr))
    {
    }
    DeviceLease(const DeviceLease&) = delete;
    DeviceLease& operator=(const DeviceLease&) = delete;
    DeviceLease& operator=(DeviceLease&&) = delete;

private:
    const OGL::Context* pContext_;
};

OGL::PerContext<Library::DeviceLease, 0>& Library::deviceLeases()
{
    // Never destroyed: a lease destroyed at exit would retire the devices of a
    // runtime left initialised, after the GL layer may have gone.
    alignas(OGL::PerContext<DeviceLease, 0>) static unsigned char storage[sizeof(OGL::PerContext<DeviceLease, 0>)];
    static auto* leases = ::new (static_cast<void*>(storage)) OGL::PerContext<DeviceLease, 0>();
    return *leases;
}

void Library::initialize(const ContextList& vpContext, const VideoMemory::Configuration& configuration)
{
    OGL::ScopedContextWrapper restoreCallersContext;
    if (!Core::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__, kCoreNotInitialized);
    if (!OGL::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__, kOGLNotInitialized);
    if (vpContext.size() == 0)
        raise<InternalException>(kUnit, __LINE__, kNoContexts);
    if (pvDeviceObject_ != nullptr)
        raise<InternalException>(kUnit, __LINE__, kAlreadyInitialized);

    pvDeviceObject_ = new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) DeviceObjectList();
    // From here until terminate the core refuses to terminate under the runtime.
    Core::Library::layerStarted();

    // A null context in a longer list and a pool or manager that cannot be
    // built keep the devices made so far, for terminate() to release; every
    // other failure takes the runtime back to uninitialised.
    bool keepDevices = false;
    try {
        for (std::size_t i = 0; i < vpContext.size(); ++i) {
            const OGL::Context* context = vpContext[i];
            std::unique_ptr<TexturePool, VLKDeleter<TexturePool>> pool;
            std::unique_ptr<ShaderManagerOGL, VLKDeleter<ShaderManagerOGL>> manager;
            if (context != nullptr) {
                context->makeCurrent();
                // A device whose context dies while the runtime is up is retired then.
                deviceLeases().findOrMake([context] { return DeviceLease(context); });
                const bool nonPowerOfTwo = OGL::ExtensionManager::Instance()->supportsNonPowerOfTwoTextures();
                keepDevices = true;
                if (nonPowerOfTwo) {
                    TexturePool::Configuration poolConfiguration;
                    poolConfiguration.setMaximumFreelistSize(configuration.maximumTexturePoolSize());
                    poolConfiguration.setVideoMemoryListener(configuration.videoMemoryListener());
                    poolConfiguration.setContext(context);
                    poolConfiguration.setProhibitReuseLargerTextures(configuration.prohibitReuseLargerTextures());
                    poolConfiguration.setMaximumFreeTextureAge(configuration.maximumFreeTextureAge());
                    poolConfiguration.setHugeTextureFraction(configuration.hugeTextureFraction());
                    pool.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) TexturePool(poolConfiguration));
                }
                manager.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ShaderManagerOGL());
                keepDevices = false;
            } else if (vpContext.size() != 1) {
                keepDevices = true;
                raise<InternalException>(kUnit, __LINE__, kNullContextNotAlone);
            }
            pvDeviceObject_->push_back(DeviceObject { context, pool.get(), manager.get() });
            pool.release();
            manager.release();
        }
    } catch (...) {
        if (!keepDevices) {
            for (DeviceObject& device : *pvDeviceObject_)
                releaseDevice(device);
            deleteTagged(std::exchange(pvDeviceObject_, nullptr));
            deviceLeases().clear();
            Core::Library::layerStopped();
        }
        throw;
    }
}

void Library::releaseDevice(DeviceObject& device) noexcept
{
    OGL::ScopedContextWrapper restoreCallersContext;
    try {
        if (device.pContext_ != nullptr)
            device.pContext_->makeCurrent();
    } catch (...) {
        // The pool and manager find a context of their share group themselves.
    }
    // The manager goes first: its programs are deleted in a context of the
    // share group, and the pool's offscreen context is one while the pool lives.
    try {
        if (device.pSMOGL_ != nullptr)
            deleteTagged(std::exchange(device.pSMOGL_, nullptr));
    } catch (...) {
    }
    try {
        if (device.pTPool_ != nullptr)
            deleteTagged(std::exchange(device.pTPool_, nullptr));
    } catch (...) {
    }
}

void Library::retireDevicesOf(const OGL::Context* context) noexcept
{
    while (pvDeviceObject_ != nullptr) {
        auto dead = std::find_if(pvDeviceObject_->begin(), pvDeviceObject_->end(),
            [&](const DeviceObject& device) { return device.pContext_ == context; });
        if (dead == pvDeviceObject_->end())
            return;
        // Out of the list before it is released: the pool's offscreen context
        // goes with the pool and brings the wrapper back here.
        DeviceObject device = *dead;
        device.pContext_ = nullptr;
        pvDeviceObject_->erase(dead);
        releaseDevice(device);
    }
}

void Library::initialize(const OGL::Context* context, const VideoMemory::Configuration& configuration)
{
    ContextList vpContext;
    vpContext.push_back(context);
    initialize(vpContext, configuration);
}

void Library::terminate()
{
    OGL::ScopedContextWrapper restoreCallersContext;
    if (!Core::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__, kCoreNotInitialized);
    if (!OGL::Library::isInitialized())
        raise<InternalException>(kUnit, __LINE__, kOGLNotInitialized);
    if (pvDeviceObject_ == nullptr)
        raise<InternalException>(kUnit, __LINE__, kNotInitialized);

    for (DeviceObject& device : *pvDeviceObject_) {
        if (device.pContext_ != nullptr)
            device.pContext_->makeCurrent();
        // Neither destructor throws: a pool drops the failures of its own teardown.
        deleteTagged(std::exchange(device.pTPool_, nullptr));
        deleteTagged(std::exchange(device.pSMOGL_, nullptr));
    }
    deleteTagged(std::exchange(pvDeviceObject_, nullptr));
    // With the list gone, the leases retire nothing.
    deviceLeases().clear();
    Core::Library::layerStopped();
}

bool Library::isInitialized()
{
    return pvDeviceObject_ != nullptr;
}

Library::ContextList Library::initializationContextList()
{
    if (pvDeviceObject_ == nullptr)
        raise<InternalException>(kUnit, __LINE__, kNotInitialized);
    ContextList list;
    for (const DeviceObject& device : *pvDeviceObject_)
        list.push_back(device.pContext_);
    return list;
}

template <class Object> Object* Library::objectOfCurrentContext(Object* DeviceObject::*member)
{
    if (pvDeviceObject_ == nullptr)
        raise<InternalException>(kUnit, __LINE__, kNotInitialized);
    for (const DeviceObject& device : *pvDeviceObject_) {
        // The walk stops here, with null, at the first device without the
        // object, even when a later device would share with the current
        // context: that is the lookup the runtime promises. A device lacks a
        // pool when its context has no non-power-of-two textures, so such a
        // device leaves the contexts of every device after it without a
        // pool too; only a single null context lacks a manager.
        if (device.*member == nullptr)
            return nullptr;
        if (device.pContext_->isSharingWithCurrentContext())
            return device.*member;
    }
    raiseNoSharingContext(__LINE__);
}

TexturePool* Library::texturePool()
{
    return objectOfCurrentContext(&DeviceObject::pTPool_);
}

TexturePool* Library::texturePoolOf(const OGL::ShareGroup* group) noexcept
{
    if (pvDeviceObject_ == nullptr || group == nullptr)
        return nullptr;
    for (const DeviceObject& device : *pvDeviceObject_)
        if (device.pTPool_ != nullptr && device.pContext_ != nullptr && device.pContext_->shareGroup().get() == group)
            return device.pTPool_;
    return nullptr;
}

ShaderManagerOGL* Library::shaderManager()
{
    return objectOfCurrentContext(&DeviceObject::pSMOGL_);
}

AutoInitializer::AutoInitializer(const Library::ContextList& vpContext, const VideoMemory::Configuration& configuration)
    : bTerminate_(true)
{
    Library::initialize(vpContext, configuration);
}

AutoInitializer::AutoInitializer(const OGL::Context* context, const VideoMemory::Configuration& configuration)
    : bTerminate_(true)
{
    Library::initialize(context, configuration);
}

AutoInitializer::~AutoInitializer()
{
    if (!bTerminate_)
        return;
    try {
        Library::terminate();
    } catch (...) {
    }
}

} // namespace ImageRuntime
} // namespace VLK
