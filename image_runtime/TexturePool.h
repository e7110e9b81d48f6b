#pragma once

#include "core/Memory.h"
#include "image_runtime/ImageRuntimeExport.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/Buffer.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/Texture1D.h"
#include "ogl/Texture2D.h"
#include "ogl/Texture3D.h"
#include "ogl/TextureRECT.h"

#include <cstdint>
#include <memory>

namespace VLK {

class ReadBackQueue;
struct TextureExtents;
template <class Kind> class TextureFreeList;
template <class T> class AutoValidate;

namespace ImageRuntime {
class Library;
}

// The textures and pixel buffers of one device (one initialisation context of
// the runtime), kept for reuse. Only ImageRuntime::Library creates pools.
//
// Words used below:
// - Size class: a requested extent is rounded up to the next power of two below
//   1024 and to the next multiple of 512 from 1024 on, unless the request asks
//   for its exact size or the pool prohibits handing out larger textures. One
//   pooled texture serves every request of the same class and internal format.
// - Free: a texture handed back and waiting in its kind's free list. Free lists
//   append at the back and are searched and evicted from the front, so the
//   front holds the oldest returns. The pool owns its free textures; a texture
//   handed out belongs to the caller until it is returned.
// - Pooled bytes: the sizes of all free textures (client-storage textures
//   included). When a return or a new cap brings them to the cap, the oldest
//   free textures of every kind are destroyed, one per kind per pass, until at
//   most three quarters of the cap remain.
// - Listener: told before and after a 2D texture is created for a request the
//   free list could not serve, and once per eviction pass and per 2D clearing
//   (memoryFreed, with the 2D bytes destroyed, possibly 0). Nothing else is
//   reported, except by the options below.
//
// Options for long-running applications, all off by default:
// - Age: free textures remember when they came back (on the core layer's
//   seconds clock, VLK::Clock, which tests can set). purgeFreeTexturesNotUsedSince()
//   destroys those that have waited longer than a given time; a maximum free
//   age in the configuration runs the same purge at every return.
// - Huge textures: with a huge-texture fraction f, a returned texture larger
//   than f x the cap is destroyed at once instead of pooled, so that one very
//   large texture cannot flush everything else out.
// Purges and huge returns tell the listener memoryFreed with the 2D bytes
// they destroyed, like an eviction pass.
//
// Storage: a request beyond the device's largest texture extent is refused
// with ParameterException before anything is made. When GL cannot allocate
// the storage of a new texture or pixel buffer (GL_OUT_OF_MEMORY), the pool
// destroys every free texture and every free pixel buffer and tries once
// more; when that fails too it throws MemoryException naming the size and
// format. A texture or buffer without storage is never handed out.
//
// Textures are made and cleared in a private offscreen context that shares
// objects with the device's context; the caller's current context is current
// again afterwards. Pixel buffers, their fence queries and client-storage
// textures live in the caller's current context.
//
// A pool is not copyable: two pools naming the same GL objects would delete
// them twice. It has no lock; callers serialise access.
class VLK_IMAGE_RUNTIME_API TexturePool {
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
        // Seconds a free texture may wait before a return purges it; 0 (the
        // default), negative or NaN: no purge at returns.
        void setMaximumFreeTextureAge(double seconds) { dMaximumFreeTextureAge_ = seconds; }
        double maximumFreeTextureAge() const { return dMaximumFreeTextureAge_; }
        // Fraction of the cap above which a returned texture is destroyed
        // instead of pooled; 0 (the default), negative or NaN: every texture is pooled.
        void setHugeTextureFraction(double fraction) { dHugeTextureFraction_ = fraction; }
        double hugeTextureFraction() const { return dHugeTextureFraction_; }

    private:
        std::uint64_t nMaximumFreelistSize_;
        VideoMemory::VideoMemoryListener* pVideoMemoryListener_;
        const OGL::Context* pContext_;
        bool bProhibitReuseLargerTextures_;
        double dMaximumFreeTextureAge_;
        double dHugeTextureFraction_;
    };

