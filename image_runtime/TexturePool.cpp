#include "image_runtime/TexturePool.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "ogl/ExtensionManager.h"

namespace VLK {

namespace {
constexpr const char* kUnit = "image_runtime/TexturePool";
}

TexturePool::Configuration::Configuration()
    : nMaximumFreelistSize_(0x8000000), pVideoMemoryListener_(VideoMemory::Configuration::GlobalDefaultListener()),
      pContext_(nullptr), bProhibitReuseLargerTextures_(false)
{
}

TexturePool::Configuration::~Configuration() = default;

void TexturePool::Configuration::setVideoMemoryListener(VideoMemory::VideoMemoryListener* listener)
{
    pVideoMemoryListener_ = listener != nullptr ? listener : VideoMemory::Configuration::GlobalDefaultListener();
}

TexturePool::TexturePool(const Configuration& configuration)
    : nCurrentPoolSize_(0), nMaximumPoolSize_(configuration.maximumFreelistSize()), nPBOQueueSize_(0),
      bProhibitReuseLargerTextures_(configuration.prohibitReuseLargerTextures()),
      pVideoMemoryListener_(configuration.videoMemoryListener())
{
    if (!OGL::ExtensionManager::Instance()->supportsNonPowerOfTwoTextures())
        raise<InternalException>(kUnit, __LINE__, "ExtensionManager::Instance()->supportsNonPowerOfTwoTextures()");
    if (OGL::Context::currentContext() == nullptr)
        raise<InternalException>(kUnit, __LINE__, "Enforce gc != NULL");
    spContext_ = std::shared_ptr<OGL::ContextOffscreen>(
        new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) OGL::ContextOffscreen(configuration.context()),
        VLKDeleter<OGL::ContextOffscreen>(), VLKAllocator<OGL::ContextOffscreen>());
}

TexturePool::~TexturePool() noexcept(false) = default;

TexturePool* TexturePool::Instance() { return ImageRuntime::Library::texturePool(); }

} // namespace VLK
