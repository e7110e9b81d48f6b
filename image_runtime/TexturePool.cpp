/*
 * Keeps returned GL textures and pixel buffers for reuse, so that a later request of the same size
 * class and format can skip the allocation. A get looks in the free list of its kind first; when
 * that has nothing, it checks the device limit and makes a new object through allocate(), which
 * frees what is idle and tries a second time if GL runs out of memory. A return appends to the
 * list, then purges by age and evicts down to the low-water mark. These paths share
 * nCurrentPoolSize_, which has to change together with the lists, because validate() compares the
 * two. Creating and clearing textures takes place in the private offscreen context, with the
 * caller's context put back by a scoped wrapper.
 */
#include "image_runtime/TexturePool.h"

#include "core/Assert.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/internal/AutoValidate.h"
#include "image_runtime/internal/FailureTexts.h"
#include "image_runtime/internal/PixelDataSize.h"
#include "image_runtime/internal/pool/StorageCheck.h"
#include "image_runtime/internal/pool/TexturePoolLists.h"
#include "image_runtime/internal/readback/ReadBackQueue.h"
#include "ogl/ExtensionManager.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/TokenName.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

namespace VLK {

namespace {

using namespace FailureTexts::TexturePoolUnit;

// The sum is formed in 64 bits, so a 32-bit extent cannot wrap: 1025 with step 512 gives 1536 /
// 512 * 512 = 1536, while 1024 gives 1535 / 512 * 512 = 1024 and stays as it is.
std::uint64_t roundUpTo(std::uint64_t value, std::uint64_t step)
{
    return (value + step - 1) / step * step;
}

// Three quarters of the cap, rounded down, without overflow for any cap.
std::uint64_t lowWaterMark(std::uint64_t cap)
{
    // Dividing before multiplying keeps the product in range, and the remainder term restores what
    // the first division cut off. For a cap of 10 this is 2 * 3 + 2 * 3 / 4 = 6 + 1 = 7.
    return cap / 4 * 3 + cap % 4 * 3 / 4;
}

const OGL::FunctionTable& gl()
{
    return OGL::ExtensionManager::Instance()->table();
}

std::string extentText(const TextureExtents& extents)
{
    std::ostringstream text;
    text << extents.width << " x " << extents.height;
    // The depth is left out when it is 1, so a flat texture reads "640 x 480" and a volume "64 x
    // 64 x 32".
    if (extents.depth != 1)
        text << " x " << extents.depth;
    return text.str();
}

// Has to list the same targets as limitQuery(), since checkExtents() prints this name beside the
// value that the other function selects.
const char* limitName(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_3D:
        return "GL_MAX_3D_TEXTURE_SIZE";
    case GL_TEXTURE_RECTANGLE:
        return "GL_MAX_RECTANGLE_TEXTURE_SIZE";
    default:
        return "GL_MAX_TEXTURE_SIZE";
    }
}

GLenum limitQuery(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_3D:
        return GL_MAX_3D_TEXTURE_SIZE;
    case GL_TEXTURE_RECTANGLE:
        return GL_MAX_RECTANGLE_TEXTURE_SIZE;
    // 1D and 2D textures share this limit, so neither needs a case of its own.
    default:
        return GL_MAX_TEXTURE_SIZE;
    }
}

// A fraction that switches an option on: positive and not NaN.
bool isOn(double value)
{
    return value > 0.0;
}

// The statistics of each kind's get.
using KindCounters = TexturePool::Statistics::Kind TexturePool::Statistics::*;
// The null default is no usable counter: getFromPool() dereferences the pointer for its kind, so a
// kind that is fetched through it needs a specialization here. Client-storage textures have their
// own get, which counts directly.
template <class Kind> constexpr KindCounters kCounters = nullptr;
template <> constexpr KindCounters kCounters<Texture1DKind> = &TexturePool::Statistics::texture1D;
template <> constexpr KindCounters kCounters<Texture2DKind> = &TexturePool::Statistics::texture2D;
template <> constexpr KindCounters kCounters<Texture3DKind> = &TexturePool::Statistics::texture3D;
template <> constexpr KindCounters kCounters<TextureRECTKind> = &TexturePool::Statistics::textureRECT;

} // namespace

