#pragma once

#include "image_runtime/ImageRuntimeExport.h"

#include <cstdint>

namespace VLK {
namespace VideoMemory {

// Observer of the video memory the texture pools allocate and free. The base
// class ignores every notification; clients derive from it. Byte counts are
// unsigned 64-bit.
class VLK_IMAGE_RUNTIME_API VideoMemoryListener {
public:
    VideoMemoryListener() = default;
    VideoMemoryListener(const VideoMemoryListener&) = default;
    VideoMemoryListener& operator=(const VideoMemoryListener&) = default;
    virtual ~VideoMemoryListener();

    // A texture of `bytes` is about to be created.
    virtual void impendingMemoryAllcation(std::uint64_t bytes);
    virtual void memoryFreed(std::uint64_t bytes);
    virtual void memoryAllocated(std::uint64_t bytes);
};

// Video-memory settings handed to ImageRuntime::Library::initialize: the cap of
// each context's texture pool, the listener every pool notifies (never null; not
// owned) and whether pools hand out only textures of the requested size.
class VLK_IMAGE_RUNTIME_API Configuration {
public:
    Configuration();
    ~Configuration();
    Configuration(const Configuration&) = default;
    Configuration& operator=(const Configuration&) = default;

    void setMaximumTexturePoolSize(std::uint64_t bytes) { nMaximumTexturePoolSize_ = bytes; }
    std::uint64_t maximumTexturePoolSize() const { return nMaximumTexturePoolSize_; }

    // Null selects GlobalDefaultListener().
    void setVideoMemoryListener(VideoMemoryListener* listener);
    VideoMemoryListener* videoMemoryListener() const { return pVideoMemoryListener_; }

    void setProhibitReuseLargerTextures(bool prohibit) { bProhibitReuseLargerTextures_ = prohibit; }
    bool prohibitReuseLargerTextures() const { return bProhibitReuseLargerTextures_; }

    // Copied into each pool's configuration (see TexturePool): the age in
    // seconds beyond which a return purges free textures, and the fraction of
    // the cap above which a returned texture is not pooled. 0 (the default): off.
    void setMaximumFreeTextureAge(double seconds) { dMaximumFreeTextureAge_ = seconds; }
    double maximumFreeTextureAge() const { return dMaximumFreeTextureAge_; }
    void setHugeTextureFraction(double fraction) { dHugeTextureFraction_ = fraction; }
    double hugeTextureFraction() const { return dHugeTextureFraction_; }

    // The process-wide listener that does nothing, alive for the whole life of the library.
    static VideoMemoryListener* GlobalDefaultListener();

private:
    std::uint64_t nMaximumTexturePoolSize_;
    VideoMemoryListener* pVideoMemoryListener_;
    bool bProhibitReuseLargerTextures_;
    double dMaximumFreeTextureAge_;
    double dHugeTextureFraction_;

    static VideoMemoryListener goDefaultVideoMemoryListener_;
};

} // namespace VideoMemory
} // namespace VLK
