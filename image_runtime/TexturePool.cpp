#include "image_runtime/TexturePool.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/PixelDataSize.h"
#include "ogl/ExtensionManager.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/TokenName.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <type_traits>
#include <utility>

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define VLK_TEXTURE_POOL_VALIDATE 1
#endif

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/TexturePool";

// Pixel buffers grow in these steps, and a free one serves any request it
// exceeds by no more than one step.
constexpr std::uint64_t kPBOStep = 0x40000;
// Bytes the pixel-buffer queue may hold after a return, whatever the pool's cap.
constexpr std::uint64_t kPBOQueueCap = 0x8000000;
// Client-storage textures grow in steps of this many pixels each way, and a
// free one serves any request it exceeds by no more than one step each way.
constexpr std::uint64_t kClientStorageStep = 64;

// Wrap mode given back to every 2D texture taken from the free list, so that a
// previous user's setting does not leak into the next one.
constexpr OGL::Texture::WrapMode kReusedWrapMode = OGL::Texture::WRAP_MODE_CLAMP_TO_EDGE;

// Candidates for the internal format of a client-storage texture, tried in
// this order; the first whose channels, texel size and float-ness match the
// pixels wins.
constexpr int kClientStorageFormats[] = {0,  2,  4,  5,  7,  9,  10, 13, 16, 17, 19, 21, 23, 26,
                                         29, 34, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
constexpr OGL::Texture::InternalFormat kClientStorageFallbackFormat = OGL::Texture::INTERNAL_FORMAT_LUMINANCE_ALPHA16F;

std::uint64_t roundUpTo(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

// Three quarters of the cap, rounded down, without overflow for any cap.
std::uint64_t lowWaterMark(std::uint64_t cap) { return cap / 4 * 3 + cap % 4 * 3 / 4; }

unsigned pixelDataSize(OGL::Texture::Type type)
{
    if (const std::size_t bytes = componentBytes(type))
        return static_cast<unsigned>(bytes);
    std::ostringstream message;
    message << "pixelDataSize: Unknown type " << OGL::TokenName(OGL::Texture::Type2GL(type));
    raise<InternalException>(kUnit, __LINE__, message.str());
}

bool isFloatType(OGL::Texture::Type type) { return type == OGL::Texture::TYPE_FLOAT || type == OGL::Texture::TYPE_HALF_FLOAT; }

OGL::Texture::InternalFormat clientStorageFormat(OGL::Texture::Format format, OGL::Texture::Type type,
                                                 unsigned bytesPerPixel)
{
    const unsigned channels = OGL::Texture::Channels(format);
    for (int candidate : kClientStorageFormats) {
        auto internalFormat = static_cast<OGL::Texture::InternalFormat>(candidate);
        if (OGL::Texture::Channels(internalFormat) == channels &&
            OGL::Texture::SizeInBytes(internalFormat, 1, 1, 1) == bytesPerPixel &&
            OGL::Texture::IsFloat(internalFormat) == isFloatType(type))
            return internalFormat;
    }
    return kClientStorageFallbackFormat;
}

template <class T>
using Owned = std::unique_ptr<T, VLKDeleter<T>>;

template <class T, class... Args>
Owned<T> makeOwned(Args&&... args)
{
    return Owned<T>(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) T(std::forward<Args>(args)...));
}

const OGL::FunctionTable& gl() { return OGL::ExtensionManager::Instance()->table(); }

} // namespace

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

TexturePool::~TexturePool() noexcept(false)
{
    if (spReadBackQueue_)
        spReadBackQueue_->close();
    clearAll();
}

const std::shared_ptr<ReadBackQueue>& TexturePool::readBackQueue()
{
    if (!spReadBackQueue_)
        spReadBackQueue_ = std::allocate_shared<ReadBackQueue>(VLKAllocator<ReadBackQueue>());
    return spReadBackQueue_;
}

TexturePool* TexturePool::Instance() { return ImageRuntime::Library::texturePool(); }

std::uint32_t TexturePool::nextSizeUp(std::uint32_t n)
{
    if (n >= 1024) {
        const std::uint64_t rounded = roundUpTo(n, 512);
        return rounded <= UINT32_MAX ? static_cast<std::uint32_t>(rounded) : n;
    }
    return nextPowerOfTwo(n);
}