// The default cap is 0x8000000 bytes, which is 128 MiB. The two zeros at the end leave the age
// purge and the huge-texture rule switched off, see isOn().
TexturePool::Configuration::Configuration()
    : nMaximumFreelistSize_(0x8000000)
    , pVideoMemoryListener_(VideoMemory::Configuration::GlobalDefaultListener())
    , pContext_(nullptr)
    , bProhibitReuseLargerTextures_(false)
    , dMaximumFreeTextureAge_(0.0)
    , dHugeTextureFraction_(0.0)
{
}

TexturePool::Configuration::~Configuration() = default;

void TexturePool::Configuration::setVideoMemoryListener(VideoMemory::VideoMemoryListener* listener)
{
    pVideoMemoryListener_ = listener != nullptr ? listener : VideoMemory::Configuration::GlobalDefaultListener();
}

TexturePool::TexturePool(const Configuration& configuration)
    : upLists_(makeTagged<Lists>())
    , nCurrentPoolSize_(0)
    , nMaximumPoolSize_(configuration.maximumFreelistSize())
    , bProhibitReuseLargerTextures_(configuration.prohibitReuseLargerTextures())
    , pVideoMemoryListener_(configuration.videoMemoryListener())
    , dMaximumFreeTextureAge_(configuration.maximumFreeTextureAge())
    , dHugeTextureFraction_(configuration.hugeTextureFraction())
{
    // Size classes from 1024 on are multiples of 512, such as 1536, which need not be powers of
    // two, so the pool cannot work without this support.
    if (!OGL::ExtensionManager::Instance()->supportsNonPowerOfTwoTextures())
        raise<InternalException>(kUnit, __LINE__, kNoNonPowerOfTwo);
    if (OGL::Context::currentContext() == nullptr)
        raise<InternalException>(kUnit, __LINE__, kNoCurrentContext);
    // The deleter and the allocator passed here match the tagged new, so that the context and the
    // control block of the pointer both go through the memory layer. Until this assignment
    // spContext_ is null, the state prepareOpenGLContext() refuses.
    spContext_ = std::shared_ptr<OGL::ContextOffscreen>(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                                                            OGL::ContextOffscreen(configuration.context()),
        VLKDeleter<OGL::ContextOffscreen>(), VLKAllocator<OGL::ContextOffscreen>());
}

TexturePool::~TexturePool() noexcept
{
    if (spReadBackQueue_)
        spReadBackQueue_->close();
    // clearAll() one step at a time, each dropping what it throws (a listener
    // that throws, say), so that no failing step keeps the later ones from
    // returning their textures and buffers to GL.
    for (void (TexturePool::*clear)() : { &TexturePool::clear1DPool, &TexturePool::clear2DPool,
             &TexturePool::clear3DPool, &TexturePool::clearRECTPool, &TexturePool::clearPBOQueue }) {
        try {
            (this->*clear)();
        } catch (...) {
        }
    }
}

const std::shared_ptr<ReadBackQueue>& TexturePool::readBackQueue()
{
    if (!spReadBackQueue_)
        spReadBackQueue_ = std::allocate_shared<ReadBackQueue>(VLKAllocator<ReadBackQueue>());
    // This is a reference to the pool's own member. A user that may outlive the pool has to copy
    // the shared pointer, not keep the reference.
    return spReadBackQueue_;
}

TexturePool* TexturePool::Instance()
{
    return ImageRuntime::Library::texturePool();
}

void TexturePool::failNextAllocations(unsigned count)
{
    StorageCheck::failNext(count);
}

