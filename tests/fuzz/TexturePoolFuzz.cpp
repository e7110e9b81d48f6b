// Random operation sequences on a texture pool and its pixel-buffer queue,
// checked after every step against a small model of the pool: the contents and
// order of every free list and of the queue, the byte counts, the cap and its
// low-water mark, purges by age (on a clock the fuzzer advances), huge
// returns, out-of-memory recovery (through the pool's test hook), the counters
// of statistics(), the listener's notifications, the caller's context and 2D
// binding, and the documented failures (which must change nothing). Each input runs on a runtime of its own; afterwards
// tagged memory and the wrapper's GL object counts must be back where they started.
#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/internal/pool/TexturePoolLists.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/GLFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace VLK {

// Reads the pool's lists, in order, for comparison with the model.
class TexturePoolTestAccess {
public:
    // Returns bare addresses for identity checks; the pool's entries keep ownership. The list
    // order is preserved, since the model predicts that too.
    template <class List> static std::vector<const void*> names(const List& list)
    {
        std::vector<const void*> textures;
        for (const auto& entry : list)
            textures.push_back(entry.upTexture_.get());
        return textures;
    }
    // The numbering must match the kinds of the model, which uses the same index for its own lists
    // and counters.
    static std::vector<const void*> freeList(const TexturePool& pool, int kind)
    {
        switch (kind) {
        case 0:
            return names(pool.upLists_->oFreeList1D_);
        case 1:
            return names(pool.upLists_->oFreeList2D_);
        case 2:
            return names(pool.upLists_->oFreeList3D_);
        case 3:
            return names(pool.upLists_->oFreeListRECT_);
        default:
            return names(pool.upLists_->vpTransferClientStorage_.freeList());
        }
    }
    static void failNextAllocations(unsigned count) { TexturePool::failNextAllocations(count); }
    static std::vector<std::pair<const void*, std::uint32_t>> queue(const TexturePool& pool)
    {
        std::vector<std::pair<const void*, std::uint32_t>> entries;
        for (const auto& entry : pool.upLists_->oPBOQueue_)
            entries.emplace_back(entry.upBuffer_.get(), entry.nQuery_);
        return entries;
    }
};

} // namespace VLK

namespace {

using namespace VLK;
using OGL::Texture;
using VLKFuzz::Input;
using VLKFuzz::require;

constexpr const char* kUnit = "image_runtime/TexturePool";
constexpr int kKinds = 5; // 1D, 2D, 3D, rectangle, client storage
constexpr int kClientStorage = 4;
constexpr std::size_t kMaximumOperations = 128;
// Serves twice in the model: new buffers are rounded up to a multiple of it, and a queued buffer
// may be reused if it exceeds the request by at most this much.
constexpr std::uint64_t kPBOStep = 262144;
constexpr std::uint64_t kPBOQueueCap = 134217728;
constexpr int kQueries = 4;

const OGL::FunctionTable& gl()
{
    return OGL::ExtensionManager::Instance()->table();
}

// The pool's clock: seconds that only the fuzzer advances.
double gSeconds = 0.0;
double fuzzSeconds()
{
    return gSeconds;
}

// Aborting inside the callback makes a GL error end the input where it is reported, rather than at
// the next check().
void abortOnGLError(const char* message)
{
    std::fprintf(stderr, "GL error: %s\n", message);
    std::abort();
}

// Contexts and query names live for the whole run; every input brings a
// runtime up on `caller` and takes it down again.
struct Process {
    VLKTest::ContextPtr upCaller;
    VLKTest::ContextPtr upSharing;
    GLuint aQuery[kQueries] = {};