    // Counters for tuning a cache budget; reading them changes nothing.
    struct Statistics {
        // Handed out by one kind of get: made new, or taken from the free list.
        struct Kind {
            std::uint64_t created = 0;
            std::uint64_t reused = 0;
        };
        Kind texture1D;
        Kind texture2D;
        Kind texture3D;
        Kind textureRECT;
        Kind clientStorage;
        // Free textures (client-storage ones included) destroyed to keep under the cap.
        std::uint64_t evictions = 0;
        // Pooled bytes now, and the most ever held (it may pass the cap for the
        // moment between a return and the eviction it triggers).
        std::uint64_t bytesPooled = 0;
        std::uint64_t bytesPooledHighWater = 0;
        Kind pixelBuffer;
        // Bytes of every pixel buffer in the queue, handed out or not.
        std::uint64_t pixelBufferBytes = 0;
        // Free textures destroyed for their age, and their bytes.
        std::uint64_t purged = 0;
        std::uint64_t bytesPurged = 0;
        // Returned textures destroyed at once for being huge.
        std::uint64_t hugeReturns = 0;
        // New textures and pixel buffers whose storage GL could not allocate,
        // and how many of them the retry after freeing everything free saved.
        std::uint64_t outOfMemory = 0;
        std::uint64_t outOfMemoryRecovered = 0;
    };

    // Returns every free texture and every pixel buffer to GL (clearAll());
    // failures on the way are dropped, the remaining steps still run.
    ~TexturePool() noexcept;
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    // The pool of the device whose context shares with the current context.
    static TexturePool* Instance();

    // Textures of at least the requested extents (exactly them with `exactSize`)
    // in `format`. A request the free list cannot serve makes a new texture in
    // the offscreen context. The texture is the caller's until returned.
    OGL::Texture1D* getTexture1DFromPool(std::uint32_t width, OGL::Texture::InternalFormat format, bool exactSize);
    // A reused 2D texture comes back with both wrap modes CLAMP_TO_EDGE; the
    // caller's 2D binding is left as it was.
    OGL::Texture2D* getTexture2DFromPool(
        std::uint32_t width, std::uint32_t height, OGL::Texture::InternalFormat format, bool exactSize);
    OGL::Texture3D* getTexture3DFromPool(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
        OGL::Texture::InternalFormat format, bool exactSize);
    OGL::TextureRECT* getTextureRECTFromPool(
        std::uint32_t width, std::uint32_t height, OGL::Texture::InternalFormat format, bool exactSize);

    // The pool takes the texture back into its free list and then enforces the
    // cap. Null throws ParameterException and changes nothing.
    void returnTexture1DToPool(OGL::Texture1D* texture);
    void returnTexture2DToPool(OGL::Texture2D* texture);
    void returnTexture3DToPool(OGL::Texture3D* texture);
    void returnTextureRECTToPool(OGL::TextureRECT* texture);

    // A new cap in bytes, enforced at once.
    void setMaximumPoolSize(std::uint64_t bytes);
    // Destroys every free texture (of every kind, client storage included)
    // returned more than `seconds` ago, tells the listener memoryFreed with
    // the 2D bytes when it destroyed any, and returns the bytes freed. Runs in
    // the current context, like an eviction. Costs a clock reading and one
    // look at the front of each free list when nothing is old.
    std::uint64_t purgeFreeTexturesNotUsedSince(double seconds);
    bool prohibitReuseLargerTextures() const { return bProhibitReuseLargerTextures_; }

    // Destroy the free textures of one kind (or all of them and the pixel-buffer queue).
    void clear1DPool();
    void clear2DPool();
    void clear3DPool();
    void clearRECTPool();
    void clearAll();

    // Pixel buffers for uploads, at least `size` bytes in steps of 256 KiB. The
    // pool begins a GL_SAMPLES_PASSED query on the caller's `query` name, which
    // returnPBOToQueue ends; a queued buffer is reused only once its query has
    // a result (GL is done with it) and it exceeds `size` by at most 256 KiB.
    // Get, use and return in the same context, one buffer at a time. The query
    // names stay the caller's: the pool waits on them but never deletes them.
    OGL::Buffer* getPBOFromQueue(std::uint32_t size, std::uint32_t query);
    // Takes back the buffer handed out last (unbound), ends its query, and
    // destroys the oldest buffers while the queue holds more than 128 MiB,
    // each after its query has a result. Throws InternalException (a bound,
    // foreign or not-last buffer, or another context current) or
    // ParameterException (null), changing nothing.
    void returnPBOToQueue(OGL::Buffer* buffer);
    // Destroys every buffer of the queue, without waiting for queries.
    void clearPBOQueue();

    // A rectangle texture over client memory owned by the pool (memory type
    // 1), at least width x height in steps of 64 pixels, in the internal format
    // that matches `format` and `type`. A free one is reused when it exceeds the
    // request by at most 64 pixels each way and GL has finished with it. The
    // texture is the caller's until returned; free ones count as pooled bytes.
    OGL::TextureRECT* getClientStorageTextureRECTFromPool(
        std::uint32_t width, std::uint32_t height, OGL::Texture::Format format, OGL::Texture::Type type);
    // Null throws ParameterException and changes nothing.
    void returnClientStorageTextureRECTToPool(OGL::TextureRECT* texture);