std::uint32_t TexturePool::nextSizeUp(std::uint32_t n)
{
    // 700 becomes 1024 by the power-of-two rule, 1025 becomes 1536 by the rule below. An extent
    // whose next multiple would be 2^32 is returned unrounded instead of wrapping to 0;
    // checkExtents() then judges it as it stands.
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
    // The counter needs 64 bits: for n above 2^31 the loop runs on to 2^32, which in 32 bits would
    // be 0 and keep the loop from ending. Such an n is returned unchanged, while 5 gives 8 and 8
    // stays 8.
    std::uint64_t power = 1;
    while (power < n)
        power <<= 1;
    return power <= UINT32_MAX ? static_cast<std::uint32_t>(power) : n;
}

// Leaves the offscreen context current. A caller that must give the previous context back has to
// set up its ScopedContextWrapper before this call.
void TexturePool::prepareOpenGLContext()
{
    if (!spContext_)
        raise<InternalException>(kUnit, __LINE__, kNoOffscreenContext);
    spContext_->makeCurrent();
}

template <class Kind>
typename Kind::Texture* TexturePool::getFromPool(
    TextureFreeList<Kind>& list, TextureExtents extents, OGL::Texture::InternalFormat format, bool exactSize)
{
    // Declared first and therefore destroyed last: the check runs after the later locals have
    // gone, when the caller's context is current again.
    const AutoValidate validateOnExit(*this);
    // A 2D request of 700 x 1100 becomes 1024 x 1536 here. With an exact request or a prohibiting
    // pool the extents go on unchanged, and the search below then matches just those.
    if (!bProhibitReuseLargerTextures_ && !exactSize) {
        // Only the extents the kind has: the others stay 1.
        extents.width = nextSizeUp(extents.width);
        if constexpr (Kind::kDimensions >= 2)
            extents.height = nextSizeUp(extents.height);
        if constexpr (Kind::kDimensions >= 3)
            extents.depth = nextSizeUp(extents.depth);
    }
    Statistics::Kind& counters = oStatistics_.*kCounters<Kind>;
    // The comparison is for equality, not for "large enough": a free 1024 x 1024 texture does not
    // serve a request rounded to 512 x 512. An exact request can still pick up a texture made for
    // a rounded one when the numbers agree.
    if (auto* texture = list.take([&](const typename Kind::Texture& candidate) {
            return candidate.width(0) == extents.width && candidate.height(0) == extents.height
                && candidate.depth(0) == extents.depth && candidate.format() == format;
        })) {
        // A texture that is handed out no longer counts as pooled, so its bytes leave the total
        // together with its place in the list.
        nCurrentPoolSize_ -= texture->sizeInBytes();
        ++counters.reused;
        return texture;
    }
    // Judges the rounded extents, and is reached just when no free texture fits, so a reuse costs
    // no GL query.
    checkExtents(Kind::kGet, Kind::kTarget, extents);
    // Has to stand before createTexture(), which switches to the offscreen context. Being a local,
    // it restores the caller's context on a throw as well.
    OGL::ScopedContextWrapper restoreCallersContext;
    if constexpr (Kind::kReported)
        pVideoMemoryListener_->impendingMemoryAllcation(
            OGL::Texture::SizeInBytes(format, extents.width, extents.height, extents.depth));
    TaggedPtr<typename Kind::Texture> texture = createTexture<Kind>(extents, format);
    if (!texture)
        raise<InternalException>(kUnit, __LINE__, kNoTexture);
    if constexpr (Kind::kReported)
        pVideoMemoryListener_->memoryAllocated(texture->sizeInBytes());
    // Counted last, so a request that failed on the way does not show up as created. Until the
    // release() below the local pointer owns the texture and would destroy it on a throw.
    ++counters.created;
    return texture.release();
}

template <class Texture> bool TexturePool::isHuge(const Texture& texture) const
{
    // With a cap of 128 MiB and a fraction of 0.5, a texture of 80 MiB is huge, while one of
    // exactly 64 MiB is still pooled.
    return isOn(dHugeTextureFraction_)
        && static_cast<double>(texture.sizeInBytes()) > dHugeTextureFraction_ * static_cast<double>(nMaximumPoolSize_);
}