    Process()
    {
        // llvmpipe's rasteriser threads meet at a barrier on every flush, which
        // costs more than the little drawing here saves; unless the caller
        // chose otherwise, the driver rasterises on this thread.
        setenv("LP_NUM_THREADS", "0", 0);
        // The variable has to be set before this point, as the driver reads it when GL starts. The
        // last argument 0 of setenv keeps a value the user already has.
        VLKTest::ensureGL();
        OGL::Library::setDebugMessageHandler(abortOnGLError);
        upCaller = VLKTest::makeContext();
        // The second context shares buffers with the first but not query names. The queue tests
        // need exactly this to show the pool a query it cannot find.
        upSharing = VLKTest::makeContext(upCaller.get());
        upCaller->makeCurrent();
        // The names are generated while upCaller is current, because query objects belong to the
        // context that made them.
        gl().glGenQueries(kQueries, aQuery);
        // One runtime before the first input, so that memory the layers keep
        // for the whole process is in every input's starting figures.
        ImageRuntime::Library::initialize(upCaller.get(), VideoMemory::Configuration());
        ImageRuntime::Library::terminate();
        OGL::Context::releaseCurrent();
    }
};

Process& process()
{
    // Kept until exit: the contexts outlive every input.
    static Process& instance = *VLKTest::makeTagged<Process>().release();
    return instance;
}

struct Event {
    int kind; // 0 impending, 1 allocated, 2 freed
    std::uint64_t bytes;
    bool operator==(const Event& other) const { return kind == other.kind && bytes == other.bytes; }
};

// Collects notifications in order until check() compares them with the predicted ones and empties
// both lists.
class RecordingListener : public VideoMemory::VideoMemoryListener {
public:
    void impendingMemoryAllcation(std::uint64_t bytes) override { oEvents_.push_back({ 0, bytes }); }
    void memoryAllocated(std::uint64_t bytes) override { oEvents_.push_back({ 1, bytes }); }
    void memoryFreed(std::uint64_t bytes) override { oEvents_.push_back({ 2, bytes }); }
    std::vector<Event> oEvents_;
};

// The rounded extent a request gets when larger textures may be reused. Below 1024 it is the next
// power of two, so 33 gives 64; from 1024 on it is the next multiple of 512, so 1025 gives 1536.
// Zero stays zero.
std::uint32_t sizeClass(std::uint32_t n)
{
    if (n == 0)
        return 0;
    if (n >= 1024)
        return (n + 511) / 512 * 512;
    std::uint32_t power = 1;
    while (power < n)
        power *= 2;
    return power;
}

// Eviction continues down to this mark, three quarters of the cap rounded down: 100000 gives
// 75000. The product is taken in 128 bits because a cap of UINT64_MAX times 3 would overflow 64
// bits.
std::uint64_t lowWater(std::uint64_t cap)
{
    return static_cast<std::uint64_t>((unsigned __int128)cap * 3 / 4);
}

const Texture::InternalFormat kFormats[]
    = { Texture::INTERNAL_FORMAT_RGBA8, Texture::INTERNAL_FORMAT_RGB8, Texture::INTERNAL_FORMAT_LUMINANCE8,
          Texture::INTERNAL_FORMAT_ALPHA8, Texture::INTERNAL_FORMAT_RGBA32F, Texture::INTERNAL_FORMAT_RGBA16F };
const Texture::Format kPixelFormats[] = { Texture::FORMAT_RGBA, Texture::FORMAT_BGRA, Texture::FORMAT_RGB,
    Texture::FORMAT_LUMINANCE, Texture::FORMAT_LUMINANCE_ALPHA, Texture::FORMAT_ALPHA };
const Texture::Type kPixelTypes[] = { Texture::TYPE_UNSIGNED_BYTE, Texture::TYPE_FLOAT, Texture::TYPE_HALF_FLOAT,
    Texture::TYPE_UNSIGNED_SHORT, Texture::TYPE_BITMAP };

// The documented choice of a client-storage texture's internal format.
Texture::InternalFormat clientStorageFormat(Texture::Format format, Texture::Type type)
{
    // Candidates are enumerator values tried in order, so the first fit wins and reordering them
    // changes the result. A fit has the same channels, the right bytes per pixel, and lies from 38
    // upwards exactly when the type is floating. RGBA with floats therefore needs 4 channels in 16
    // bytes.
    static const int kCandidates[]
        = { 0, 2, 4, 5, 7, 9, 10, 13, 16, 17, 19, 21, 23, 26, 29, 34, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48 };
    const unsigned channelBytes = type == Texture::TYPE_UNSIGNED_BYTE ? 1 : type == Texture::TYPE_FLOAT ? 4 : 2;
    const bool floating = type == Texture::TYPE_FLOAT || type == Texture::TYPE_HALF_FLOAT;
    for (int candidate : kCandidates) {
        const auto internal = static_cast<Texture::InternalFormat>(candidate);
        if (Texture::Channels(internal) == Texture::Channels(format)
            && Texture::SizeInBytes(internal, 1, 1, 1) == Texture::Channels(format) * channelBytes
            && (candidate >= 38) == floating)
            return internal;
    }
    return Texture::INTERNAL_FORMAT_LUMINANCE_ALPHA16F;
}

// A texture lying free in the pool. The pointer is not owned; it may be followed only while the
// model still lists the entry. The size is kept here so that totals need no texture access.
struct Free {
    const Texture* pTexture;
    std::uint64_t nBytes;
    double dReturned;
};

// The options of a runtime beyond the cap.
struct Options {
    bool bProhibit = false;
    // Zero turns purging by age off, and a zero dHugeFraction turns the huge-return rule off.
    // giveBack() tests for both.
    double dMaximumAge = 0.0;
    double dHugeFraction = 0.0;
    bool operator==(const Options& other) const
    {
        return bProhibit == other.bProhibit && dMaximumAge == other.dMaximumAge && dHugeFraction == other.dHugeFraction;
    }
};

struct Out {
    int nKind;
    Texture* pTexture;
};

// A queue entry stays listed while its buffer is handed out, and nQuery is the query given with
// the latest request.
struct Queued {
    const OGL::Buffer* pBuffer;
    std::uint64_t nBytes;
    std::uint32_t nQuery;
};

// The model of one pool, and the resources the fuzzer holds.
class Run {
public:
    // The starting statistics are kept because counters go on counting across inputs that share a
    // runtime; check() compares differences only.
    Run(TexturePool& pool, RecordingListener& listener, std::uint64_t cap, const Options& options)
        : oPool_(pool)
        , oListener_(listener)
        , nCap_(cap)
        , bProhibit_(options.bProhibit)
        , oOptions_(options)
        , oStart_(pool.statistics())
    {
    }

    void step(Input& in)
    {
        switch (in.take<std::uint8_t>() % 15) {
        case 0:
        case 1:
            getTexture(in);
            break;
        case 2:
            getClientStorage(in);
            break;
        case 3:
        case 4:
            returnTexture(in);
            break;
        case 5:
            setCap(in);
            break;
        case 6:
            clear(in);
            break;
        case 7:
            pixelBuffer(in);
            break;
        case 8:
            getTexture(in);
            break;
        case 9:
            misusePixelBufferQueue(in);
            break;
        case 10:
            rewrapAndBind(in);
            break;
        case 11:
            gSeconds += in.between(0, 40) / 2.0;
            break;
        case 12:
            purge(in);
            break;
        case 13:
            outOfMemory(in);
            break;
        default:
            returnNull(in);
            break;
        }
        // Clears an armed failure that the operation did not use up, which would otherwise hit the
        // next allocation. The full comparison then runs after each operation, so a mismatch
        // points at the step that caused it.
        TexturePoolTestAccess::failNextAllocations(0);
        check();
    }