std::uint32_t TexturePool::nextPowerOfTwo(std::uint32_t n)
{
    if (n == 0)
        return 0;
    std::uint64_t power = 1;
    while (power < n)
        power <<= 1;
    return power <= UINT32_MAX ? static_cast<std::uint32_t>(power) : n;
}

void TexturePool::prepareOpenGLContext()
{
    if (!spContext_)
        raise<InternalException>(kUnit, __LINE__, "spContext_.get()");
    spContext_->makeCurrent();
}

template <class T>
T* TexturePool::takeFromFreeList(List<T*>& list, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                 OGL::Texture::InternalFormat format)
{
    auto match = std::find_if(list.begin(), list.end(), [&](const T* texture) {
        return texture->width(0) == width && texture->height(0) == height && texture->depth(0) == depth &&
               texture->format() == format;
    });
    if (match == list.end())
        return nullptr;
    T* texture = *match;
    if constexpr (std::is_same_v<T, OGL::Texture2D>) {
        // Done before unlinking, so a failure leaves the texture in the list.
        const GLuint previous = texture->getBoundID();
        glBindTexture(GL_TEXTURE_2D, texture->objectID());
        texture->setWrap(kReusedWrapMode, kReusedWrapMode);
        glBindTexture(GL_TEXTURE_2D, previous);
    }
    list.erase(match);
    nCurrentPoolSize_ -= texture->sizeInBytes();
    return texture;
}

template <class T>
void TexturePool::returnToFreeList(List<T*>& list, T* texture)
{
    if (texture == nullptr)
        raise<ParameterException>(kUnit, __LINE__, "pTexture != NULL");
    list.push_back(texture);
    addPooledBytes(texture->sizeInBytes());
    enforceMaximumPoolSize();
    validate();
}

template <class T>
std::uint64_t TexturePool::destroyFront(List<T*>& list)
{
    T* texture = list.front();
    const std::uint64_t bytes = texture->sizeInBytes();
    nCurrentPoolSize_ -= bytes;
    deleteTagged(texture);
    list.pop_front();
    return bytes;
}

template <class T>
std::uint64_t TexturePool::destroyAll(List<T*>& list)
{
    std::uint64_t bytes = 0;
    while (!list.empty())
        bytes += destroyFront(list);
    return bytes;
}

void TexturePool::destroyClientStorage(OGL::TextureRECT* texture)
{
    void* memory = texture->clientMemory();
    nCurrentPoolSize_ -= texture->sizeInBytes();
    deleteTagged(texture);
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, memory);
}

void TexturePool::addPooledBytes(std::uint64_t bytes)
{
    nCurrentPoolSize_ += bytes;
    oStatistics_.bytesPooledHighWater = std::max(oStatistics_.bytesPooledHighWater, nCurrentPoolSize_);
}

OGL::Texture1D* TexturePool::getTexture1DFromPool(std::uint32_t width, OGL::Texture::InternalFormat format,
                                                  bool exactSize)
{
    if (!bProhibitReuseLargerTextures_ && !exactSize)
        width = nextSizeUp(width);
    if (OGL::Texture1D* texture = takeFromFreeList(oFreeList1D_, width, 1, 1, format)) {
        ++oStatistics_.texture1D.reused;
        validate();
        return texture;
    }
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    OGL::Texture1D* texture = makeOwned<OGL::Texture1D>(format, width, false).release();
    ++oStatistics_.texture1D.created;
    return texture;
}

OGL::Texture2D* TexturePool::getTexture2DFromPool(std::uint32_t width, std::uint32_t height,
                                                  OGL::Texture::InternalFormat format, bool exactSize)
{
    if (!bProhibitReuseLargerTextures_ && !exactSize) {
        width = nextSizeUp(width);
        height = nextSizeUp(height);
    }
    if (OGL::Texture2D* texture = takeFromFreeList(oFreeList2D_, width, height, 1, format)) {
        ++oStatistics_.texture2D.reused;
        validate();
        return texture;
    }
    OGL::ScopedContextWrapper restoreCallersContext;
    pVideoMemoryListener_->impendingMemoryAllcation(OGL::Texture::SizeInBytes(format, width, height, 1));
    prepareOpenGLContext();
    Owned<OGL::Texture2D> texture = makeOwned<OGL::Texture2D>(format, width, height, false, nullptr);
    if (!texture)
        raise<InternalException>(kUnit, __LINE__, "ret != 0");
    pVideoMemoryListener_->memoryAllocated(texture->sizeInBytes());
    ++oStatistics_.texture2D.created;
    return texture.release();
}