template <class Kind> void TexturePool::returnToFreeList(TextureFreeList<Kind>& list, typename Kind::Texture* texture)
{
    const AutoValidate validateOnExit(*this);
    if (texture == nullptr)
        raise<ParameterException>(kUnit, __LINE__, std::string(Kind::kReturn) + ": null texture");
    // A texture of another share group would be handed out under a name that
    // names another texture, or nothing, in this pool's contexts.
    if (!spContext_)
        raise<InternalException>(kUnit, __LINE__, kNoOffscreenContext);
    // The texture is not yet in any list at this point, so after this exception, as after the two
    // above, the pool's lists and byte count are as before.
    if (texture->shareGroup() != spContext_->shareGroup()) {
        std::ostringstream message;
        // The pool's offscreen context keeps its group alive and non-empty;
        // its first member is the device's context unless that one is gone.
        message << Kind::kReturn << ": " << texture->shareGroupText() << ", not to the pool's share group of context "
                << spContext_->shareGroup()->members().front();
        raise<InternalException>(kUnit, __LINE__, message.str());
    }
    // A return may destroy free textures (huge ones, evictions, purges). Their
    // names are deleted in a context of their group whichever is current, but
    // a client-storage texture is first waited for in the current context:
    // when one may be destroyed and the current context is not one of the
    // pool's (an image destroyed under an unrelated context gives its texture
    // back here), the pool's own context is made current for the return. The
    // usual return costs the comparison above and nothing more.
    std::optional<OGL::ScopedContextWrapper> restoreCallersContext;
    if ((Kind::kClientMemory || !upLists_->vpTransferClientStorage_.freeList().empty())
        && !texture->isUsableInCurrentContext()) {
        // The wrapper has to be in place before the switch, since it restores the context that was
        // current when it was made.
        restoreCallersContext.emplace();
        prepareOpenGLContext();
    }
    // A huge texture enters neither the list nor the byte total, so this branch returns before the
    // age purge and the cap check. Its size is read first because the texture is gone when the
    // listener is told.
    if (isHuge(*texture)) {
        // Destroyed where an eviction would destroy it, in the current context.
        const std::uint64_t bytes = texture->sizeInBytes();
        if constexpr (Kind::kClientMemory)
            gl().glFinishObjectAPPLE(GL_TEXTURE, static_cast<GLint>(texture->objectID()));
        // Destroyed by the owner of its list's kind.
        typename Kind::Owner(texture).reset();
        ++oStatistics_.hugeReturns;
        if constexpr (Kind::kReported)
            pVideoMemoryListener_->memoryFreed(bytes);
        return;
    }
    // One clock reading serves as return time and as base of the purge limit. The texture just
    // appended therefore carries a time that is not below the limit, and its own return cannot
    // purge it.
    const double now = Clock::Seconds();
    list.append(texture, now);
    addPooledBytes(texture->sizeInBytes());
    if (isOn(dMaximumFreeTextureAge_))
        purgeReturnedBefore(now - dMaximumFreeTextureAge_);
    enforceMaximumPoolSize();
}

// The list must not be empty, because its front is used unchecked. Counting the destruction in the
// statistics and telling the listener are left to the caller: an eviction and a purge do both
// differently.
template <class Kind> std::uint64_t TexturePool::destroyOldest(TextureFreeList<Kind>& list)
{
    if constexpr (Kind::kClientMemory) {
        // Its texels live in memory the pool frees: GL must be done reading them first.
        gl().glFinishObjectAPPLE(GL_TEXTURE, static_cast<GLint>(list.front().upTexture_->objectID()));
    }
    const std::uint64_t bytes = list.destroyFront();
    nCurrentPoolSize_ -= bytes;
    return bytes;
}

void TexturePool::addPooledBytes(std::uint64_t bytes)
{
    nCurrentPoolSize_ += bytes;
    oStatistics_.bytesPooledHighWater = std::max(oStatistics_.bytesPooledHighWater, nCurrentPoolSize_);
}