    // Gives every resource back, so that terminating the runtime frees all of it.
    void finish()
    {
        // Unbinding first keeps the model's binding right while the textures go back and may be
        // destroyed.
        glBindTexture(GL_TEXTURE_2D, 0);
        nBound2D_ = 0;
        while (!oOut_.empty())
            giveBack(0);
        if (pOutBuffer_ != nullptr)
            returnBuffer();
        check();
        // The one byte 4 makes clear() choose 4 % 5 = 4, its default branch, which empties each
        // free list and the queue.
        Input clearAll { reinterpret_cast<const std::uint8_t*>("\x04"), 1 };
        clear(clearAll);
        check();
    }

private:
    std::uint64_t pooled() const
    {
        std::uint64_t bytes = 0;
        for (const auto& list : aFree_)
            for (const Free& entry : list)
                bytes += entry.nBytes;
        return bytes;
    }

    // Includes a handed-out buffer, because it stays in oQueue_ until eviction or clearing removes
    // it.
    std::uint64_t queued() const
    {
        std::uint64_t bytes = 0;
        for (const Queued& entry : oQueue_)
            bytes += entry.nBytes;
        return bytes;
    }

    // Only collects; the comparison waits for check(), so an operation can predict its events in
    // several parts as long as the order is right.
    void expectEvents(std::initializer_list<Event> expected)
    {
        oExpected_.insert(oExpected_.end(), expected.begin(), expected.end());
    }

    // Eviction after a return or a new cap, pass by pass as the pool does it.
    void enforceCap()
    {
        // A total equal to the cap already evicts, while one byte less does not. The second
        // condition covers a cap of 0 with nothing pooled, where there is nothing to evict.
        std::uint64_t bytes = pooled();
        if (bytes < nCap_ || bytes <= lowWater(nCap_))
            return;
        // The mark is tested between passes only. Each pass takes the oldest texture of every
        // non-empty list, even if the first one already brought the total low enough.
        while (bytes > lowWater(nCap_)) {
            // Bytes above the mark with all lists empty would loop forever, so this stops on a
            // miscount.
            require(std::any_of(aFree_, aFree_ + kKinds, [](const std::list<Free>& l) { return !l.empty(); }));
            for (int kind = 0; kind < kKinds; ++kind) {
                std::list<Free>& list = aFree_[kind];
                std::uint64_t freed = 0;
                if (!list.empty()) {
                    freed = list.front().nBytes;
                    bytes -= freed;
                    list.pop_front();
                    ++nEvictions_;
                }
                // The listener hears once per pass about 2D textures, with 0 bytes when that list
                // is empty.
                if (kind == 1)
                    expectEvents({ { 2, freed } });
            }
        }
    }

    // Free textures returned before `limit` go, oldest first, as the pool purges them.
    std::uint64_t purgeBefore(double limit)
    {
        // Purging gives one notification for all 2D bytes together, and none when nothing was
        // purged. If only other kinds went, the notification still comes, with 0 bytes.
        std::uint64_t bytes = 0, bytes2D = 0, count = 0;
        for (int kind = 0; kind < kKinds; ++kind) {
            std::list<Free>& list = aFree_[kind];
            // Looking at the front is enough because textures are appended on return and the clock
            // does not run backwards. One returned exactly at the limit stays.
            while (!list.empty() && list.front().dReturned < limit) {
                bytes += list.front().nBytes;
                if (kind == 1)
                    bytes2D += list.front().nBytes;
                list.pop_front();
                ++count;
            }
        }
        if (count != 0) {
            nPurged_ += count;
            nBytesPurged_ += bytes;
            expectEvents({ { 2, bytes2D } });
        }
        return bytes;
    }

    void purge(Input& in)
    {
        // The range is -1 to 30 seconds. A negative age puts the limit in the future, so even
        // textures returned at this very moment are purged.
        const double seconds = in.between(-2, 60) / 2.0;
        const std::uint64_t expected = purgeBefore(gSeconds - seconds);
        require(oPool_.purgeFreeTexturesNotUsedSince(seconds) == expected);
    }

    // What the pool frees before its one retry: every free texture and every
    // buffer of the queue but the one handed out.
    void freeEverythingFree()
    {
        // One notification carries the whole 2D sum, even if it is 0. These textures count neither
        // as evictions nor as purged.
        std::uint64_t bytes2D = 0;
        for (const Free& entry : aFree_[1])
            bytes2D += entry.nBytes;
        for (auto& list : aFree_)
            list.clear();
        expectEvents({ { 2, bytes2D } });
        // The handed-out buffer is at the back, as each request moves or appends its buffer there.
        // Popping from the front down to one entry therefore spares it.
        while (oQueue_.size() > (pOutBuffer_ != nullptr ? 1u : 0u))
            oQueue_.pop_front();
    }

    // A get whose storage check fails once (recovered) or twice (MemoryException).
    void outOfMemory(Input& in)
    {
        const unsigned failures = in.between(1, 2);
        if (in.between(0, 3) == 0)
            pixelBuffer(in, failures);
        else
            getTexture(in, failures);
    }

