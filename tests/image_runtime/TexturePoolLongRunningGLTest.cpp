// The pool's options for long-running applications (purge by age, huge
// textures), its refusal of storage the device cannot give, and its recovery
// from GL_OUT_OF_MEMORY.
#include "image_runtime/TexturePool.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/images/ImageGPU.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "ogl/PixelUnpackParameters.h"
#include "tests/support/GLFixture.h"
#include "tests/support/RecordingVideoMemoryListener.h"
#include "tests/support/ShaderTestSupport.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace VLK {

// Reaches the pool's test hook.
class TexturePoolTestAccess {
public:
    // The count is how many of the pool's next storage checks fail. Zero disarms the hook, which
    // TearDown uses.
    static void failNextAllocations(unsigned count) { TexturePool::failNextAllocations(count); }
};

} // namespace VLK

using namespace VLK;
using OGL::Texture;
using OGL::Texture1D;
using OGL::Texture2D;
using OGL::Texture3D;
using OGL::TextureRECT;

namespace {

constexpr const char* kUnit = "image_runtime/TexturePool";

using namespace VLKTest::VideoMemoryEvents;

bool sameStatistics(const TexturePool::Statistics& a, const TexturePool::Statistics& b)
{
    // A byte comparison takes in each counter without naming it, so a field added to Statistics is
    // covered at once. It relies on the struct being plain values with no padding between them.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed)
{
    std::vector<std::uint8_t> values(bytes);
    // Seed 1 gives 1, 6, 11, 16 and so on. Because 5 is odd, all 256 byte values occur before the
    // sequence repeats, and another seed shifts the sequence, so texels left by an earlier upload
    // differ from the new ones.
    for (std::size_t i = 0; i < bytes; ++i)
        values[i] = static_cast<std::uint8_t>((i * 5 + seed) & 0xff);
    return values;
}

// Fills an RGBA8 2D texture and expects the texels back.
void expectUploadsAndReadsBack(Texture2D* texture, unsigned seed)
{
    // The extent comes from the texture and not from the request, because the pool may hand out a
    // larger one (100 x 100 becomes 128 x 128). The upload then fills the whole level, which the
    // comparison of all texels needs.
    const std::size_t width = texture->width(0), height = texture->height(0);
    const std::vector<std::uint8_t> pixels = pattern(width * height * 4, seed);
    OGL::PixelUnpackParameters parameters;
    {
        OGL::ScopedBind bind(*texture);
        texture->subImage(
            0, 0, 0, width, height, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE, pixels.data(), parameters);
    }
    EXPECT_EQ(VLKTest::readTexels(*texture), pixels);
}

// A runtime for the fixture's context with the options of configure(), the
// shader manager's clock replaced by the fake clock, the listener recording.
class TexturePoolLongRunningTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        // The base class comes first, since the query below needs the context and the function
        // table.
        GLFixture::SetUp();
        VLKTest::setFakeSeconds(0.0);
        // Ages in the pool follow this clock, so a test moves time with setFakeSeconds instead of
        // waiting. It starts at 0 and is in place before start() creates a pool, so no texture
        // carries a real time.
        ShaderManagerOGL::setSecondsClock(&VLKTest::fakeSeconds);
        gl().glGenQueries(1, &nQuery_);
    }
    void TearDown() override
    {
        // A test that stops early may leave failures armed, and they would hit the first
        // allocations of the next test.
        TexturePoolTestAccess::failNextAllocations(0);
        context().makeCurrent();
        // Tests that loop over cases terminate the library themselves, so it may already be gone
        // here. Otherwise it must go while the context is current and before the listener's record
        // is emptied, as the shutdown may still report to it.
        if (ImageRuntime::Library::isInitialized())
            ImageRuntime::Library::terminate();
        gl().glDeleteQueries(1, &nQuery_);
        ShaderManagerOGL::setSecondsClock(nullptr);
        oListener_.take(); // the record's memory goes before the accounting is checked
        GLFixture::TearDown();
    }