TexturePool::Statistics TexturePool::statistics() const
{
    // The members copied here do not include live values for the two fields set below; those are
    // filled in from the pool's running totals at each call.
    Statistics statistics = oStatistics_;
    statistics.bytesPooled = nCurrentPoolSize_;
    statistics.pixelBufferBytes = upLists_->oPBOQueue_.bytes();
    return statistics;
}

OGL::Texture1D* TexturePool::getTexture1DFromPool(
    std::uint32_t width, OGL::Texture::InternalFormat format, bool exactSize)
{
    return getFromPool(upLists_->oFreeList1D_, { width, 1, 1 }, format, exactSize);
}

OGL::Texture2D* TexturePool::getTexture2DFromPool(
    std::uint32_t width, std::uint32_t height, OGL::Texture::InternalFormat format, bool exactSize)
{
    return getFromPool(upLists_->oFreeList2D_, { width, height, 1 }, format, exactSize);
}

OGL::Texture3D* TexturePool::getTexture3DFromPool(
    std::uint32_t width, std::uint32_t height, std::uint32_t depth, OGL::Texture::InternalFormat format, bool exactSize)
{
    return getFromPool(upLists_->oFreeList3D_, { width, height, depth }, format, exactSize);
}

OGL::TextureRECT* TexturePool::getTextureRECTFromPool(
    std::uint32_t width, std::uint32_t height, OGL::Texture::InternalFormat format, bool exactSize)
{
    return getFromPool(upLists_->oFreeListRECT_, { width, height, 1 }, format, exactSize);
}

// Runs `make` at most twice, so it must be repeatable and report lack of storage by an empty
// result, not by an exception. An exception from `make` passes straight through without a retry.
template <class Make, class Describe> auto TexturePool::allocate(Make&& make, Describe&& describe) -> decltype(make())
{
    auto object = make();
    if (object)
        return object;
    ++oStatistics_.outOfMemory;
    // Puts the context that was current back before it returns, so the second attempt starts in
    // the same context as the first one ended in.
    releaseEverythingFree();
    object = make();
    if (!object) {
        std::ostringstream message;
        describe(message);
        message << ", also after freeing every free texture and pixel buffer";
        raise<MemoryException>(kUnit, __LINE__, message.str());
    }
    ++oStatistics_.outOfMemoryRecovered;
    return object;
}

template <class Kind>
TaggedPtr<typename Kind::Texture> TexturePool::createTexture(
    const TextureExtents& extents, OGL::Texture::InternalFormat format)
{
    return allocate(
        [&] {
            prepareOpenGLContext();
            // Errors left in the private context by earlier work are not this allocation's.
            StorageCheck::readErrorsForOutOfMemory();
            TaggedPtr<typename Kind::Texture> texture = Kind::make(format, extents);
            // Asked while the offscreen context is still current, since GL keeps errors per
            // context. Dropping the texture here turns the failure into the empty result that
            // allocate() retries on.
            if (StorageCheck::textureFailed())
                texture.reset();
            return texture;
        },
        [&](std::ostream& message) {
            message << Kind::kGet << ": out of video memory for a " << extentText(extents) << " texture of "
                    << OGL::TokenName(OGL::Texture::InternalFormat2GL(format)) << " ("
                    << OGL::Texture::SizeInBytes(format, extents.width, extents.height, extents.depth) << " bytes)";
        });
}

void TexturePool::checkExtents(const char* operation, GLenum target, const TextureExtents& extents)
{
    GLint limit = 0;
    glGetIntegerv(limitQuery(target), &limit);
    // The variable starts at 0, so a query that yields no positive limit leaves the extents
    // unchecked instead of refusing everything. Otherwise, with a limit of 16384, a side of 16384
    // passes and one of 16385 throws.
    if (limit <= 0)
        return;
    const auto largest = static_cast<std::uint32_t>(limit);
    if (extents.width <= largest && extents.height <= largest && extents.depth <= largest)
        return;
    std::ostringstream message;
    message << operation << ": " << extentText(extents) << " exceeds the device's limit of " << largest
            << " texels per side (" << limitName(target) << ")";
    raise<ParameterException>(kUnit, __LINE__, message.str());
}