    // Requests a texture of a random kind and predicts the result from the model: size, reuse or
    // creation, and notifications. Failures is the number of storage checks to fail, and it drops
    // to 0 when the free list can serve the request.
    void getTexture(Input& in, unsigned failures = 0)
    {
        const int kind = in.between(0, 3);
        const Texture::InternalFormat format = kFormats[in.between(0, 5)];
        const bool exact = in.take<std::uint8_t>() % 4 == 0;
        // Mostly small extents; now and then a wide one that crosses 1024, on a thin texture.
        std::uint32_t w = in.between(0, 40), h = kind == 0 ? 1 : in.between(0, 24),
                      d = kind == 2 ? in.between(0, 6) : 1;
        // The wide case leaves out 3D textures and limits the height to 3, which reaches the
        // multiples of 512 without large allocations.
        if (kind != 2 && in.take<std::uint8_t>() % 16 == 0) {
            w = 1000 + in.between(0, 100);
            h = std::min<std::uint32_t>(h, 3);
        }
        // The extents the texture must have. An inexact 33 x 5 request gets 64 x 8 where larger
        // textures may be reused; an exact request, or a runtime that prohibits such reuse, gets
        // the size asked for.
        std::uint32_t rw = w, rh = h, rd = d;
        if (!bProhibit_ && !exact) {
            rw = sizeClass(w);
            rh = kind == 0 ? 1 : sizeClass(h);
            rd = kind == 2 ? sizeClass(d) : 1;
        }
        std::list<Free>& list = aFree_[kind];
        // A free texture fits only if its extents equal the rounded ones and the format is the
        // same; being merely larger is not enough.
        auto fits = [&](const Free& entry) {
            const Texture* t = entry.pTexture;
            return t->width(0) == rw && t->height(0) == rh && t->depth(0) == rd && t->format() == format;
        };
        // Only a request the free list cannot serve allocates.
        const bool miss = std::find_if(list.begin(), list.end(), fits) == list.end();
        // Armed only on a miss: a hit allocates nothing, so no failure would occur and the
        // expected recovery would be wrong.
        if (failures != 0 && miss)
            TexturePoolTestAccess::failNextAllocations(failures);
        else
            failures = 0;
        auto get = [&]() -> Texture* {
            switch (kind) {
            case 0:
                return oPool_.getTexture1DFromPool(w, format, exact);
            case 1:
                return oPool_.getTexture2DFromPool(w, h, format, exact);
            case 2:
                return oPool_.getTexture3DFromPool(w, h, d, format, exact);
            default:
                return oPool_.getTextureRECTFromPool(w, h, format, exact);
            }
        };
        if (failures != 0) {
            // The first storage check fails: the 2D listener hears of the
            // allocation, then the pool frees everything free and retries.
            if (kind == 1)
                expectEvents({ { 0, Texture::SizeInBytes(format, rw, rh, 1) } });
            freeEverythingFree();
            ++nOutOfMemory_;
        }
        // The second failure ends the request with MemoryException. No texture comes out, but the
        // free textures are already gone, and the model has recorded that above.
        if (failures == 2) {
            try {
                get();
                require(false);
            } catch (const MemoryException& e) {
                require(e.file() == kUnit);
            }
            return;
        }
        Texture* texture = get();
        require(texture != nullptr);
        require(texture->width(0) == rw && texture->height(0) == rh && texture->depth(0) == rd);
        require(texture->format() == format);
        require(texture->sizeInBytes() == Texture::SizeInBytes(format, rw, rh, rd));
        // The search is repeated because the recovery may have emptied the list. The entries can
        // still be examined here, as the one just taken is alive and the others remain in the
        // pool.
        auto match = std::find_if(list.begin(), list.end(), fits);
        if (match != list.end()) {
            require(match->pTexture == texture); // the oldest match
            list.erase(match);
            ++aReused_[kind];
            // rewrapAndBind() may have left another wrap mode on this texture, so a reused one
            // must come back clamped to the edge. Reading that needs a bind, after which the
            // recorded binding is restored for check().
            if (kind == 1) {
                GLint wrapS = 0, wrapT = 0;
                glBindTexture(GL_TEXTURE_2D, texture->objectID());
                glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
                glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
                glBindTexture(GL_TEXTURE_2D, nBound2D_);
                require(wrapS == GL_CLAMP_TO_EDGE && wrapT == GL_CLAMP_TO_EDGE);
            }
        } else {
            // A new texture must not share its address with one that is still free or handed out,
            // or the pool would have given it out twice.
            require(!isHeld(texture));
            ++aCreated_[kind];
            // After a recovery the impending notification was already predicted before the first
            // attempt. The retry adds only the allocated one.
            if (failures == 1)
                ++nRecovered_;
            else if (kind == 1)
                expectEvents({ { 0, Texture::SizeInBytes(format, rw, rh, 1) } });
            if (kind == 1)
                expectEvents({ { 1, texture->sizeInBytes() } });
        }
        oOut_.push_back({ kind, texture });
    }

    void getClientStorage(Input& in)
    {
        const Texture::Format format = kPixelFormats[in.between(0, 5)];
        const Texture::Type type = kPixelTypes[in.between(0, 4)];
        const std::uint32_t w = in.between(0, 140), h = in.between(0, 3) == 0 ? in.between(0, 140) : in.between(0, 16);
        // This type has no pixel size the pool can work with, so the request must fail before any
        // list or counter changes.
        if (type == Texture::TYPE_BITMAP) {
            expectFailure<InternalException>([&] { oPool_.getClientStorageTextureRECTFromPool(w, h, format, type); },
                "pixelDataSize: Unknown type GL_BITMAP");
            return;
        }
        // With all GL work finished, pending transfers cannot keep a free texture from being
        // reused.
        glFinish();
        OGL::TextureRECT* texture = oPool_.getClientStorageTextureRECTFromPool(w, h, format, type);
        const Texture::InternalFormat internal = clientStorageFormat(format, type);
        // New client-storage textures have both extents rounded up to a multiple of 64: 65 gives
        // 128, and 0 stays 0.
        const std::uint32_t rw = (w + 63) / 64 * 64, rh = (h + 63) / 64 * 64;
        require(texture != nullptr && texture->format() == internal && texture->clientMemory() != nullptr);
        std::list<Free>& list = aFree_[kClientStorage];
        // The entry is found by address, not predicted by size, since several free textures may
        // qualify. The model then checks that the pool's choice fits the request.
        auto match
            = std::find_if(list.begin(), list.end(), [&](const Free& entry) { return entry.pTexture == texture; });
        if (match != list.end()) {
            // Reuse waits for GL only without blocking, so any fitting free one may serve.
            require(texture->width(0) >= w && texture->width(0) <= w + 64);
            require(texture->height(0) >= h && texture->height(0) <= h + 64);
            list.erase(match);
            ++aReused_[kClientStorage];
        } else {
            require(!isHeld(texture));
            require(texture->width(0) == rw && texture->height(0) == rh);
            ++aCreated_[kClientStorage];
        }
        oOut_.push_back({ kClientStorage, texture });
    }