    TexturePool& start(std::function<void(VideoMemory::Configuration&)> configure = {})
    {
        VideoMemory::Configuration configuration;
        // The library gets the address of a fixture member, which holds because TearDown
        // terminates the library before the fixture dies. Setting it before configure() runs lets
        // a test replace it.
        configuration.setVideoMemoryListener(&oListener_);
        if (configure)
            configure(configuration);
        // The options are handed over at initialization, so a test that needs other options must
        // terminate the library and call start() again.
        ImageRuntime::Library::initialize(&context(), configuration);
        return *TexturePool::Instance();
    }

    static const OGL::FunctionTable& gl() { return OGL::ExtensionManager::Instance()->table(); }

    RecordingListener oListener_;
    GLuint nQuery_ = 0;
};

// 16,384 bytes, the size of the 64 x 64 texture from returnOneOfEachKind. The tests recognize the
// release of that texture by this number in the listener's events.
constexpr std::uint64_t k2DBytes = 64 * 64 * 4;

// One free texture of every kind, returned now; the bytes of all of them.
std::uint64_t returnOneOfEachKind(TexturePool& pool)
{
    // With true as the last argument the pool keeps the requested extent; with false it may round
    // up, as the out-of-memory cases show with 100 becoming 128.
    Texture1D* t1 = pool.getTexture1DFromPool(16, Texture::INTERNAL_FORMAT_RGBA8, true);
    Texture2D* t2 = pool.getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, true);
    Texture3D* t3 = pool.getTexture3DFromPool(4, 4, 4, Texture::INTERNAL_FORMAT_RGBA8, true);
    TextureRECT* rect = pool.getTextureRECTFromPool(32, 32, Texture::INTERNAL_FORMAT_RGBA8, true);
    TextureRECT* client
        = pool.getClientStorageTextureRECTFromPool(64, 64, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE);
    // Summed while the textures are still held, because a return may destroy a texture and leave
    // the pointer dangling.
    const std::uint64_t bytes
        = t1->sizeInBytes() + t2->sizeInBytes() + t3->sizeInBytes() + rect->sizeInBytes() + client->sizeInBytes();
    expectUploadsAndReadsBack(t2, 1);
    pool.returnTexture1DToPool(t1);
    pool.returnTexture2DToPool(t2);
    pool.returnTexture3DToPool(t3);
    pool.returnTextureRECTToPool(rect);
    pool.returnClientStorageTextureRECTToPool(client);
    return bytes;
}

TEST_F(TexturePoolLongRunningTest, PurgeDestroysEveryOldKindAndNothingYoung)
{
    TexturePool& pool = start();
    // Counted after start(), so textures the library makes for itself do not enter the difference
    // checked below.
    const std::size_t texturesBefore = OGL::Library::objectCounts().textures;
    const std::uint64_t oldBytes = returnOneOfEachKind(pool); // at 0 s
    // The five textures above were returned at 0 s and this one is returned at 10 s, which gives
    // ages of 10 and 0 at the purge.
    VLKTest::setFakeSeconds(10.0);
    Texture2D* young = pool.getTexture2DFromPool(32, 32, Texture::INTERNAL_FORMAT_RGBA8, true);
    pool.returnTexture2DToPool(young);
    oListener_.take();

    EXPECT_EQ(pool.purgeFreeTexturesNotUsedSince(10.0), 0u) << "ten seconds old is not older than ten";
    EXPECT_EQ(oListener_.take(), events({})) << "nothing destroyed, nothing told";
    // Age 10 exceeds 9.5, so all five old textures go, while the young one has age 0 and stays.
    EXPECT_EQ(pool.purgeFreeTexturesNotUsedSince(9.5), oldBytes);
    // Five textures are destroyed but one event is expected, that of the 2D texture. The other
    // kinds go without a word to the listener.
    EXPECT_EQ(oListener_.take(), events({ freed(k2DBytes) }));
    const TexturePool::Statistics statistics = pool.statistics();
    EXPECT_EQ(statistics.purged, 5u);
    EXPECT_EQ(statistics.bytesPurged, oldBytes);
    // Purging by age has its own counters and must not show up as eviction.
    EXPECT_EQ(statistics.evictions, 0u);
    EXPECT_EQ(statistics.bytesPooled, young->sizeInBytes());
    EXPECT_EQ(OGL::Library::objectCounts().textures, texturesBefore + 1);

    // The young one is still pooled and served again.
    Texture2D* again = pool.getTexture2DFromPool(32, 32, Texture::INTERNAL_FORMAT_RGBA8, true);
    EXPECT_EQ(again, young);
    expectUploadsAndReadsBack(again, 2);
    pool.returnTexture2DToPool(again);
    // Age 0 is greater than -1, so even the texture returned a moment ago goes, 4,096 bytes in
    // all.
    EXPECT_EQ(pool.purgeFreeTexturesNotUsedSince(-1.0), 32u * 32 * 4) << "a negative age takes everything";
}