void TexturePool::releaseEverythingFree()
{
    const AutoValidate validateOnExit(*this);
    clear1DPool();
    clear2DPool();
    clear3DPool();
    clearRECTPool();
    // The clear functions above each switch and restore the context on their own, so the buffer
    // queue needs a switch of its own.
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    upLists_->oPBOQueue_.releaseFree();
}

void TexturePool::returnTexture1DToPool(OGL::Texture1D* texture)
{
    returnToFreeList(upLists_->oFreeList1D_, texture);
}
void TexturePool::returnTexture2DToPool(OGL::Texture2D* texture)
{
    returnToFreeList(upLists_->oFreeList2D_, texture);
}
void TexturePool::returnTexture3DToPool(OGL::Texture3D* texture)
{
    returnToFreeList(upLists_->oFreeList3D_, texture);
}
void TexturePool::returnTextureRECTToPool(OGL::TextureRECT* texture)
{
    returnToFreeList(upLists_->oFreeListRECT_, texture);
}
// Into their own list, whose owners free the client memory as well.
void TexturePool::returnClientStorageTextureRECTToPool(OGL::TextureRECT* texture)
{
    returnToFreeList(upLists_->vpTransferClientStorage_.freeList(), texture);
}

void TexturePool::setMaximumPoolSize(std::uint64_t bytes)
{
    const AutoValidate validateOnExit(*this);
    nMaximumPoolSize_ = bytes;
    enforceMaximumPoolSize();
}

std::uint64_t TexturePool::purgeFreeTexturesNotUsedSince(double seconds)
{
    const AutoValidate validateOnExit(*this);
    // With the clock at 500 and 60 seconds given, the limit is 440: a texture returned at 439
    // goes, one returned at exactly 440 stays.
    return purgeReturnedBefore(Clock::Seconds() - seconds);
}

std::uint64_t TexturePool::purgeReturnedBefore(double limit)
{
    // Each list is in the order of return, so its old textures are at its front.
    std::uint64_t purged = 0;
    std::uint64_t freed = 0;
    // Kept apart from the full sum: the caller and the statistics get the bytes of all lists, the
    // listener just those of reported kinds.
    std::uint64_t freedReported = 0;
    upLists_->forEach([&](auto& list) {
        using Kind = typename std::decay_t<decltype(list)>::TextureKind;
        // Stops at the first texture that is young enough, which is correct because of the order
        // of return. A list with nothing old costs one comparison.
        while (!list.empty() && list.front().dReturned_ < limit) {
            const std::uint64_t bytes = destroyOldest(list);
            freed += bytes;
            if constexpr (Kind::kReported)
                freedReported += bytes;
            ++purged;
        }
    });
    // When nothing was old the listener hears nothing, unlike an eviction pass, which reports a
    // zero too.
    if (purged != 0) {
        oStatistics_.purged += purged;
        oStatistics_.bytesPurged += freed;
        pVideoMemoryListener_->memoryFreed(freedReported);
    }
    return freed;
}

void TexturePool::enforceMaximumPoolSize()
{
    // Reaching the cap already triggers eviction: with a cap of 100 bytes, 99 stay untouched,
    // while 100 are brought down to 75 or less.
    if (nCurrentPoolSize_ < nMaximumPoolSize_)
        return;
    const std::uint64_t mark = lowWaterMark(nMaximumPoolSize_);
    // Matters for a cap of 0, where the test above does not return even for an empty pool; without
    // this one the loop would raise for having nothing to evict.
    if (nCurrentPoolSize_ <= mark)
        return;
    // One texture of each kind per pass, oldest first, so the lists shrink together.
    for (;;) {
        // Bytes above the mark with empty lists mean that the total no longer matches the lists.
        // Without this exception the loop would never end.
        if (upLists_->empty())
            raise<InternalException>(kUnit, __LINE__, kNothingToEvict);
        upLists_->forEach([&](auto& list) {
            using Kind = typename std::decay_t<decltype(list)>::TextureKind;
            std::uint64_t freed = 0;
            if (!list.empty()) {
                freed = destroyOldest(list);
                ++oStatistics_.evictions;
            }
            // Every pass tells the listener, also when the list was empty.
            if constexpr (Kind::kReported)
                pVideoMemoryListener_->memoryFreed(freed);
        });
        // Tested after a whole pass, not after each texture, so a pass may go below the mark by
        // the textures it took from the remaining lists.
        if (nCurrentPoolSize_ <= mark)
            return;
    }
}