    bool isHeld(const Texture* texture) const
    {
        for (const auto& list : aFree_)
            for (const Free& entry : list)
                if (entry.pTexture == texture)
                    return true;
        for (const Out& out : oOut_)
            if (out.pTexture == texture)
                return true;
        return false;
    }

    void giveBack(std::size_t index)
    {
        // Copied because the erase below would leave a reference into oOut_ pointing at another
        // entry or past the end.
        const Out out = oOut_[index];
        oOut_.erase(oOut_.begin() + static_cast<std::ptrdiff_t>(index));
        // The pool may destroy the texture on return, which would make GL reset the binding.
        // Unbinding beforehand keeps nBound2D_ equal to what GL reports.
        if (out.pTexture->objectID() == nBound2D_) {
            glBindTexture(GL_TEXTURE_2D, 0);
            nBound2D_ = 0;
        }
        // Read before the return, after which the pool may have deleted the texture.
        const std::uint64_t bytes = out.pTexture->sizeInBytes();
        switch (out.nKind) {
        case 0:
            oPool_.returnTexture1DToPool(static_cast<OGL::Texture1D*>(out.pTexture));
            break;
        case 1:
            oPool_.returnTexture2DToPool(static_cast<OGL::Texture2D*>(out.pTexture));
            break;
        case 2:
            oPool_.returnTexture3DToPool(static_cast<OGL::Texture3D*>(out.pTexture));
            break;
        case 3:
            oPool_.returnTextureRECTToPool(static_cast<OGL::TextureRECT*>(out.pTexture));
            break;
        default:
            oPool_.returnClientStorageTextureRECTToPool(static_cast<OGL::TextureRECT*>(out.pTexture));
            break;
        }
        // A huge texture is freed at once: it enters no list, raises no high-water mark and
        // triggers no eviction. The test is strict: with fraction 0.25 and cap 65536, 16385 bytes
        // are huge and 16384 are not.
        if (oOptions_.dHugeFraction > 0.0
            && static_cast<double>(bytes) > oOptions_.dHugeFraction * static_cast<double>(nCap_)) {
            ++nHuge_;
            if (out.nKind == 1)
                expectEvents({ { 2, bytes } });
            return;
        }
        aFree_[out.nKind].push_back({ out.pTexture, bytes, gSeconds });
        // The high water is taken with the new texture included and before purging or eviction.
        // After that, age comes before the cap, so purged bytes no longer count towards the
        // eviction.
        nHighWater_ = std::max(nHighWater_, pooled());
        if (oOptions_.dMaximumAge > 0.0)
            purgeBefore(gSeconds - oOptions_.dMaximumAge);
        enforceCap();
    }

    void returnTexture(Input& in)
    {
        if (!oOut_.empty())
            giveBack(in.take<std::uint8_t>() % oOut_.size());
    }

    void returnNull(Input& in)
    {
        const int kind = in.between(0, 4);
        static const char* const kFunctions[] = { "returnTexture1DToPool", "returnTexture2DToPool",
            "returnTexture3DToPool", "returnTextureRECTToPool", "returnClientStorageTextureRECTToPool" };
        auto call = [&] {
            switch (kind) {
            case 0:
                oPool_.returnTexture1DToPool(nullptr);
                break;
            case 1:
                oPool_.returnTexture2DToPool(nullptr);
                break;
            case 2:
                oPool_.returnTexture3DToPool(nullptr);
                break;
            case 3:
                oPool_.returnTextureRECTToPool(nullptr);
                break;
            default:
                oPool_.returnClientStorageTextureRECTToPool(nullptr);
                break;
            }
        };
        expectFailure<ParameterException>(call, std::string(kFunctions[kind]) + ": null texture");
    }

    void setCap(Input& in)
    {
        // The caps are chosen around what is pooled now, because eviction changes its behaviour at
        // that boundary.
        const std::uint64_t bytes = pooled();
        switch (in.between(0, 7)) {
        case 0:
            nCap_ = 0;
            break;
        case 1:
            nCap_ = UINT64_MAX;
            break;
        case 2:
            nCap_ = bytes;
            break; // at the cap: evicts
        case 3:
            nCap_ = bytes + 1;
            break; // one byte below: does not
        case 4:
            nCap_ = bytes == 0 ? 0 : bytes - 1;
            break;
        case 5:
            nCap_ = 134217728;
            break;
        case 6:
            // Puts the low-water mark about at the present total: 300 pooled bytes give a cap of
            // 400 and a mark of 300.
            nCap_ = bytes + bytes / 3;
            break;
        default:
            nCap_ = std::uint64_t(in.take<std::uint8_t>()) * 1024;
            break;
        }
        oPool_.setMaximumPoolSize(nCap_);
        enforceCap();
    }