OGL::Texture3D* TexturePool::getTexture3DFromPool(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                                  OGL::Texture::InternalFormat format, bool exactSize)
{
    if (!bProhibitReuseLargerTextures_ && !exactSize) {
        width = nextSizeUp(width);
        height = nextSizeUp(height);
        depth = nextSizeUp(depth);
    }
    if (OGL::Texture3D* texture = takeFromFreeList(oFreeList3D_, width, height, depth, format)) {
        ++oStatistics_.texture3D.reused;
        validate();
        return texture;
    }
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    OGL::Texture3D* texture = makeOwned<OGL::Texture3D>(format, width, height, depth, false).release();
    ++oStatistics_.texture3D.created;
    return texture;
}

OGL::TextureRECT* TexturePool::getTextureRECTFromPool(std::uint32_t width, std::uint32_t height,
                                                      OGL::Texture::InternalFormat format, bool exactSize)
{
    if (!bProhibitReuseLargerTextures_ && !exactSize) {
        width = nextSizeUp(width);
        height = nextSizeUp(height);
    }
    if (OGL::TextureRECT* texture = takeFromFreeList(oFreeListRECT_, width, height, 1, format)) {
        ++oStatistics_.textureRECT.reused;
        validate();
        return texture;
    }
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    Owned<OGL::TextureRECT> texture = makeOwned<OGL::TextureRECT>(format, width, height, nullptr);
    if (!texture)
        raise<InternalException>(kUnit, __LINE__, "ret != 0");
    ++oStatistics_.textureRECT.created;
    return texture.release();
}

void TexturePool::returnTexture1DToPool(OGL::Texture1D* texture) { returnToFreeList(oFreeList1D_, texture); }
void TexturePool::returnTexture2DToPool(OGL::Texture2D* texture) { returnToFreeList(oFreeList2D_, texture); }
void TexturePool::returnTexture3DToPool(OGL::Texture3D* texture) { returnToFreeList(oFreeList3D_, texture); }
void TexturePool::returnTextureRECTToPool(OGL::TextureRECT* texture) { returnToFreeList(oFreeListRECT_, texture); }

void TexturePool::setMaximumPoolSize(std::uint64_t bytes)
{
    nMaximumPoolSize_ = bytes;
    enforceMaximumPoolSize();
    validate();
}

void TexturePool::enforceMaximumPoolSize()
{
    if (nCurrentPoolSize_ < nMaximumPoolSize_)
        return;
    const std::uint64_t mark = lowWaterMark(nMaximumPoolSize_);
    if (nCurrentPoolSize_ <= mark)
        return;
    // One texture of each kind per pass, oldest first, so the lists shrink together.
    for (;;) {
        if (oFreeList1D_.empty() && oFreeList2D_.empty() && oFreeList3D_.empty() && oFreeListRECT_.empty() &&
            vpTransferClientStorage_.empty())
            raise<InternalException>(kUnit, __LINE__,
                                     "oFreeList1D_.size() != 0 || oFreeList2D_.size() != 0 || "
                                     "oFreeList3D_.size() != 0 || oFreeListRECT_.size() != 0 || "
                                     "vpTransferClientStorage_.size() != 0");
        if (!oFreeList1D_.empty()) {
            destroyFront(oFreeList1D_);
            ++oStatistics_.evictions;
        }
        std::uint64_t freed2D = 0;
        if (!oFreeList2D_.empty()) {
            freed2D = destroyFront(oFreeList2D_);
            ++oStatistics_.evictions;
        }
        pVideoMemoryListener_->memoryFreed(freed2D);
        if (!oFreeList3D_.empty()) {
            destroyFront(oFreeList3D_);
            ++oStatistics_.evictions;
        }
        if (!oFreeListRECT_.empty()) {
            destroyFront(oFreeListRECT_);
            ++oStatistics_.evictions;
        }
        if (!vpTransferClientStorage_.empty()) {
            // Its texels live in memory the pool frees: GL must be done reading them first.
            OGL::TextureRECT* texture = vpTransferClientStorage_.front();
            gl().glFinishObjectAPPLE(GL_TEXTURE, static_cast<GLint>(texture->objectID()));
            destroyClientStorage(texture);
            vpTransferClientStorage_.pop_front();
            ++oStatistics_.evictions;
        }
        if (nCurrentPoolSize_ <= mark)
            return;
    }
}