template <class... Kinds> void TexturePool::clearFreeLists(TextureFreeList<Kinds>&... lists)
{
    const AutoValidate validateOnExit(*this);
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    // Generic, because each list has its own kind, from which the lambda learns whether the
    // listener is told. The fold below calls it from left to right, one list after the other.
    auto clear = [this](auto& list) {
        using Kind = typename std::decay_t<decltype(list)>::TextureKind;
        const std::uint64_t freed = list.destroyAll();
        nCurrentPoolSize_ -= freed;
        // Told also when nothing was free.
        if constexpr (Kind::kReported)
            pVideoMemoryListener_->memoryFreed(freed);
    };
    (clear(lists), ...);
}

void TexturePool::clear1DPool()
{
    clearFreeLists(upLists_->oFreeList1D_);
}

void TexturePool::clear2DPool()
{
    clearFreeLists(upLists_->oFreeList2D_);
}

void TexturePool::clear3DPool()
{
    clearFreeLists(upLists_->oFreeList3D_);
}

// Client-storage textures are rectangle textures too.
void TexturePool::clearRECTPool()
{
    clearFreeLists(upLists_->oFreeListRECT_, upLists_->vpTransferClientStorage_.freeList());
}

// The destructor goes through the same five steps by itself, so a step added here has to be added
// there too.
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
    const AutoValidate validateOnExit(*this);
    PixelBufferQueue& queue = upLists_->oPBOQueue_;
    if (OGL::Buffer* buffer = queue.lendFree(gl(), size, query)) {
        ++oStatistics_.pixelBuffer.reused;
        return buffer;
    }
    const std::size_t bytes = PixelBufferQueue::newBufferBytes(size);
    // Unlike createTexture(), this stays in the caller's context, because the query that lendNew()
    // begins has to be ended there by returnPBOToQueue().
    TaggedPtr<OGL::Buffer> buffer = allocate(
        [bytes] {
            TaggedPtr<OGL::Buffer> made = makeTagged<OGL::Buffer>(bytes, 0, 0, nullptr);
            if (StorageCheck::bufferFailed(*made))
                made.reset();
            return made;
        },
        [bytes](std::ostream& message) {
            message << "getPBOFromQueue: out of video memory for a pixel buffer of " << bytes << " bytes";
        });
    // The queue takes ownership here and the returned pointer is just a loan, so the caller must
    // give the buffer back and not delete it.
    OGL::Buffer* lent = queue.lendNew(gl(), std::move(buffer), query);
    ++oStatistics_.pixelBuffer.created;
    return lent;
}

void TexturePool::returnPBOToQueue(OGL::Buffer* pBuffer)
{
    const AutoValidate validateOnExit(*this);
    PixelBufferQueue& queue = upLists_->oPBOQueue_;
    if (pBuffer == nullptr)
        raise<ParameterException>(kUnit, __LINE__, "returnPBOToQueue: null buffer");
    if (pBuffer->isBound())
        raise<InternalException>(kUnit, __LINE__, kBufferBound);
    // The order of the checks counts: null is ruled out before the buffer is asked whether it is
    // bound, and an empty queue before back() is read. Nothing changes until giveBack(), so a
    // refused return leaves the queue as it was.
    if (queue.empty())
        raise<InternalException>(kUnit, __LINE__, kQueueEmpty);
    if (queue.back().upBuffer_.get() != pBuffer)
        raise<InternalException>(kUnit, __LINE__, kNotLastBuffer);
    // Query names are not shared between contexts: in another context the
    // running query cannot be ended.
    if (!gl().glIsQuery(queue.back().nQuery_))
        raise<InternalException>(kUnit, __LINE__, kContextChanged);
    queue.giveBack(gl());
}