    void clear(Input& in)
    {
        // The sum has to be taken before the model's list is emptied. Clearing the 2D pool
        // notifies the listener even if nothing was free, and clearing changes no eviction or
        // purge counter.
        auto sum = [&](int kind) {
            std::uint64_t bytes = 0;
            for (const Free& entry : aFree_[kind])
                bytes += entry.nBytes;
            return bytes;
        };
        switch (in.between(0, 4)) {
        case 0:
            oPool_.clear1DPool();
            aFree_[0].clear();
            break;
        case 1:
            oPool_.clear2DPool();
            expectEvents({ { 2, sum(1) } });
            aFree_[1].clear();
            break;
        case 2:
            oPool_.clear3DPool();
            aFree_[2].clear();
            break;
        case 3:
            // Clearing the rectangle pool must also drop the free client-storage textures, though
            // they have a list of their own.
            oPool_.clearRECTPool();
            aFree_[3].clear();
            aFree_[kClientStorage].clear();
            break;
        default:
            if (pOutBuffer_ != nullptr)
                returnBuffer(); // the queue may not be cleared under a running query
            oPool_.clearAll();
            expectEvents({ { 2, sum(1) } });
            for (auto& list : aFree_)
                list.clear();
            oQueue_.clear();
            break;
        }
    }

    // Takes a buffer when none is out, otherwise returns the one out.
    void pixelBuffer(Input& in, unsigned failures = 0)
    {
        if (pOutBuffer_ != nullptr) {
            returnBuffer();
            return;
        }
        // Sizes reach 522243 bytes, just under two steps of kPBOStep, so rounding and reuse both
        // vary. The odd 0 to 3 bytes move the size off multiples of 2048.
        std::uint32_t size = in.take<std::uint8_t>() * 2048u + in.between(0, 3);
        if (in.take<std::uint8_t>() % 64 == 0)
            size = 16u * 1048576u * in.between(1, 5) + in.between(-1, 1); // towards the queue's cap
        const std::uint32_t query = process().aQuery[in.between(0, kQueries - 1)];
        glFinish(); // every earlier query has its result: every queued buffer is free
        // The oldest buffer that is large enough and at most one step too large. For 300000 bytes
        // a buffer of 524288 fits, since 300000 + 262144 is 562144.
        auto match = std::find_if(oQueue_.begin(), oQueue_.end(),
            [&](const Queued& entry) { return entry.nBytes >= size && entry.nBytes <= size + kPBOStep; });
        // Only a miss allocates and can fail. Emptying the queue leaves match usable, as it is the
        // end iterator, which a std::list keeps valid when elements are removed.
        if (failures != 0 && match == oQueue_.end()) {
            TexturePoolTestAccess::failNextAllocations(failures);
            freeEverythingFree();
            ++nOutOfMemory_;
            if (failures == 2) {
                try {
                    oPool_.getPBOFromQueue(size, query);
                    require(false);
                } catch (const MemoryException& e) {
                    require(e.file() == kUnit);
                }
                return;
            }
            ++nRecovered_;
        }
        OGL::Buffer* buffer = oPool_.getPBOFromQueue(size, query);
        require(buffer != nullptr && !buffer->isBound());
        if (match != oQueue_.end()) {
            require(match->pBuffer == buffer);
            // The entry is copied before the erase invalidates match, then appended with its new
            // query. The buffer handed out last is thus at the back, which returnPBOToQueue() and
            // the recovery depend on.
            Queued entry = *match;
            entry.nQuery = query;
            oQueue_.erase(match);
            oQueue_.push_back(entry);
            ++nPBOReused_;
        } else {
            // Rounds up to whole steps: 262145 bytes give 524288, and 0 gives 0. The sum is formed
            // in 64 bits so that it cannot wrap.
            require(buffer->size() == (std::uint64_t(size) + kPBOStep - 1) / kPBOStep * kPBOStep);
            oQueue_.push_back({ buffer, buffer->size(), query });
            ++nPBOCreated_;
        }
        pOutBuffer_ = buffer;
    }

    void returnBuffer()
    {
        oPool_.returnPBOToQueue(pOutBuffer_);
        pOutBuffer_ = nullptr;
        // Oldest buffers go first until at most kPBOQueueCap bytes remain. Taking a buffer does
        // not evict, so the queue can exceed the cap while one is out.
        while (queued() > kPBOQueueCap)
            oQueue_.pop_front();
    }

    // The documented refusals of returnPBOToQueue, each of which changes nothing.
    void misusePixelBufferQueue(Input& in)
    {
        switch (in.between(0, 3)) {
        case 0:
            expectFailure<ParameterException>(
                [&] { oPool_.returnPBOToQueue(nullptr); }, "returnPBOToQueue: null buffer");
            break;
        case 1:
            // A bound buffer must be refused. The default binding is restored afterwards, as the
            // buffer is still out and a later return has to succeed.
            if (pOutBuffer_ != nullptr) {
                pOutBuffer_->bind();
                expectFailure<InternalException>([&] { oPool_.returnPBOToQueue(pOutBuffer_); }, "!pBuffer->isBound()");
                OGL::Buffer::bindDefaultUnpackBuffer();
            }
            break;
        case 2:
            // With two or more entries the front cannot be the latest one taken, whether or not a
            // buffer is out, so returning it must fail.
            if (oQueue_.size() >= 2) {
                auto* older = const_cast<OGL::Buffer*>(oQueue_.front().pBuffer);
                expectFailure<InternalException>(
                    [&] { oPool_.returnPBOToQueue(older); }, "Buffer NOT the last one taken from the queue");
            } else if (oQueue_.empty()) {
                // Built outside the pool while its queue is empty. It is destroyed at the end of
                // this block, so the object counts compared after the run are not affected.
                OGL::Buffer foreign(kPBOStep, 0, 0, nullptr);
                expectFailure<InternalException>(
                    [&] { oPool_.returnPBOToQueue(&foreign); }, "Buffer never created in Pool");
            }
            break;
        default:
            if (pOutBuffer_ != nullptr) {
                // Query names are not shared: in the sharing context the running query is unknown.
                process().upSharing->makeCurrent();
                // The sharing context must lead to the same pool, otherwise the refusal below
                // would test a different object.
                require(TexturePool::Instance() == &oPool_);
                expectFailure<InternalException>([&] { oPool_.returnPBOToQueue(pOutBuffer_); },
                    "Context has changed since buffer was taken from Pool");
                // The caller's context has to be current again before check() compares it.
                process().upCaller->makeCurrent();
            }
            break;
        }
    }