TEST_F(TexturePoolLongRunningTest, AMaximumAgePurgesAtEveryReturn)
{
    TexturePool& pool = start([](VideoMemory::Configuration& c) { c.setMaximumFreeTextureAge(30.0); });
    Texture2D* first = pool.getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, true);
    Texture2D* second = pool.getTexture2DFromPool(16, 16, Texture::INTERNAL_FORMAT_RGBA8, true);
    expectUploadsAndReadsBack(first, 3);
    // Returned at 0 s, which starts the age of this texture.
    pool.returnTexture2DToPool(first);
    VLKTest::setFakeSeconds(30.0);
    oListener_.take();
    pool.returnTexture2DToPool(second);
    EXPECT_EQ(oListener_.take(), events({})) << "thirty seconds is not older than thirty";
    // The first texture is now 30.5 s old and the second 0.5 s, so the limit of 30 falls between
    // them.
    VLKTest::setFakeSeconds(30.5);
    Texture2D* third = pool.getTexture2DFromPool(8, 8, Texture::INTERNAL_FORMAT_RGBA8, true);
    // Emptied after the get, so the release seen next must come from the return.
    oListener_.take();
    pool.returnTexture2DToPool(third);
    EXPECT_EQ(oListener_.take(), events({ freed(k2DBytes) })) << "the first went, the second stays";
    EXPECT_EQ(pool.statistics().purged, 1u);
    // 1,024 bytes for the second texture and 256 for the third. The texture whose return triggers
    // the purge is itself kept.
    EXPECT_EQ(pool.statistics().bytesPooled, 16u * 16 * 4 + 8 * 8 * 4);
}

TEST_F(TexturePoolLongRunningTest, HugeTexturesAreDestroyedAboveTheFractionOfTheCap)
{
    // Cap 1 MiB, fraction 1/4: the threshold is 262,144 bytes, 256 x 256 RGBA8.
    const struct {
        const char* name;
        std::uint32_t width;
        // Zero turns the option off, so the last case pools a texture that the same cap would
        // otherwise reject.
        double fraction;
        bool pooled;
    } kCases[] = {
        { "at the threshold", 256, 0.25, true },
        { "one row of texels below", 255, 0.25, true },
        { "one row of texels above", 257, 0.25, false },
        { "above it with the option off", 257, 0.0, true },
    };
    // Each texture is 256 texels high, so the widths 255, 256 and 257 give 261,120, 262,144 and
    // 263,168 bytes. Exactly the threshold is still pooled; a texture must exceed it to count as
    // huge.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TexturePool& pool = start([&](VideoMemory::Configuration& configuration) {
            configuration.setMaximumTexturePoolSize(1 << 20);
            configuration.setHugeTextureFraction(c.fraction);
        });
        const std::size_t textures = OGL::Library::objectCounts().textures;
        Texture2D* texture = pool.getTexture2DFromPool(c.width, 256, Texture::INTERNAL_FORMAT_RGBA8, true);
        expectUploadsAndReadsBack(texture, 4);
        // Read before the return, since a huge texture is destroyed there and the pointer is then
        // invalid.
        const std::uint64_t bytes = texture->sizeInBytes();
        oListener_.take();
        pool.returnTexture2DToPool(texture);
        const TexturePool::Statistics statistics = pool.statistics();
        EXPECT_EQ(statistics.bytesPooled, c.pooled ? bytes : 0u);
        EXPECT_EQ(statistics.hugeReturns, c.pooled ? 0u : 1u);
        EXPECT_EQ(oListener_.take(), c.pooled ? events({}) : events({ freed(bytes) }));
        EXPECT_EQ(OGL::Library::objectCounts().textures, textures + (c.pooled ? 1 : 0));
        // Ends this case's pool so that the next start() can initialize with another fraction.
        ImageRuntime::Library::terminate();
    }
}