void TexturePool::clear1DPool()
{
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    destroyAll(oFreeList1D_);
    validate();
}

void TexturePool::clear2DPool()
{
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    const std::uint64_t freed = destroyAll(oFreeList2D_);
    pVideoMemoryListener_->memoryFreed(freed);
    validate();
}

void TexturePool::clear3DPool()
{
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    destroyAll(oFreeList3D_);
    validate();
}

void TexturePool::clearRECTPool()
{
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    destroyAll(oFreeListRECT_);
    while (!vpTransferClientStorage_.empty()) {
        destroyClientStorage(vpTransferClientStorage_.front());
        vpTransferClientStorage_.pop_front();
    }
    validate();
}

void TexturePool::clearAll()
{
    clear1DPool();
    clear2DPool();
    clear3DPool();
    clearRECTPool();
    clearPBOQueue();
}

OGL::Buffer* TexturePool::getPBOFromQueue(std::uint32_t size, std::uint32_t query)
{
    const OGL::FunctionTable& table = gl();
    // A buffer whose query has no result yet may still be read by GL; a name
    // that is no query (never begun, or of another context) fences nothing.
    auto isFree = [&table](const PBOQueueEntry& entry) {
        if (!table.glIsQuery(entry.nQuery_))
            return true;
        GLuint available = 0;
        table.glGetQueryObjectuiv(entry.nQuery_, GL_QUERY_RESULT_AVAILABLE, &available);
        return available == 1;
    };
    auto match = std::find_if(oPBOQueue_.begin(), oPBOQueue_.end(), [&](const PBOQueueEntry& entry) {
        const std::uint64_t bytes = entry.pBuffer_->size();
        return bytes >= size && bytes <= size + kPBOStep && isFree(entry);
    });
    if (match != oPBOQueue_.end()) {
        // The previous query name is the caller's and stays alive.
        oPBOQueue_.splice(oPBOQueue_.end(), oPBOQueue_, match);
        oPBOQueue_.back().nQuery_ = query;
        ++oStatistics_.pixelBuffer.reused;
    } else {
        Owned<OGL::Buffer> buffer = makeOwned<OGL::Buffer>(static_cast<std::size_t>(roundUpTo(size, kPBOStep)),
                                                           0, 0, nullptr);
        oPBOQueue_.push_back(PBOQueueEntry{buffer.get(), query});
        nPBOQueueSize_ += buffer.release()->size();
        ++oStatistics_.pixelBuffer.created;
    }
    table.glBeginQuery(GL_SAMPLES_PASSED, query);
    validate();
    return oPBOQueue_.back().pBuffer_;
}

void TexturePool::returnPBOToQueue(OGL::Buffer* pBuffer)
{
    if (pBuffer == nullptr)
        raise<ParameterException>(kUnit, __LINE__, "pBuffer != NULL");
    if (pBuffer->isBound())
        raise<InternalException>(kUnit, __LINE__, "!pBuffer->isBound()");
    if (oPBOQueue_.empty())
        raise<InternalException>(kUnit, __LINE__, "Buffer never created in Pool");
    if (oPBOQueue_.back().pBuffer_ != pBuffer)
        raise<InternalException>(kUnit, __LINE__, "Buffer NOT the last one taken from the queue");
    const OGL::FunctionTable& table = gl();
    // Query names are not shared between contexts: in another context the
    // running query cannot be ended.
    if (!table.glIsQuery(oPBOQueue_.back().nQuery_))
        raise<InternalException>(kUnit, __LINE__, "Context has changed since buffer was taken from Pool");
    table.glEndQuery(GL_SAMPLES_PASSED);
    while (nPBOQueueSize_ > kPBOQueueCap) {
        PBOQueueEntry& oldest = oPBOQueue_.front();
        if (table.glIsQuery(oldest.nQuery_)) {
            GLuint result = 0;
            table.glGetQueryObjectuiv(oldest.nQuery_, GL_QUERY_RESULT, &result);
        }
        nPBOQueueSize_ -= oldest.pBuffer_->size();
        deleteTagged(oldest.pBuffer_);
        oPBOQueue_.pop_front();
    }
    validate();
}