    // Leaves a handed-out 2D texture bound with another wrap mode, which the
    // pool must neither keep for the next user nor disturb in the caller's binding.
    void rewrapAndBind(Input& in)
    {
        std::vector<Texture*> textures;
        for (const Out& out : oOut_)
            if (out.nKind == 1)
                textures.push_back(out.pTexture);
        if (textures.empty())
            return;
        // Only handed-out textures are changed. One lying free belongs to the pool, and rebinding
        // it would break the rule that a binding is dropped on return.
        auto* texture = static_cast<OGL::Texture2D*>(textures[in.take<std::uint8_t>() % textures.size()]);
        glBindTexture(GL_TEXTURE_2D, texture->objectID());
        const auto mode
            = in.take<std::uint8_t>() % 2 == 0 ? Texture::WRAP_MODE_REPEAT : Texture::WRAP_MODE_MIRRORED_REPEAT;
        texture->setWrap(mode, mode);
        nBound2D_ = texture->objectID();
    }

    // Runs a call that must throw E with exactly this message and the pool's file name. An
    // exception of another type escapes and ends the run.
    template <class E, class F> void expectFailure(F&& call, const std::string& message)
    {
        // The whole structure is compared byte for byte afterwards, so a refused call may not
        // touch even a counter. Lists and notifications are compared by the next check().
        const TexturePool::Statistics before = oPool_.statistics();
        try {
            call();
            require(false);
        } catch (const E& e) {
            require(e.message() == message);
            require(e.file() == kUnit);
        }
        const TexturePool::Statistics after = oPool_.statistics();
        require(std::memcmp(&before, &after, sizeof before) == 0);
    }

    // Compares everything observable with the model: context, binding, list contents in order,
    // counters and notifications. It runs after each step and empties the event lists, so it must
    // come once the model has been brought up to date.
    void check()
    {
        // The pool may switch contexts or bindings while it works, but has to restore both before
        // it returns.
        require(OGL::Context::currentContext() == process().upCaller->nativeHandle());
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        require(GLuint(bound) == nBound2D_);
        require(glGetError() == GL_NO_ERROR);

        for (int kind = 0; kind < kKinds; ++kind) {
            std::vector<const void*> expected;
            for (const Free& entry : aFree_[kind])
                expected.push_back(entry.pTexture);
            require(TexturePoolTestAccess::freeList(oPool_, kind) == expected);
        }
        std::vector<std::pair<const void*, std::uint32_t>> expectedQueue;
        for (const Queued& entry : oQueue_)
            expectedQueue.emplace_back(entry.pBuffer, entry.nQuery);
        require(TexturePoolTestAccess::queue(oPool_) == expectedQueue);

        const TexturePool::Statistics s = oPool_.statistics();
        const TexturePool::Statistics::Kind* kinds[kKinds]
            = { &s.texture1D, &s.texture2D, &s.texture3D, &s.textureRECT, &s.clientStorage };
        const TexturePool::Statistics::Kind* starts[kKinds] = { &oStart_.texture1D, &oStart_.texture2D,
            &oStart_.texture3D, &oStart_.textureRECT, &oStart_.clientStorage };
        for (int kind = 0; kind < kKinds; ++kind) {
            require(kinds[kind]->created - starts[kind]->created == aCreated_[kind]);
            require(kinds[kind]->reused - starts[kind]->reused == aReused_[kind]);
        }
        require(s.evictions - oStart_.evictions == nEvictions_);
        // Compared as an absolute value, unlike the counters, because each input starts with an
        // empty pool.
        require(s.bytesPooled == pooled());
        // The high-water mark lasts as long as the runtime, so an earlier input may hold the
        // larger value.
        require(s.bytesPooledHighWater == std::max(oStart_.bytesPooledHighWater, nHighWater_));
        require(s.pixelBuffer.created - oStart_.pixelBuffer.created == nPBOCreated_);
        require(s.pixelBuffer.reused - oStart_.pixelBuffer.reused == nPBOReused_);
        require(s.pixelBufferBytes == queued());
        require(s.purged - oStart_.purged == nPurged_);
        require(s.bytesPurged - oStart_.bytesPurged == nBytesPurged_);
        require(s.hugeReturns - oStart_.hugeReturns == nHuge_);
        require(s.outOfMemory - oStart_.outOfMemory == nOutOfMemory_);
        require(s.outOfMemoryRecovered - oStart_.outOfMemoryRecovered == nRecovered_);
        require(s.bytesPooled < nCap_ || s.bytesPooled <= lowWater(nCap_));
        require(pOutBuffer_ != nullptr || s.pixelBufferBytes <= kPBOQueueCap); // eviction runs on a return

        // Both sequences are printed before the rule below aborts, since the line number alone
        // would not show which notification differs.
        if (oListener_.oEvents_ != oExpected_) {
            for (const Event& e : oListener_.oEvents_)
                std::fprintf(stderr, "notified %d(%llu)\n", e.kind, static_cast<unsigned long long>(e.bytes));
            for (const Event& e : oExpected_)
                std::fprintf(stderr, "expected %d(%llu)\n", e.kind, static_cast<unsigned long long>(e.bytes));
        }
        require(oListener_.oEvents_ == oExpected_);
        oListener_.oEvents_.clear();
        oExpected_.clear();
    }