// Takes a buffer that is still lent out as well, whereas the out-of-memory recovery spares it. A
// pointer from getPBOFromQueue() must not be used after this.
void TexturePool::clearPBOQueue()
{
    const AutoValidate validateOnExit(*this);
    OGL::ScopedContextWrapper restoreCallersContext;
    prepareOpenGLContext();
    upLists_->oPBOQueue_.clear();
}

OGL::TextureRECT* TexturePool::getClientStorageTextureRECTFromPool(
    std::uint32_t width, std::uint32_t height, OGL::Texture::Format format, OGL::Texture::Type type)
{
    const AutoValidate validateOnExit(*this);
    ClientStoragePool& clientStorage = upLists_->vpTransferClientStorage_;
    // For a four-channel format with one-byte components this is 4 * 1 = 4. The same value sizes
    // the client memory and helps to choose the internal format.
    const unsigned bytesPerPixel
        = OGL::Texture::Channels(format) * static_cast<unsigned>(pixelDataSize(type, kUnit, __LINE__));
    const OGL::Texture::InternalFormat internalFormat = ClientStoragePool::internalFormat(format, type, bytesPerPixel);
    if (OGL::TextureRECT* texture = clientStorage.takeFree(gl(), width, height, internalFormat)) {
        nCurrentPoolSize_ -= texture->sizeInBytes();
        ++oStatistics_.clientStorage.reused;
        return texture;
    }
    // Refused as asked for, before the rounding: near 2^32 it would wrap to 0.
    checkExtents(ClientStorageKind::kGet, ClientStorageKind::kTarget, { width, height, 1 });
    const TextureExtents extents = ClientStoragePool::newExtents(width, height);
    // Checked again because rounding up to steps of 64 can cross the limit: with a limit of 1000,
    // a width of 990 passes the first check, becomes 1024 and is refused here.
    checkExtents(ClientStorageKind::kGet, ClientStorageKind::kTarget, extents);
    // Held by the kind's owner, which also frees the client memory, so that an exception before
    // release() leaks neither. No listener call is made for this kind.
    ClientStorageKind::Owner texture = allocate(
        [&] { return ClientStoragePool::make(internalFormat, extents, bytesPerPixel); },
        [&](std::ostream& message) {
            // The product is widened to size_t at its first factor, since two 32-bit extents
            // multiplied could overflow in the message.
            message << ClientStorageKind::kGet << ": out of video memory for a " << extentText(extents)
                    << " client-storage texture of " << OGL::TokenName(OGL::Texture::InternalFormat2GL(internalFormat))
                    << " (" << std::size_t { extents.width } * extents.height * bytesPerPixel << " bytes)";
        });
    ++oStatistics_.clientStorage.created;
    return texture.release();
}

void TexturePool::validate(bool completed) const
{
    if constexpr (!kDebugChecks)
        return;
    std::uint64_t pooled = 0;
    upLists_->forEach([&pooled](const auto& list) { pooled += list.bytes(); });
    VLK_ASSERT(pooled == nCurrentPoolSize_);
    // The same two conditions under which enforceMaximumPoolSize() stops. The second one also
    // covers a cap of 0, where an empty pool is not below the cap.
    VLK_ASSERT(
        !completed || nCurrentPoolSize_ < nMaximumPoolSize_ || nCurrentPoolSize_ <= lowWaterMark(nMaximumPoolSize_));
    // Recounts the buffers and compares the sum with the running total that statistics() reports.
    VLK_ASSERT(upLists_->oPBOQueue_.countBytes() == upLists_->oPBOQueue_.bytes());
}

} // namespace VLK