void TexturePool::clearPBOQueue()
{
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    while (!oPBOQueue_.empty()) {
        OGL::Buffer* buffer = oPBOQueue_.front().pBuffer_;
        nPBOQueueSize_ -= buffer->size();
        deleteTagged(buffer);
        oPBOQueue_.pop_front();
    }
    validate();
}

OGL::TextureRECT* TexturePool::getClientStorageTextureRECTFromPool(std::uint32_t width, std::uint32_t height,
                                                                   OGL::Texture::Format format,
                                                                   OGL::Texture::Type type)
{
    const unsigned bytesPerPixel = OGL::Texture::Channels(format) * pixelDataSize(type);
    const OGL::Texture::InternalFormat internalFormat = clientStorageFormat(format, type, bytesPerPixel);
    const OGL::FunctionTable& table = gl();
    auto match =
        std::find_if(vpTransferClientStorage_.begin(), vpTransferClientStorage_.end(), [&](const OGL::TextureRECT* t) {
            return t->width(0) >= width && t->width(0) <= width + kClientStorageStep && t->height(0) >= height &&
                   t->height(0) <= height + kClientStorageStep && t->format() == internalFormat &&
                   table.glTestObjectAPPLE(GL_TEXTURE, t->objectID());
        });
    if (match != vpTransferClientStorage_.end()) {
        OGL::TextureRECT* texture = *match;
        vpTransferClientStorage_.erase(match);
        nCurrentPoolSize_ -= texture->sizeInBytes();
        ++oStatistics_.clientStorage.reused;
        validate();
        return texture;
    }
    const auto roundedWidth = static_cast<unsigned>(roundUpTo(width, kClientStorageStep));
    const auto roundedHeight = static_cast<unsigned>(roundUpTo(height, kClientStorageStep));
    const std::size_t bytes = std::size_t{roundedWidth} * roundedHeight * bytesPerPixel;
    struct PixelMemory {
        void* pvBlock_;
        ~PixelMemory() { VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, pvBlock_); }
    } memory{VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, bytes, 64)};
    OGL::TextureRECT* texture =
        makeOwned<OGL::TextureRECT>(internalFormat, roundedWidth, roundedHeight, memory.pvBlock_).release();
    memory.pvBlock_ = nullptr;
    ++oStatistics_.clientStorage.created;
    return texture;
}

void TexturePool::returnClientStorageTextureRECTToPool(OGL::TextureRECT* texture)
{
    returnToFreeList(vpTransferClientStorage_, texture);
}

TexturePool::Statistics TexturePool::statistics() const
{
    Statistics statistics = oStatistics_;
    statistics.bytesPooled = nCurrentPoolSize_;
    statistics.pixelBufferBytes = nPBOQueueSize_;
    return statistics;
}

void TexturePool::validate() const
{
#ifdef VLK_TEXTURE_POOL_VALIDATE
    std::uint64_t pooled = 0;
    auto add = [&pooled](const auto& list) {
        for (const auto* texture : list)
            pooled += texture->sizeInBytes();
    };
    add(oFreeList1D_);
    add(oFreeList2D_);
    add(oFreeList3D_);
    add(oFreeListRECT_);
    add(vpTransferClientStorage_);
    if (pooled != nCurrentPoolSize_)
        raise<InternalException>(kUnit, __LINE__, "validate: nCurrentPoolSize_ differs from the free lists");
    if (nCurrentPoolSize_ >= nMaximumPoolSize_ && nCurrentPoolSize_ > lowWaterMark(nMaximumPoolSize_))
        raise<InternalException>(kUnit, __LINE__, "validate: pooled bytes above the cap");
    std::uint64_t queued = 0;
    for (const PBOQueueEntry& entry : oPBOQueue_)
        queued += entry.pBuffer_->size();
    if (queued != nPBOQueueSize_)
        raise<InternalException>(kUnit, __LINE__, "validate: nPBOQueueSize_ differs from the queue");
#endif
}

} // namespace VLK