    TexturePool& oPool_;
    RecordingListener& oListener_;
    std::uint64_t nCap_;
    bool bProhibit_;
    const Options oOptions_;
    const TexturePool::Statistics oStart_;
    std::list<Free> aFree_[kKinds];
    // Ordered from the oldest request to the latest; eviction takes the front and a handed-out
    // buffer is at the back.
    std::list<Queued> oQueue_;
    std::vector<Out> oOut_;
    OGL::Buffer* pOutBuffer_ = nullptr;
    GLuint nBound2D_ = 0;
    std::uint64_t aCreated_[kKinds] = {};
    std::uint64_t aReused_[kKinds] = {};
    std::uint64_t nEvictions_ = 0;
    std::uint64_t nHighWater_ = 0;
    std::uint64_t nPBOCreated_ = 0;
    std::uint64_t nPBOReused_ = 0;
    std::uint64_t nPurged_ = 0;
    std::uint64_t nBytesPurged_ = 0;
    std::uint64_t nHuge_ = 0;
    std::uint64_t nOutOfMemory_ = 0;
    std::uint64_t nRecovered_ = 0;
    std::vector<Event> oExpected_;
};

// The runtime lives across inputs and is brought up again whenever an input
// asks for other options; every input starts on an empty pool.
struct Runtime {
    bool bUp = false;
    Options oOptions;
    RecordingListener oListener;
    // The figures taken just after the runtime came up. Each input must end with the same ones.
    OGL::ObjectCounts oCounts;
    MemoryStatistics aMemory[2];

    void bringUp(const Options& options)
    {
        // Inputs with equal options keep the runtime, which saves the cost of starting it again.
        // The cap is no part of the comparison, as it is set for each input.
        if (bUp && options == oOptions)
            return;
        if (bUp)
            ImageRuntime::Library::terminate();
        // The clock has to be in place before initialisation, so that the new pool works with the
        // fuzzer's time only.
        ShaderManagerOGL::setSecondsClock(&fuzzSeconds);
        VideoMemory::Configuration configuration;
        configuration.setProhibitReuseLargerTextures(options.bProhibit);
        configuration.setMaximumFreeTextureAge(options.dMaximumAge);
        configuration.setHugeTextureFraction(options.dHugeFraction);
        configuration.setVideoMemoryListener(&oListener);
        ImageRuntime::Library::initialize(process().upCaller.get(), configuration);
        // Notifications sent during start-up belong to no operation and would fail the first
        // check().
        oListener.oEvents_.clear();
        // Every runtime holds the same objects once it is up.
        if (bUp)
            require(OGL::Library::objectCounts() == oCounts && sameMemory(aMemory));
        // Set only after the comparison above, which needs the figures of an earlier runtime and
        // is skipped on the first start.
        bUp = true;
        oOptions = options;
        oCounts = OGL::Library::objectCounts();
        aMemory[0] = memoryStatistics(MEMORY_TYPE_OBJECT);
        aMemory[1] = memoryStatistics(MEMORY_TYPE_PIXEL);
    }

    // Compares live blocks and bytes only, since totals that grow over the process would differ
    // between inputs.
    static bool sameMemory(const MemoryStatistics (&before)[2])
    {
        const MemoryStatistics objects = memoryStatistics(MEMORY_TYPE_OBJECT);
        const MemoryStatistics pixels = memoryStatistics(MEMORY_TYPE_PIXEL);
        return objects.liveBlocks == before[0].liveBlocks && objects.liveBytes == before[0].liveBytes
            && pixels.liveBlocks == before[1].liveBlocks && pixels.liveBytes == before[1].liveBytes;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Deliberately kept until exit, because the runtime holds a pointer to the listener inside it
    // between inputs.
    static Runtime& runtime = *VLKTest::makeTagged<Runtime>().release();
    Input in { data, size };
    // The choices cover a pool that may keep nothing, small ones that evict often, and one that is
    // in practice unlimited.
    const std::uint64_t caps[] = { 134217728, 0, 65536, 1 << 20, UINT64_MAX, 100000 };
    const std::uint64_t cap = caps[in.between(0, 5)];
    Options options;
    options.bProhibit = in.take<std::uint8_t>() % 4 == 0;
    // One byte decides two options separately: 0 turns both on, 4 only the age limit and 1 only
    // the huge-return rule.
    const std::uint8_t extra = in.take<std::uint8_t>();
    options.dMaximumAge = extra % 4 == 0 ? 10.0 : 0.0;
    options.dHugeFraction = extra / 4 % 4 == 0 ? 0.25 : 0.0;
    process().upCaller->makeCurrent();
    runtime.bringUp(options);
    TexturePool* pool = TexturePool::Instance();
    require(pool != nullptr && pool->prohibitReuseLargerTextures() == options.bProhibit);
    // Set while the pool is empty, so nothing is evicted, and before Run is built, because Run
    // takes the cap as already in force.
    pool->setMaximumPoolSize(cap);
    {
        Run run(*pool, runtime.oListener, cap, options);
        // A run ends when the input is used up or after kMaximumOperations steps. The last step
        // may read past the end and then gets zeros.
        for (std::size_t n = 0; n < kMaximumOperations && !in.empty(); ++n)
            run.step(in);
        run.finish();
    }
    // After finish() the pool holds nothing, so any difference from the starting figures is a
    // texture, buffer or memory block that was not released.
    require(OGL::Library::objectCounts() == runtime.oCounts && Runtime::sameMemory(runtime.aMemory));
    OGL::Context::releaseCurrent();
    return 0;
}