    Statistics statistics() const;

    // The pack buffers of this device's fenced read-backs (made on first use).
    // Handles share it, so a handle destroyed after the pool still gives its
    // buffer back (the closed queue then destroys it).
    const std::shared_ptr<ReadBackQueue>& readBackQueue();

private:
    friend class ImageRuntime::Library;
    // Tests construct pools directly to reach the constructor's own checks.
    friend class TexturePoolTestAccess;

    // The free lists of every texture kind, the client-storage textures and
    // the pixel-buffer queue (internal/pool/TexturePoolLists.h).
    struct Lists;

    explicit TexturePool(const Configuration& configuration);

    // Test hook: the storage check of the next `count` new textures, pixel
    // buffers and client-storage textures reports GL_OUT_OF_MEMORY.
    static void failNextAllocations(unsigned count);

    void prepareOpenGLContext();
    void enforceMaximumPoolSize();
    static std::uint32_t nextSizeUp(std::uint32_t n);
    static std::uint32_t nextPowerOfTwo(std::uint32_t n);

    // The get of the four pooled kinds: rounds the request to its size class,
    // reuses a free texture of exactly that class and format from `list`, or
    // makes a new one in the offscreen context.
    template <class Kind>
    VLK_PRIVATE_MEMBER typename Kind::Texture* getFromPool(
        TextureFreeList<Kind>& list, TextureExtents extents, OGL::Texture::InternalFormat format, bool exactSize);
    template <class Texture> VLK_PRIVATE_MEMBER bool isHuge(const Texture& texture) const;
    // Destroys free textures returned before `limit` (clock seconds); returns their bytes.
    std::uint64_t purgeReturnedBefore(double limit);
    // The out-of-memory recovery above: `make` returns the new object, or null
    // when GL could not allocate its storage; `describe` writes the start of
    // the exception's message.
    template <class Make, class Describe>
    VLK_PRIVATE_MEMBER auto allocate(Make&& make, Describe&& describe) -> decltype(make());
    // Makes a texture in the offscreen context (made current) with allocate();
    // Kind::make builds it, Kind::kGet names it in the exception.
    template <class Kind>
    VLK_PRIVATE_MEMBER TaggedPtr<typename Kind::Texture> createTexture(
        const TextureExtents& extents, OGL::Texture::InternalFormat format);
    // Refuses an extent beyond the device's limit for `target` with ParameterException.
    VLK_PRIVATE_MEMBER static void checkExtents(const char* operation, GLenum target, const TextureExtents& extents);
    // Destroys every free texture and every pixel buffer not handed out.
    void releaseEverythingFree();
    // The return of every kind; Kind::kReturn names it in messages.
    template <class Kind>
    VLK_PRIVATE_MEMBER void returnToFreeList(TextureFreeList<Kind>& list, typename Kind::Texture* texture);
    // Destroys every free texture of the lists, in this order, in the offscreen
    // context, and tells the listener the bytes of a reported kind.
    template <class... Kinds> VLK_PRIVATE_MEMBER void clearFreeLists(TextureFreeList<Kinds>&... lists);
    // Destroys the front (oldest) texture of a list, first waiting for GL to
    // finish with it when its texels are in client memory; returns its bytes.
    template <class Kind> VLK_PRIVATE_MEMBER std::uint64_t destroyOldest(TextureFreeList<Kind>& list);
    void addPooledBytes(std::uint64_t bytes);
    // With debug checks (VLK_DEBUG_CHECKS: debug, sanitizer and fuzzing builds)
    // every mutating operation ends by asserting that the byte counts match the
    // lists and, when it `completed`, that the cap holds; otherwise nothing.
    // The byte counts must match even after a failure, but a failure part-way
    // through an eviction (a listener that throws, say) may leave bytes above
    // the cap. Run by AutoValidate (internal/AutoValidate.h).
    friend class AutoValidate<TexturePool>;
    void validate(bool completed) const;

    // Each free list holds its textures with their return times, oldest first.
    TaggedPtr<Lists> upLists_;
    std::uint64_t nCurrentPoolSize_;
    std::uint64_t nMaximumPoolSize_;
    bool bProhibitReuseLargerTextures_;
    VideoMemory::VideoMemoryListener* pVideoMemoryListener_;
    std::shared_ptr<OGL::ContextOffscreen> spContext_;
    Statistics oStatistics_;
    double dMaximumFreeTextureAge_;
    double dHugeTextureFraction_;
    std::shared_ptr<ReadBackQueue> spReadBackQueue_;
};

} // namespace VLK
