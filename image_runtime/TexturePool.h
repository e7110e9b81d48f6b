#pragma once

#include "core/Memory.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/Buffer.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/Texture1D.h"
#include "ogl/Texture2D.h"
#include "ogl/Texture3D.h"
#include "ogl/TextureRECT.h"

#include <cstdint>
#include <list>
#include <memory>

namespace VLK {

namespace ImageRuntime {
class Library;
}

// The textures of one device (one initialisation context of the runtime),
// kept for reuse. Textures are made and deleted in a private offscreen context
// that shares objects with the device's context; the caller's current context
// is restored afterwards. Only ImageRuntime::Library creates pools.
class TexturePool {
public:
    // How a pool is set up; filled by ImageRuntime::Library from the
    // video-memory configuration.
    class Configuration {
    public:
        Configuration();
        ~Configuration();
        Configuration(const Configuration&) = default;
        Configuration& operator=(const Configuration&) = default;

        void setMaximumFreelistSize(std::uint64_t bytes) { nMaximumFreelistSize_ = bytes; }
        std::uint64_t maximumFreelistSize() const { return nMaximumFreelistSize_; }
        // Null selects the global default listener.
        void setVideoMemoryListener(VideoMemory::VideoMemoryListener* listener);
        VideoMemory::VideoMemoryListener* videoMemoryListener() const { return pVideoMemoryListener_; }
        void setContext(const OGL::Context* context) { pContext_ = context; }
        const OGL::Context* context() const { return pContext_; }
        void setProhibitReuseLargerTextures(bool prohibit) { bProhibitReuseLargerTextures_ = prohibit; }
        bool prohibitReuseLargerTextures() const { return bProhibitReuseLargerTextures_; }

    private:
        std::uint64_t nMaximumFreelistSize_;
        VideoMemory::VideoMemoryListener* pVideoMemoryListener_;
        const OGL::Context* pContext_;
        bool bProhibitReuseLargerTextures_;
    };

    ~TexturePool() noexcept(false);

    // The pool of the device whose context shares with the current context.
    static TexturePool* Instance();

private:
    friend class ImageRuntime::Library;

    template <class T>
    using List = std::list<T, VLKAllocator<T>>;

    struct PBOQueueEntry {
        OGL::Buffer* pBuffer_;
        std::uint32_t nQuery_;
    };

    explicit TexturePool(const Configuration& configuration);

    List<OGL::Texture1D*> oFreeList1D_;
    List<OGL::Texture2D*> oFreeList2D_;
    List<OGL::Texture3D*> oFreeList3D_;
    List<OGL::TextureRECT*> oFreeListRECT_;
    std::uint64_t nCurrentPoolSize_;
    std::uint64_t nMaximumPoolSize_;
    std::uint64_t nPBOQueueSize_;
    bool bProhibitReuseLargerTextures_;
    VideoMemory::VideoMemoryListener* pVideoMemoryListener_;
    std::shared_ptr<OGL::ContextOffscreen> spContext_;
    List<PBOQueueEntry> oPBOQueue_;
    List<OGL::TextureRECT*> vpTransferClientStorage_;
};

} // namespace VLK