TEST_F(TexturePoolLongRunningTest, HugeClientStorageTexturesGoTooAndTheirMemoryWithThem)
{
    TexturePool& pool = start([](VideoMemory::Configuration& c) {
        c.setMaximumTexturePoolSize(1 << 20);
        c.setHugeTextureFraction(0.25);
    });
    const MemoryStatistics pixels = memoryStatistics(MEMORY_TYPE_PIXEL);
    // 320 x 256 x 4 is 327,680 bytes, above the threshold of 262,144. This extent is kept as
    // asked, whereas 100 x 10 is rounded up to 128 x 64 in the out-of-memory cases.
    TextureRECT* client
        = pool.getClientStorageTextureRECTFromPool(320, 256, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE);
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBytes, pixels.liveBytes + 320 * 256 * 4);
    pool.returnClientStorageTextureRECTToPool(client);
    // Back at the baseline right after the return: the client memory is released together with its
    // texture and not held for a later request.
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBytes, pixels.liveBytes);
    EXPECT_EQ(pool.statistics().hugeReturns, 1u);
    EXPECT_EQ(pool.statistics().bytesPooled, 0u);
}

// Every allocation kind, with free textures and buffers present: one failed
// storage check is recovered by freeing everything free and trying again; two
// end in MemoryException with the pool's lists and counts as they were.
TEST_F(TexturePoolLongRunningTest, OutOfMemoryFreesEverythingFreeAndRetriesOnce)
{
    using Get = std::function<void(TexturePool&, GLuint)>;
    const struct {
        const char* name;
        // Each function returns what it got, so a successful run leaves exactly one new object in
        // the pool. The requests are chosen so that nothing returned beforehand fits, for example
        // 100 x 100 against a free 64 x 64, which forces a real allocation.
        Get get;
        const char* failure;
    } kCases[] = {
        { "1D",
            [](TexturePool& p, GLuint) {
                // 100 is rounded up to 128, and 128 x 4 bytes gives the 512 in the message. The
                // messages name the rounded extent, not the requested one.
                p.returnTexture1DToPool(p.getTexture1DFromPool(100, Texture::INTERNAL_FORMAT_RGBA8, false));
            },
            "getTexture1DFromPool: out of video memory for a 128 x 1 texture of GL_RGBA8 (512 bytes), also after "
            "freeing every free texture and pixel buffer" },
        { "2D",
            [](TexturePool& p, GLuint) {
                Texture2D* texture = p.getTexture2DFromPool(100, 100, Texture::INTERNAL_FORMAT_RGBA8, false);
                expectUploadsAndReadsBack(texture, 5);
                p.returnTexture2DToPool(texture);
            },
            "getTexture2DFromPool: out of video memory for a 128 x 128 texture of GL_RGBA8 (65536 bytes), also after "
            "freeing every free texture and pixel buffer" },
        { "3D",
            [](TexturePool& p, GLuint) {
                p.returnTexture3DToPool(p.getTexture3DFromPool(5, 5, 5, Texture::INTERNAL_FORMAT_RGBA8, false));
            },
            "getTexture3DFromPool: out of video memory for a 8 x 8 x 8 texture of GL_RGBA8 (2048 bytes), also after "
            "freeing every free texture and pixel buffer" },
        { "rectangle",
            [](TexturePool& p, GLuint) {
                p.returnTextureRECTToPool(p.getTextureRECTFromPool(20, 20, Texture::INTERNAL_FORMAT_RGBA8, true));
            },
            "getTextureRECTFromPool: out of video memory for a 20 x 20 texture of GL_RGBA8 (1600 bytes), also after "
            "freeing every free texture and pixel buffer" },
        { "client storage",
            [](TexturePool& p, GLuint) {
                p.returnClientStorageTextureRECTToPool(
                    p.getClientStorageTextureRECTFromPool(100, 10, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE));
            },
            "getClientStorageTextureRECTFromPool: out of video memory for a 128 x 64 client-storage texture of "
            "GL_RGBA8 "
            "(32768 bytes), also after freeing every free texture and pixel buffer" },
        { "pixel buffer",
            [](TexturePool& p, GLuint query) {
                // 300,000 bytes are rounded up to 524,288, the next power of two. The free buffer
                // from the 1,000-byte request is too small to serve this.
                OGL::Buffer* buffer = p.getPBOFromQueue(300000, query);
                p.returnPBOToQueue(buffer);
            },
            "getPBOFromQueue: out of video memory for a pixel buffer of 524288 bytes, also after freeing every free "
            "texture and pixel buffer" },
    };
    for (const auto& c : kCases) {
        // One failure hits the first attempt and lets the retry through; two failures hit the
        // retry as well, so the get throws.
        for (unsigned failures : { 1u, 2u }) {
            SCOPED_TRACE(std::string(c.name) + (failures == 1 ? ", retry succeeds" : ", retry fails"));
            TexturePool& pool = start();
            // Taken before anything is made, so the counts at the end show whether the free
            // objects were really deleted and not just dropped from the lists.
            const OGL::ObjectCounts before = OGL::Library::objectCounts();
            // Something free of every kind, a free pixel buffer among them.
            returnOneOfEachKind(pool);
            pool.returnPBOToQueue(pool.getPBOFromQueue(1000, nQuery_));
            // The counters are compared with these values, so whatever filling the pool adds does
            // not matter.
            const TexturePool::Statistics full = pool.statistics();
            ASSERT_GT(full.bytesPooled, 0u);
            ASSERT_GT(full.pixelBufferBytes, 0u);
            oListener_.take();

            TexturePoolTestAccess::failNextAllocations(failures);
            if (failures == 1) {
                c.get(pool, nQuery_);
            } else {
                EXPECT_EQ(VLKTest::thrownMessage<MemoryException>([&] { c.get(pool, nQuery_); }, kUnit), c.failure);
            }
            const TexturePool::Statistics after = pool.statistics();
            // One get counts as one out-of-memory event, even when both of its attempts fail.
            EXPECT_EQ(after.outOfMemory, full.outOfMemory + 1);
            EXPECT_EQ(after.outOfMemoryRecovered, full.outOfMemoryRecovered + (failures == 1 ? 1 : 0));
            // Everything that was free is gone; what the get made is pooled (or, failed, nothing).
            const bool pbo = std::string(c.name) == "pixel buffer";
            // Texture bytes and pixel buffer bytes are counted apart. After a recovered 2D get the
            // textures are nonzero and the buffers zero; after a recovered pixel buffer get it is
            // the reverse.
            EXPECT_EQ(after.bytesPooled == 0, failures == 2 || pbo);
            EXPECT_EQ(after.pixelBufferBytes == 0, failures == 2 || !pbo);
            const std::size_t made = failures == 1 ? 1 : 0;
            EXPECT_EQ(OGL::Library::objectCounts().textures, before.textures + (pbo ? 0 : made));
            EXPECT_EQ(OGL::Library::objectCounts().buffers, before.buffers + (pbo ? made : 0));
            const Events told = oListener_.take();
            // Searched for instead of comparing the whole list, because the other events depend on
            // the kind being allocated.
            EXPECT_NE(std::find(told.begin(), told.end(), freed(k2DBytes)), told.end()) << "the free 2D texture went";
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            ImageRuntime::Library::terminate();
        }
    }
}

TEST_F(TexturePoolLongRunningTest, ImagesBeyondTheDeviceAreRefusedAndNeverHandedOutWithoutStorage)
{
    TexturePool& pool = start();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const auto size = static_cast<std::size_t>(largest);
    const PixelExtentInWorldSpace extent(1.0f, 1.0f);
    // One free texture stays in the pool as a marker: it must survive the refusal by extent and be
    // gone after the out-of-memory retry.
    Texture2D* kept = pool.getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, true);
    pool.returnTexture2DToPool(kept);
    const OGL::ObjectCounts counts = OGL::Library::objectCounts();
    oListener_.take();

    // Beyond the largest extent: refused before anything is made or told.
    {
        const TexturePool::Statistics before = pool.statistics();
        std::ostringstream message;
        // The message gives the extent after rounding. With a limit of 16384 the image asks for
        // 16484, which becomes 16896, that is 512 above the limit.
        message << "getTexture2DFromPool: " << size + 512 << " x " << size + 512 << " exceeds the device's limit of "
                << size << " texels per side (GL_MAX_TEXTURE_SIZE)";
        EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                      [&] {
                          ImageGPU image(int2(0, 0), size2(size + 100, size + 100), ImageGPU::GPU_PIXEL_FORMAT_RGBA32F,
                              extent, false);
                      },
                      kUnit),
            message.str());
        EXPECT_TRUE(sameStatistics(pool.statistics(), before));
        EXPECT_EQ(oListener_.take(), events({}));
        // Equal counts also mean that the free texture is still there, so a refusal does not flush
        // the pool.
        EXPECT_EQ(OGL::Library::objectCounts(), counts);
    }
    // Within the extent but more than GL can allocate (4 GiB of RGBA32F at 16384):
    // the retry after freeing everything fails too. GL reports the failure in
    // the pool's context, so the debug output sees an error on purpose here.
    if (largest == 16384) {
        // The usual handler fails the test on a GL error, and this error is expected. It is put
        // back right after the throw so that later errors count again.
        OGL::Library::setDebugMessageHandler(nullptr);
        // 16 x 16384 x 16384 is 4,294,967,296, one more than 32 bits can hold, hence the 64-bit
        // factor.
        const std::uint64_t bytes = std::uint64_t { 16 } * size * size;
        std::ostringstream message;
        message << "getTexture2DFromPool: out of video memory for a " << size << " x " << size
                << " texture of GL_RGBA32F_ARB (" << bytes
                << " bytes), also after freeing every free texture and pixel buffer";
        EXPECT_EQ(VLKTest::thrownMessage<MemoryException>(
                      [&] {
                          ImageGPU image(
                              int2(0, 0), size2(size, size), ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, extent, false);
                      },
                      kUnit),
            message.str());
        OGL::Library::setDebugMessageHandler(VLKTest::failOnGLError);
        // The listener is warned once, before the first attempt, and not again for the retry. The
        // release of the free 64 x 64 texture follows between the two attempts.
        EXPECT_EQ(oListener_.take(), events({ impending(bytes), freed(64 * 64 * 4) }));
        EXPECT_EQ(pool.statistics().outOfMemory, 1u);
        EXPECT_EQ(pool.statistics().bytesPooled, 0u);
        // One less than the count taken while that texture was pooled, so the failed texture
        // object was deleted too.
        EXPECT_EQ(OGL::Library::objectCounts().textures, counts.textures - 1) << "the free texture was flushed";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the caller's context holds no error";
    }
    // The pool still serves.
    ImageGPU image(int2(0, 0), size2(16, 16), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, extent, true);
    // After a failed allocation and a flush, a small request must still get a texture with working
    // storage.
    expectUploadsAndReadsBack(image.texture(), 6);
}

} // namespace
