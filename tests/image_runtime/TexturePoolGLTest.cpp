/*
 * Drives TexturePool through the image runtime against a real GL context and checks which textures
 * and pixel buffers it hands out, what it keeps and what it evicts. The fixture starts a runtime
 * with a chosen cap and reuse rule, and a recording listener collects the video memory events that
 * the pool sends. A typical test takes objects, returns them, then compares three views of the
 * outcome: the listener's events, the pool's statistics and what GL itself says. Pixel buffer
 * tests add query names owned by the caller, which act as fences between a take and its return.
 * Events and statistics build up over a test, so the order of takes, returns and drains of the
 * listener is part of what each test asserts.
 */
#include "core/internal/AllocationFailure.h"
#include "image_runtime/TexturePool.h"

#include "core/Assert.h"
#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "ogl/ExtensionManager.h"
#include "tests/support/GLFixture.h"
#include "tests/support/RecordingVideoMemoryListener.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <type_traits>
#include <vector>

namespace VLK {

// Reaches the pool's private constructor, so that its own checks can be tested
// apart from the runtime's.
class TexturePoolTestAccess {
public:
    // Builds a second pool straight from a configuration, without the runtime, and gives it to a
    // local owner so that it does not outlive the call. The placement arguments tag the allocation
    // with its memory type and source position.
    static void construct(const TexturePool::Configuration& configuration)
    {
        VLKTest::TaggedPtr<TexturePool> pool(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) TexturePool(configuration));
    }
    // Breaks the byte count behind the pool's back, as a bug inside it would.
    static void miscount(TexturePool& pool) { pool.nCurrentPoolSize_ += 1; }
};

} // namespace VLK

using namespace VLK;
using OGL::Texture;

namespace {

static_assert(!std::is_copy_constructible_v<TexturePool> && !std::is_copy_assignable_v<TexturePool>,
    "two pools naming the same GL objects would delete them twice");

constexpr const char* kUnit = "image_runtime/TexturePool";

using namespace VLKTest::VideoMemoryEvents;

// Expects `action` to throw E of this unit with exactly `message`.
template <class E = InternalException, class F> void expectThrows(F&& action, const char* message)
{
    EXPECT_EQ(VLKTest::thrownMessage<E>(action, kUnit), message);
}

// Asks GL, not the wrapper object, for a parameter. The query works on the bound texture, so the
// name is bound for the moment and the earlier binding put back; otherwise the helper would itself
// disturb the binding that a test is checking.
GLint textureParameter(GLenum target, GLuint name, GLenum parameter)
{
    GLint previous = 0, value = 0;
    glGetIntegerv(OGL::Object::BindingOf(target), &previous);
    glBindTexture(target, name);
    glGetTexParameteriv(target, parameter, &value);
    glBindTexture(target, static_cast<GLuint>(previous));
    return value;
}

// Reads a property of mipmap level 0 from GL, with the same save and restore of the binding. Tests
// compare it with the size they expect, so a wrapper that reported the right size over wrongly
// sized storage would be caught.
GLint levelParameter(const Texture& texture, GLenum parameter)
{
    GLint previous = 0, value = 0;
    glGetIntegerv(OGL::Object::BindingOf(texture.target()), &previous);
    glBindTexture(texture.target(), texture.objectID());
    glGetTexLevelParameteriv(texture.target(), 0, parameter, &value);
    glBindTexture(texture.target(), static_cast<GLuint>(previous));
    return value;
}

// Looks the table up on each call, so no reference is kept from one start of the runtime to the
// next.
const OGL::FunctionTable& gl()
{
    return OGL::ExtensionManager::Instance()->table();
}

// Every test runs on a pool of a runtime initialised for the fixture's context.
class TexturePoolTest : public VLKTest::GLFixture {
protected:
    // The base goes first because start() hands the fixture's context to the runtime. Each test
    // therefore begins with a running pool and must call stop() before it starts one with other
    // settings.
    void SetUp() override
    {
        GLFixture::SetUp();
        start(false, VideoMemory::Configuration().maximumTexturePoolSize());
    }

    // The pool deletes its GL objects as it goes, so it has to stop while the base fixture still
    // has the context. Draining the listener drops the events of that last clearing.
    void TearDown() override
    {
        stop();
        oListener_.take();
        GLFixture::TearDown();
    }

    // Expects that no runtime is running. The assertions at the end leave only this helper when
    // they fail, not the test that called it, so a test would go on after a failed start.
    void start(bool prohibitReuseLargerTextures, std::uint64_t cap)
    {
        VideoMemory::Configuration configuration;
        configuration.setVideoMemoryListener(&oListener_);
        configuration.setProhibitReuseLargerTextures(prohibitReuseLargerTextures);
        configuration.setMaximumTexturePoolSize(cap);
        ImageRuntime::Library::initialize(&context(), configuration);
        pPool_ = TexturePool::Instance();
        ASSERT_NE(pPool_, nullptr);
        ASSERT_EQ(pPool_, ImageRuntime::Library::texturePool());
    }

    // May be called twice in a row: several tests stop the runtime themselves and TearDown() does
    // it again. The pointer is cleared because the pool ends with the runtime, and start() sets it
    // anew.
    void stop()
    {
        if (ImageRuntime::Library::isInitialized())
            ImageRuntime::Library::terminate();
        pPool_ = nullptr;
    }

    // Compares native handles. Tests call it after pool operations to see that the context which
    // was current before the call is current again.
    bool callersContextIsCurrent() const { return OGL::Context::currentContext() == context().nativeHandle(); }

    // The pool holds a pointer to this listener and still reports to it while being destroyed, so
    // the listener has to outlive the runtime; TearDown() sees to that by stopping first.
    RecordingListener oListener_;
    TexturePool* pPool_ = nullptr;
};

TEST_F(TexturePoolTest, HandsOutTexturesOfTheRequestsSizeClass)
{
    // A side of up to 1024 rounds up to a power of two, so 3 gives 4 and 600 gives 1024. Beyond
    // that it rounds up to a multiple of 512, so 1025 gives 1536 and 2049 gives 2560. Each side is
    // rounded on its own, and 0 and 1 stay as they are. Either flag, exactSize on the request or
    // prohibit on the pool, switches the rounding off.
    const struct {
        std::uint32_t width, height;
        bool exactSize, prohibit;
        unsigned expectedWidth, expectedHeight;
    } kCases[] = {
        { 3, 3, false, false, 4, 4 },
        { 1000, 700, false, false, 1024, 1024 },
        { 600, 1024, false, false, 1024, 1024 },
        { 1025, 1, false, false, 1536, 1 },
        { 1500, 3000, false, false, 1536, 3072 },
        { 2049, 512, false, false, 2560, 512 },
        { 0, 0, false, false, 0, 0 },
        { 1000, 700, true, false, 1000, 700 },
        { 1000, 700, false, true, 1000, 700 },
        { 3, 2049, true, true, 3, 2049 },
    };
    // Ends the pool from SetUp() and drops the event of its destruction, so that the first case
    // compares against an empty record.
    stop();
    oListener_.take();
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " exact " << c.exactSize << " prohibit "
                                        << c.prohibit);
        start(c.prohibit, VideoMemory::Configuration().maximumTexturePoolSize());
        EXPECT_EQ(pPool_->prohibitReuseLargerTextures(), c.prohibit);
        OGL::Texture2D* texture
            = pPool_->getTexture2DFromPool(c.width, c.height, Texture::INTERNAL_FORMAT_ALPHA8, c.exactSize);
        EXPECT_TRUE(callersContextIsCurrent());
        EXPECT_EQ(texture->width(0), c.expectedWidth);
        EXPECT_EQ(texture->height(0), c.expectedHeight);
        EXPECT_EQ(levelParameter(*texture, GL_TEXTURE_WIDTH), GLint(c.expectedWidth));
        EXPECT_EQ(levelParameter(*texture, GL_TEXTURE_HEIGHT), GLint(c.expectedHeight));
        // ALPHA8 takes one byte per texel, so the area is the byte count: 1000 x 700 is reported
        // as 1024 x 1024 = 1,048,576 bytes, the rounded size and not the one asked for. The first
        // factor is widened so that the product is formed in 64 bits.
        const std::uint64_t bytes = std::uint64_t { c.expectedWidth } * c.expectedHeight;
        EXPECT_EQ(oListener_.take(), events({ impending(bytes), allocated(bytes) }));
        pPool_->returnTexture2DToPool(texture);
        // A pool going away clears itself, reporting its free 2D bytes.
        stop();
        EXPECT_EQ(oListener_.take(), events({ freed(bytes) }));
    }

    // The other kinds round the same way and are never reported.
    start(false, VideoMemory::Configuration().maximumTexturePoolSize());
    OGL::Texture1D* texture1D = pPool_->getTexture1DFromPool(600, Texture::INTERNAL_FORMAT_RGBA8, false);
    OGL::Texture3D* texture3D = pPool_->getTexture3DFromPool(3, 5, 1025, Texture::INTERNAL_FORMAT_RGBA8, false);
    OGL::TextureRECT* rect = pPool_->getTextureRECTFromPool(1000, 3, Texture::INTERNAL_FORMAT_RGBA8, false);
    OGL::TextureRECT* exactRect = pPool_->getTextureRECTFromPool(1000, 3, Texture::INTERNAL_FORMAT_RGBA8, true);
    EXPECT_TRUE(callersContextIsCurrent());
    EXPECT_EQ(levelParameter(*texture1D, GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(levelParameter(*texture3D, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(levelParameter(*texture3D, GL_TEXTURE_HEIGHT), 8);
    EXPECT_EQ(levelParameter(*texture3D, GL_TEXTURE_DEPTH), 1536);
    EXPECT_EQ(levelParameter(*rect, GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(levelParameter(*rect, GL_TEXTURE_HEIGHT), 4);
    EXPECT_EQ(levelParameter(*exactRect, GL_TEXTURE_WIDTH), 1000);
    EXPECT_EQ(levelParameter(*exactRect, GL_TEXTURE_HEIGHT), 3);
    pPool_->returnTexture1DToPool(texture1D);
    pPool_->returnTexture3DToPool(texture3D);
    pPool_->returnTextureRECTToPool(rect);
    pPool_->returnTextureRECTToPool(exactRect);
    // Requests are matched against the real size of a free texture. 1000 rounds to 1024 and finds
    // the texture made for 600, while an exact 4 x 8 x 1536 finds the one that was rounded to that
    // size. The exact 1000 x 3 rectangle passes over the 1024 x 4 one, although that was returned
    // earlier.
    EXPECT_EQ(pPool_->getTexture1DFromPool(1000, Texture::INTERNAL_FORMAT_RGBA8, false), texture1D);
    EXPECT_EQ(pPool_->getTexture3DFromPool(4, 8, 1536, Texture::INTERNAL_FORMAT_RGBA8, true), texture3D);
    EXPECT_EQ(pPool_->getTextureRECTFromPool(1000, 3, Texture::INTERNAL_FORMAT_RGBA8, true), exactRect);
    pPool_->returnTexture1DToPool(texture1D);
    pPool_->returnTexture3DToPool(texture3D);
    pPool_->returnTextureRECTToPool(exactRect);
    EXPECT_EQ(oListener_.take(), Events());

    const TexturePool::Statistics statistics = pPool_->statistics();
    EXPECT_EQ(statistics.texture1D.created, 1u);
    EXPECT_EQ(statistics.texture1D.reused, 1u);
    EXPECT_EQ(statistics.texture3D.reused, 1u);
    EXPECT_EQ(statistics.textureRECT.created, 2u);
    EXPECT_EQ(statistics.textureRECT.reused, 1u);
    // All four textures are free again, at four bytes per texel: 1024 + 49,152 + 4096 + 3000 =
    // 57,272 texels, or 229,088 bytes. The pool counts the kinds that it never reports to the
    // listener.
    EXPECT_EQ(statistics.bytesPooled, 4u * (1024 + 4 * 8 * 1536 + 1024 * 4 + 1000 * 3));
}

TEST_F(TexturePoolTest, ReusesOnlyExactMatchesOldestFirst)
{
    const auto RGBA8 = Texture::INTERNAL_FORMAT_RGBA8;
    // Both requests end up as 1024 x 1024, the second by rounding, so the two textures are
    // interchangeable and only the order of their return decides which one comes back first.
    OGL::Texture2D* a = pPool_->getTexture2DFromPool(1024, 1024, RGBA8, false);
    OGL::Texture2D* b = pPool_->getTexture2DFromPool(1000, 1000, RGBA8, false);
    const std::uint64_t bytes = a->sizeInBytes();
    EXPECT_EQ(oListener_.take(), events({ impending(bytes), allocated(bytes), impending(bytes), allocated(bytes) }));
    pPool_->returnTexture2DToPool(a);
    pPool_->returnTexture2DToPool(b);
    EXPECT_EQ(pPool_->statistics().bytesPooled, 2 * bytes);

    // 900 x 1000 also rounds to 1024 x 1024. The texture returned first is handed out, no event is
    // sent because no memory is allocated, and its bytes leave the pooled count.
    EXPECT_EQ(pPool_->getTexture2DFromPool(900, 1000, RGBA8, false), a);
    EXPECT_EQ(oListener_.take(), Events());
    EXPECT_EQ(pPool_->statistics().bytesPooled, bytes);

    // Another format, another size class, or an exact request of another size: new textures.
    OGL::Texture2D* other[] = {
        pPool_->getTexture2DFromPool(1024, 1024, Texture::INTERNAL_FORMAT_RGB8, false),
        pPool_->getTexture2DFromPool(512, 512, RGBA8, false),
        pPool_->getTexture2DFromPool(1000, 1000, RGBA8, true),
    };
    for (OGL::Texture2D* texture : other) {
        EXPECT_NE(texture, b);
        pPool_->returnTexture2DToPool(texture);
    }
    // Three creations, each with one announcement and one report of the allocation. Their returns
    // add nothing, since the pool stays below its cap and frees nothing.
    EXPECT_EQ(oListener_.take().size(), 6u);

    // The second texture was made by a rounded request, yet it serves an exact one, because its
    // real size is 1024 x 1024.
    EXPECT_EQ(pPool_->getTexture2DFromPool(1024, 1024, RGBA8, true), b);
    pPool_->returnTexture2DToPool(a);
    pPool_->returnTexture2DToPool(b);
    const TexturePool::Statistics statistics = pPool_->statistics();
    EXPECT_EQ(statistics.texture2D.created, 5u);
    EXPECT_EQ(statistics.texture2D.reused, 2u);
    EXPECT_EQ(statistics.evictions, 0u);
}

TEST_F(TexturePoolTest, ReusedTextureClampsToEdgeAndKeepsCallersBinding)
{
    OGL::Texture2D* texture = pPool_->getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, false);
    // Leaves the texture with wrap modes other than the expected one, so that the clamping seen
    // after reuse can only come from the pool resetting it.
    texture->setWrap(Texture::WRAP_MODE_REPEAT, Texture::WRAP_MODE_MIRRORED_REPEAT);
    pPool_->returnTexture2DToPool(texture);

    // Stands for the caller's own state: it is bound before the reuse and must still be bound
    // afterwards, although the pool had to change parameters of a different texture.
    OGL::Texture2D callersTexture(Texture::INTERNAL_FORMAT_RGBA8, 4, 4, false, nullptr);
    glBindTexture(GL_TEXTURE_2D, callersTexture.objectID());
    ASSERT_EQ(pPool_->getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, false), texture);
    EXPECT_EQ(callersTexture.getBoundID(), callersTexture.objectID());
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, texture->objectID(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, texture->objectID(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    pPool_->returnTexture2DToPool(texture);
}

// 64 x 64 RGBA8 textures of 16,384 bytes returned one by one under a cap.
TEST_F(TexturePoolTest, EvictsOldestDownToThreeQuartersOfTheCap)
{
    constexpr std::uint64_t kBytes = 64 * 64 * 4;
    // An eviction starts when the pooled bytes reach the cap and goes on until they are no more
    // than three quarters of it, rounded down. For a cap of 65,535 the mark is 49,151: 65,536
    // drops to 49,152, which is still one byte too many, and then to 32,768.
    const struct {
        std::uint64_t cap;
        int returns;
        int evicted; // oldest first, on the last return
    } kCases[] = {
        { 4 * kBytes, 4, 1 }, // reaching the cap exactly evicts down to 49,152 = the mark
        { 4 * kBytes + 1, 4, 0 }, // one byte below the cap evicts nothing
        { 4 * kBytes - 1, 4, 2 }, // the mark 49,151 rounds down: 49,152 is still above it
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap);
        stop();
        start(false, c.cap);
        std::vector<OGL::Texture2D*, VLKAllocator<OGL::Texture2D*>> textures;
        // All are taken before the first is returned, which forces distinct textures. Taking and
        // returning in one loop would hand out the same texture each time.
        for (int i = 0; i < c.returns; ++i)
            textures.push_back(pPool_->getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, false));
        oListener_.take();
        for (OGL::Texture2D* texture : textures)
            pPool_->returnTexture2DToPool(texture);

        // Every eviction is an event of its own, so two evicted textures appear as two reports of
        // 16,384 bytes and not as one of 32,768.
        Events expected(static_cast<std::size_t>(c.evicted), freed(kBytes));
        EXPECT_EQ(oListener_.take(), expected);
        const TexturePool::Statistics statistics = pPool_->statistics();
        EXPECT_EQ(statistics.evictions, std::uint64_t(c.evicted));
        EXPECT_EQ(statistics.bytesPooled, (c.returns - c.evicted) * kBytes);
        // The high-water mark is taken before the eviction: it shows all four textures, 65,536
        // bytes, even in the case where the cap is 65,535.
        EXPECT_EQ(statistics.bytesPooledHighWater, c.returns * kBytes);
        // The survivors are the newest, still in return order.
        for (int i = c.evicted; i < c.returns; ++i)
            EXPECT_EQ(pPool_->getTexture2DFromPool(64, 64, Texture::INTERNAL_FORMAT_RGBA8, false), textures[i]);
        // Puts the survivors back on the free list, so that the pool deletes them when the next
        // case or TearDown() stops it.
        for (int i = c.evicted; i < c.returns; ++i)
            pPool_->returnTexture2DToPool(textures[i]);
    }
}

// With the default cap of 128 MiB the pool keeps at most 96 MiB after an
// eviction: eight 16 MiB textures reach the cap, two go.
TEST_F(TexturePoolTest, DefaultCapEvictsDownTo96MiB)
{
    // RGBA32F takes 16 bytes per texel, so 1024 x 1024 is 16 MiB. The eighth return brings the
    // pool to exactly 128 MiB; the first eviction leaves 112 MiB, still above the 96 MiB mark, and
    // the second reaches it.
    std::vector<OGL::Texture2D*, VLKAllocator<OGL::Texture2D*>> textures;
    for (int i = 0; i < 8; ++i)
        textures.push_back(pPool_->getTexture2DFromPool(1024, 1024, Texture::INTERNAL_FORMAT_RGBA32F, false));
    oListener_.take();
    for (OGL::Texture2D* texture : textures)
        pPool_->returnTexture2DToPool(texture);
    EXPECT_EQ(oListener_.take(), events({ freed(16u << 20), freed(16u << 20) }));
    EXPECT_EQ(pPool_->statistics().bytesPooled, 100663296u);
}

TEST_F(TexturePoolTest, EvictionPassTakesOneOfEachKindAndAlwaysReports2D)
{
    const auto RGBA8 = Texture::INTERNAL_FORMAT_RGBA8;
    // Two 1D textures against one of each other kind make the lists run empty at different times,
    // which is what needs a second pass.
    OGL::Texture1D* a1D = pPool_->getTexture1DFromPool(64, RGBA8, false);
    OGL::Texture1D* b1D = pPool_->getTexture1DFromPool(64, RGBA8, false);
    OGL::Texture2D* a2D = pPool_->getTexture2DFromPool(16, 16, RGBA8, false);
    OGL::Texture3D* a3D = pPool_->getTexture3DFromPool(4, 4, 4, RGBA8, false);
    OGL::TextureRECT* aRECT = pPool_->getTextureRECTFromPool(8, 8, RGBA8, false);
    for (auto* texture : { a1D, b1D })
        pPool_->returnTexture1DToPool(texture);
    pPool_->returnTexture2DToPool(a2D);
    pPool_->returnTexture3DToPool(a3D);
    pPool_->returnTextureRECTToPool(aRECT);
    oListener_.take();

    // Pass one empties the 2D, 3D and rectangle lists and takes a1D; pass two,
    // with only b1D left, still reports 0 bytes of 2D.
    pPool_->setMaximumPoolSize(0);
    EXPECT_EQ(oListener_.take(), events({ freed(16 * 16 * 4), freed(0) }));
    EXPECT_EQ(pPool_->statistics().bytesPooled, 0u);
    EXPECT_EQ(pPool_->statistics().evictions, 5u);

    // Under a cap of 0 every return of a texture with bytes is destroyed at once.
    OGL::Texture2D* next2D = pPool_->getTexture2DFromPool(32, 32, RGBA8, false);
    // The 1D texture's own bytes are not reported. Its eviction still sends the 2D figure for that
    // pass, which is 0.
    OGL::Texture1D* next1D = pPool_->getTexture1DFromPool(32, RGBA8, false);
    oListener_.take();
    pPool_->returnTexture2DToPool(next2D);
    pPool_->returnTexture1DToPool(next1D);
    EXPECT_EQ(oListener_.take(), events({ freed(32 * 32 * 4), freed(0) }));
    EXPECT_EQ(pPool_->statistics().bytesPooled, 0u);
    // The count runs on over the pool's life: five from lowering the cap and two from these
    // returns.
    EXPECT_EQ(pPool_->statistics().evictions, 7u);
}

TEST_F(TexturePoolTest, ClearingReportsOnly2DBytes)
{
    const auto RGBA8 = Texture::INTERNAL_FORMAT_RGBA8;
    // Clearing an empty 2D list still sends one event, of 0 bytes. A listener has to accept such
    // reports.
    pPool_->clear2DPool();
    EXPECT_EQ(oListener_.take(), events({ freed(0) }));
    EXPECT_TRUE(callersContextIsCurrent());

    OGL::Texture2D* a = pPool_->getTexture2DFromPool(16, 16, RGBA8, false);
    OGL::Texture2D* b = pPool_->getTexture2DFromPool(32, 32, RGBA8, false);
    OGL::Texture1D* texture1D = pPool_->getTexture1DFromPool(16, RGBA8, false);
    OGL::Texture3D* texture3D = pPool_->getTexture3DFromPool(4, 4, 4, RGBA8, false);
    OGL::TextureRECT* rect = pPool_->getTextureRECTFromPool(16, 16, RGBA8, false);
    pPool_->returnTexture2DToPool(a);
    pPool_->returnTexture2DToPool(b);
    pPool_->returnTexture1DToPool(texture1D);
    pPool_->returnTexture3DToPool(texture3D);
    pPool_->returnTextureRECTToPool(rect);
    oListener_.take();

    pPool_->clear1DPool();
    pPool_->clear3DPool();
    pPool_->clearRECTPool();
    EXPECT_EQ(oListener_.take(), Events());
    // The three clearings touched neither the 2D list nor the listener. What is left is (256 +
    // 1024) x 4 = 5120 bytes.
    EXPECT_EQ(pPool_->statistics().bytesPooled, (16 * 16 + 32 * 32) * 4u);
    pPool_->clearAll();
    // A clearing reports the sum of the list in one event, unlike eviction, which reports pass by
    // pass.
    EXPECT_EQ(oListener_.take(), events({ freed((16 * 16 + 32 * 32) * 4) }));
    EXPECT_EQ(pPool_->statistics().bytesPooled, 0u);
    EXPECT_TRUE(callersContextIsCurrent());
    // The free textures are gone from GL, not only from the lists.
    EXPECT_EQ(OGL::Library::objectCounts().textures, 0u);
}

TEST_F(TexturePoolTest, ReturningNullThrowsAndChangesNothing)
{
    // Leaves one free texture of 1024 bytes in the pool, so that the comparison at the end would
    // notice if a refused call had dropped or miscounted something.
    OGL::Texture2D* texture = pPool_->getTexture2DFromPool(16, 16, Texture::INTERNAL_FORMAT_RGBA8, false);
    pPool_->returnTexture2DToPool(texture);
    oListener_.take();
    const TexturePool::Statistics before = pPool_->statistics();

    // The lambdas capture nothing, so they convert to plain function pointers and fit in a table.
    // Each message names the method that was called, and each case is expected to throw
    // ParameterException, not the InternalException that expectThrows() assumes by default.
    const struct {
        const char* message;
        void (*call)(TexturePool&);
    } kCases[] = {
        { "returnTexture1DToPool: null texture", [](TexturePool& pool) { pool.returnTexture1DToPool(nullptr); } },
        { "returnTexture2DToPool: null texture", [](TexturePool& pool) { pool.returnTexture2DToPool(nullptr); } },
        { "returnTexture3DToPool: null texture", [](TexturePool& pool) { pool.returnTexture3DToPool(nullptr); } },
        { "returnTextureRECTToPool: null texture", [](TexturePool& pool) { pool.returnTextureRECTToPool(nullptr); } },
        { "returnClientStorageTextureRECTToPool: null texture",
            [](TexturePool& pool) { pool.returnClientStorageTextureRECTToPool(nullptr); } },
        { "returnPBOToQueue: null buffer", [](TexturePool& pool) { pool.returnPBOToQueue(nullptr); } },
    };
    for (const auto& c : kCases)
        expectThrows<ParameterException>([&] { c.call(*pPool_); }, c.message);
    const TexturePool::Statistics after = pPool_->statistics();
    EXPECT_EQ(after.bytesPooled, before.bytesPooled);
    EXPECT_EQ(after.evictions, before.evictions);
    EXPECT_EQ(after.pixelBufferBytes, 0u);
    EXPECT_EQ(oListener_.take(), Events());
    // Getting the same texture back shows that the free list itself survived the refused calls,
    // which equal counters alone would not prove.
    EXPECT_EQ(pPool_->getTexture2DFromPool(16, 16, Texture::INTERNAL_FORMAT_RGBA8, false), texture);
    pPool_->returnTexture2DToPool(texture);
}

TEST_F(TexturePoolTest, AMiscountStopsTheNextChangeInBuildsWithDebugChecks)
{
    if (!kDebugChecks)
        GTEST_SKIP() << "the pool validates itself only in builds with debug checks";
    // The child runs the test again from the start, so it has a pool of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pPool_->returnTexture2DToPool(pPool_->getTexture2DFromPool(16, 16, Texture::INTERNAL_FORMAT_RGBA8, true));
    // The statement runs in a child process only. The wrong count is made there, and the call that
    // follows must stop on the pool's own validation. The new cap of 1 GiB is far above the 1024
    // pooled bytes, so no eviction is involved.
    EXPECT_DEATH(
        {
            TexturePoolTestAccess::miscount(*pPool_);
            pPool_->setMaximumPoolSize(std::uint64_t(1) << 30);
        },
        "TexturePool\\.cpp:[0-9]+: .*validate.*: assertion failed: pooled == nCurrentPoolSize_");
    // The pool in this process never had its count changed, so it still holds exactly the one 16 x
    // 16 texture.
    EXPECT_EQ(pPool_->statistics().bytesPooled, Texture::SizeInBytes(Texture::INTERNAL_FORMAT_RGBA8, 16, 16, 1));
}

TEST_F(TexturePoolTest, ConstructorChecksDeviceAndCurrentContext)
{
    TexturePool::Configuration configuration;
    configuration.setContext(&context());
    // The default cap is 128 MiB, the figure on which the default eviction test rests.
    EXPECT_EQ(configuration.maximumFreelistSize(), 134217728u);
    EXPECT_EQ(configuration.videoMemoryListener(), VideoMemory::Configuration::GlobalDefaultListener());
    EXPECT_FALSE(configuration.prohibitReuseLargerTextures());

    // Copies carry all four settings; a null listener falls back to the default one.
    RecordingListener listener;
    TexturePool::Configuration other;
    other.setMaximumFreelistSize(1000);
    other.setVideoMemoryListener(&listener);
    other.setProhibitReuseLargerTextures(true);
    TexturePool::Configuration copy;
    copy = other;
    EXPECT_EQ(copy.maximumFreelistSize(), 1000u);
    EXPECT_EQ(copy.videoMemoryListener(), &listener);
    // The source of the copy had no context set, and the copy shows that as null. The next
    // assignment replaces it with the fixture's context, so copying overwrites every setting and
    // does not merge.
    EXPECT_EQ(copy.context(), nullptr);
    EXPECT_TRUE(copy.prohibitReuseLargerTextures());
    copy = configuration;
    EXPECT_EQ(copy.context(), &context());
    other.setVideoMemoryListener(nullptr);
    EXPECT_EQ(other.videoMemoryListener(), VideoMemory::Configuration::GlobalDefaultListener());

    // The two failures are set up one at a time. The extension is refused while a context is
    // current, then allowed again before the context is released, so that each message can be
    // traced to its own condition.
    OGL::ExtensionManager::Instance()->setOverride(
        OGL::ExtensionManager::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, false);
    expectThrows([&] { TexturePoolTestAccess::construct(configuration); },
        "ExtensionManager::Instance()->supportsNonPowerOfTwoTextures()");
    OGL::ExtensionManager::Instance()->setOverride(OGL::ExtensionManager::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, true);
    OGL::Context::releaseCurrent();
    expectThrows([&] { TexturePoolTestAccess::construct(configuration); }, "Enforce gc != NULL");
    // The test body and TearDown() both need a current context to delete GL objects, so the
    // release is undone at once.
    context().makeCurrent();
}

// The listener is told of the coming allocation before the texture is made; a
// creation that fails is never reported as allocated, and the caller's context
// is current again.
TEST_F(TexturePoolTest, AFailed2DCreationIsAnnouncedButNeverReportedAllocated)
{
    // Records without allocating, so that the injected failure hits the creation.
    class FixedListener : public VideoMemory::VideoMemoryListener {
    public:
        void impendingMemoryAllcation(std::uint64_t bytes) override { record(impending(bytes)); }
        void memoryAllocated(std::uint64_t bytes) override { record(allocated(bytes)); }
        void memoryFreed(std::uint64_t bytes) override { record(freed(bytes)); }
        // Counts events beyond the fourth without storing them. Surplus events then show up as a
        // wrong count and do not write past the array.
        void record(const Event& event)
        {
            if (nEvents_ < std::size(aEvents_))
                aEvents_[nEvents_] = event;
            ++nEvents_;
        }
        Event aEvents_[4] = {};
        std::size_t nEvents_ = 0;
    } listener;
    // The listener is fixed when the runtime is initialised, so the fixture's pool has to go
    // before one with this listener can start.
    stop();
    VideoMemory::Configuration configuration;
    configuration.setVideoMemoryListener(&listener);
    ImageRuntime::Library::initialize(&context(), configuration);
    pPool_ = TexturePool::Instance();

    // Armed immediately before the request and disarmed right after it, so that the failure does
    // not land in the setup or in the checks below.
    VLK_private::injectAllocationFailure(1);
    EXPECT_THROW(pPool_->getTexture2DFromPool(60, 60, Texture::INTERNAL_FORMAT_RGBA8, false), MemoryException);
    VLK_private::injectAllocationFailure(0);
    EXPECT_TRUE(callersContextIsCurrent());
    ASSERT_EQ(listener.nEvents_, 1u);
    // The announced size is that of the texture to be made: 60 x 60 rounds to 64 x 64, which is
    // 16,384 bytes in RGBA8.
    EXPECT_EQ(listener.aEvents_[0], impending(64 * 64 * 4));
    EXPECT_EQ(pPool_->statistics().texture2D.created, 0u);
    // The pool reports to the listener while it is destroyed, and this listener is a local of the
    // test. Leaving the stop to TearDown(), which runs after the test body, would have the pool
    // call an object that is gone.
    stop();
}

// Pixel buffers ------------------------------------------------------------

class PixelBufferQueueTest : public TexturePoolTest {
protected:
    // Generates the names that the tests lend to the pool. The base comes first, because a current
    // context is needed for it.
    void SetUp() override
    {
        TexturePoolTest::SetUp();
        gl().glGenQueries(kQueries, aQuery_);
    }

    // Stops the runtime ahead of the base class, so that the names are examined after the pool's
    // destruction and while the context still exists. The base calls stop() again, which then does
    // nothing. The names are deleted here because they belong to the test.
    void TearDown() override
    {
        stop();
        // The pool leaves the caller's query names alone, also when it is destroyed.
        for (int i = 0; i < kQueries; ++i)
            if (bQueryUsed_[i]) {
                // GL regards a generated name as a query object only once a query has begun on it,
                // so a name that was never lent out would fail this check for no fault of the
                // pool.
                EXPECT_TRUE(gl().glIsQuery(aQuery_[i])) << i;
            }
        gl().glDeleteQueries(kQueries, aQuery_);
        TexturePoolTest::TearDown();
    }

    // Takes a buffer with query name i and returns it at once.
    OGL::Buffer* cycle(std::uint32_t size, int i)
    {
        OGL::Buffer* buffer = take(size, i);
        pPool_->returnPBOToQueue(buffer);
        return buffer;
    }

    // The query begins when the buffer is taken and ends when it is returned, so the GL work
    // between the two calls is what the fence covers. Each take needs its return before the next
    // one.
    OGL::Buffer* take(std::uint32_t size, int i)
    {
        bQueryUsed_[i] = true;
        return pPool_->getPBOFromQueue(size, aQuery_[i]);
    }

    static constexpr int kQueries = 8;
    GLuint aQuery_[kQueries] = {};
    bool bQueryUsed_[kQueries] = {};
};

TEST_F(PixelBufferQueueTest, SizesBuffersIn256KiBStepsAndReusesWithinOneStep)
{
    // Sizes go up to whole steps of 262,144 bytes: 1000 takes one step. 262,145 does not fit in
    // that buffer and takes two, which makes 786,432 bytes in all.
    EXPECT_EQ(cycle(1000, 0)->size(), 262144u);
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 262144u);
    EXPECT_EQ(cycle(262145, 1)->size(), 524288u);
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 786432u);

    // Starts again with an empty queue, so that the buffers named below are the only ones that
    // could be reused.
    stop();
    start(false, VideoMemory::Configuration().maximumTexturePoolSize());
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 0u);
    EXPECT_EQ(cycle(0, 5)->size(), 0u); // an empty request stays empty
    OGL::Buffer* mebibyte = cycle(1048576, 0);
    // With all earlier queries finished, no buffer is passed over because of its fence, and the
    // refusals that follow are due to size alone.
    glFinish();
    OGL::Buffer* smaller = cycle(786431, 1); // 262,145 bytes too many: a new 786,432-byte buffer
    OGL::Buffer* larger = cycle(1048577, 2);
    EXPECT_NE(smaller, mebibyte);
    EXPECT_EQ(smaller->size(), 786432u);
    EXPECT_NE(larger, mebibyte);
    EXPECT_EQ(larger->size(), 1310720u);
    glFinish();
    // The 1 MiB buffer is 262,144 bytes too large, just the one step that is allowed, and it comes
    // before the buffer of exactly the right size. Age decides among the buffers that fit, not the
    // closest size.
    EXPECT_EQ(cycle(786432, 3), mebibyte); // the oldest that fits
    EXPECT_EQ(cycle(786432, 4), smaller);
    const TexturePool::Statistics statistics = pPool_->statistics();
    // The empty buffer counts as created too. It adds nothing to the byte total, which lists only
    // the three others.
    EXPECT_EQ(statistics.pixelBuffer.created, 4u);
    EXPECT_EQ(statistics.pixelBuffer.reused, 2u);
    EXPECT_EQ(statistics.pixelBufferBytes, 1048576u + 786432u + 1310720u);
    EXPECT_EQ(oListener_.take(), events({ freed(0) })); // only the first pool's destruction
}

// Whether the device has the result of a query as soon as it ends: llvmpipe
// defers a draw until a flush, so its result comes later; softpipe draws at
// once. Asked three times, so that a deferring device that happens to finish
// quickly once is not taken for one that never defers.
bool queryResultsAreInWhenTheQueryEnds(const OGL::FunctionTable& gl)
{
    GLuint probe = 0;
    gl.glGenQueries(1, &probe);
    bool atOnce = true;
    // A single round without a result settles the answer as false, while true needs three results
    // in a row. The caller must have bound a framebuffer and set a viewport, and no other query of
    // this kind may be running.
    for (int round = 0; round < 3 && atOnce; ++round) {
        gl.glBeginQuery(GL_SAMPLES_PASSED, probe);
        glRectf(-1, -1, 1, 1);
        gl.glEndQuery(GL_SAMPLES_PASSED);
        GLuint available = 0;
        // Asks only whether the result is there. Asking for the result itself would wait for it
        // and hide the difference being measured. The finish comes after the question for the same
        // reason.
        gl.glGetQueryObjectuiv(probe, GL_QUERY_RESULT_AVAILABLE, &available);
        atOnce = available != 0;
        glFinish();
    }
    gl.glDeleteQueries(1, &probe);
    return atOnce;
}

// The query of a buffer that GL may still read is its fence: until its result
// is in, the buffer is not handed out again. On a device that has the result
// when the query ends, the buffer is free at once and is handed out again.
TEST_F(PixelBufferQueueTest, BufferWhoseQueryHasNoResultIsNotReused)
{
    // Draws into a texture of known size, so that the number of samples the query must count is
    // known as well: one for each of the 256 x 256 pixels.
    OGL::Texture2D target(Texture::INTERNAL_FORMAT_RGBA8, 256, 256, false, nullptr);
    GLuint framebuffer = 0;
    gl().glGenFramebuffersEXT(1, &framebuffer);
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
    gl().glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.objectID(), 0);
    glViewport(0, 0, 256, 256);
    // Done before any buffer is taken, because GL allows only one active query of this target and
    // a taken buffer has one running.
    const bool resultsAtOnce = queryResultsAreInWhenTheQueryEnds(gl());

    OGL::Buffer* first = take(4 << 20, 0);
    glRectf(-1, -1, 1, 1); // work inside the query
    pPool_->returnPBOToQueue(first);
    // Follows the return directly, with no flush or finish between them. Either would complete the
    // drawing and free the first buffer on a deferring device too.
    OGL::Buffer* second = cycle(4 << 20, 1);
    if (resultsAtOnce)
        EXPECT_EQ(second, first) << "the device had the result when the query ended";
    else
        EXPECT_NE(second, first) << "the device had not done the work yet";

    glFinish();
    GLuint samples = 0;
    gl().glGetQueryObjectuiv(aQuery_[0], GL_QUERY_RESULT, &samples);
    // 65,536 samples mean that the full rectangle was counted, so the lent query really did
    // enclose the drawing.
    EXPECT_EQ(samples, 256u * 256u);
    // Once the result is in, the first buffer can be reused, and being the oldest it is chosen
    // ahead of a second one of the same size.
    EXPECT_EQ(cycle(4 << 20, 2), first);

    gl().glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    gl().glDeleteFramebuffersEXT(1, &framebuffer);
}

TEST_F(PixelBufferQueueTest, FailedReturnsLeaveTheQueueAsItWas)
{
    // Made outside the pool. It is refused with two different messages: this one while no buffer
    // has been taken yet, and another further down while one is out.
    OGL::Buffer foreign(4096, OGL::Buffer::TYPE_PIXEL_UNPACK, OGL::Buffer::USAGE_STREAM_DRAW, nullptr);
    expectThrows([&] { pPool_->returnPBOToQueue(&foreign); }, "Buffer never created in Pool");

    OGL::Buffer* a = take(1000, 0);
    const TexturePool::Statistics before = pPool_->statistics();
    // A buffer must be unbound when it comes back. Binding the default unpack buffer afterwards
    // removes this cause, so the next refusal has a different one.
    a->bind();
    expectThrows([&] { pPool_->returnPBOToQueue(a); }, "!pBuffer->isBound()");
    OGL::Buffer::bindDefaultUnpackBuffer();
    expectThrows([&] { pPool_->returnPBOToQueue(&foreign); }, "Buffer NOT the last one taken from the queue");
    {
        // Query names are per context: in another one, even a sharing one, the
        // running query is not there to be ended.
        VLKTest::ContextPtr other = VLKTest::makeContext(&context());
        other->makeCurrent();
        expectThrows([&] { pPool_->returnPBOToQueue(a); }, "Context has changed since buffer was taken from Pool");
        // Makes the fixture's context current before the other one is destroyed at the end of the
        // block, and before the buffer is returned properly.
        context().makeCurrent();
    }
    const TexturePool::Statistics after = pPool_->statistics();
    EXPECT_EQ(after.pixelBufferBytes, before.pixelBufferBytes);
    EXPECT_EQ(after.pixelBuffer.created, before.pixelBuffer.created);
    // The same buffer is accepted now, which shows that the refused returns neither ended its
    // query nor forgot that it was out.
    pPool_->returnPBOToQueue(a);

    // Only the buffer taken last may come back.
    OGL::Buffer* b = take(600000, 1);
    EXPECT_NE(b, a);
    expectThrows([&] { pPool_->returnPBOToQueue(a); }, "Buffer NOT the last one taken from the queue");
    pPool_->returnPBOToQueue(b);
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 262144u + 786432u);
}

TEST_F(PixelBufferQueueTest, KeepsAtMost128MiBAndLeavesTheCallersQueryNames)
{
    constexpr std::uint32_t kMiB = 1 << 20;
    // Each request is either too large for the free buffers or more than one step smaller than
    // them, so every one makes a new buffer: 64 + 32 + 31.5 + 0.5 = 128 MiB.
    cycle(64 * kMiB, 0);
    cycle(32 * kMiB, 1);
    cycle(32 * kMiB - kMiB / 2, 2); // 512 KiB short of the 32 MiB buffer: a new one
    cycle(kMiB / 2, 3);
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 128u * kMiB); // exactly the cap: nothing goes
    EXPECT_EQ(pPool_->statistics().pixelBuffer.created, 4u);

    cycle(1, 4); // too small for the 512 KiB buffer: a new 256 KiB one, and the oldest goes
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 64u * kMiB + kMiB / 4);
    EXPECT_TRUE(gl().glIsQuery(aQuery_[0])); // the evicted buffer's fence is still the caller's
    // Nothing left is large enough, so a sixth buffer is made. 64.25 + 64 = 128.25 MiB is above
    // the cap, and dropping the oldest, of 32 MiB, gives 96.25.
    OGL::Buffer* again = cycle(64 * kMiB, 5);
    EXPECT_EQ(again->size(), 64u * kMiB);
    EXPECT_EQ(pPool_->statistics().pixelBuffer.created, 6u);
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 96u * kMiB + kMiB / 4); // the 32 MiB one went

    pPool_->clearPBOQueue();
    EXPECT_EQ(pPool_->statistics().pixelBufferBytes, 0u);
    EXPECT_TRUE(callersContextIsCurrent());
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(gl().glIsQuery(aQuery_[i])) << i;
    // The buffers are deleted in GL as well, while the six query names used so far are still
    // there.
    EXPECT_EQ(OGL::Library::objectCounts().buffers, 0u);
}

// Client-storage textures ----------------------------------------------------

TEST_F(TexturePoolTest, ClientStorageTexturesPickTheirFormatAndRoundTo64)
{
    using T = Texture;
    // Both sides go up to a multiple of 64, with no power of two classes: 100 gives 128 and 65
    // gives 128, while 0 stays 0. The last column is the size of one texel in client memory, so
    // the first case needs 128 x 128 x 4 = 65,536 bytes.
    const struct {
        T::Format format;
        T::Type type;
        std::uint32_t width, height;
        T::InternalFormat expected;
        unsigned width64, height64, bytesPerPixel;
    } kCases[] = {
        { T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 100, 100, T::INTERNAL_FORMAT_RGBA8, 128, 128, 4 },
        { T::FORMAT_BGRA, T::TYPE_UNSIGNED_INT_8_8_8_8_REV, 64, 1, T::INTERNAL_FORMAT_RGBA8, 64, 64, 4 },
        { T::FORMAT_RGB, T::TYPE_UNSIGNED_BYTE, 65, 0, T::INTERNAL_FORMAT_RGB, 128, 0, 3 },
        { T::FORMAT_LUMINANCE, T::TYPE_BYTE, 1, 1, T::INTERNAL_FORMAT_ALPHA, 64, 64, 1 },
        { T::FORMAT_LUMINANCE_ALPHA, T::TYPE_UNSIGNED_SHORT, 1, 1, T::INTERNAL_FORMAT_LUMINANCE16_ALPHA16, 64, 64, 4 },
        { T::FORMAT_RGBA, T::TYPE_FLOAT, 10, 10, T::INTERNAL_FORMAT_RGBA32F, 64, 64, 16 },
        { T::FORMAT_RGB, T::TYPE_HALF_FLOAT, 10, 10, T::INTERNAL_FORMAT_RGB16F, 64, 64, 6 },
        // No candidate has two half-float channels: the search ends on its last value.
        { T::FORMAT_LUMINANCE_ALPHA, T::TYPE_HALF_FLOAT, 1, 1, T::INTERNAL_FORMAT_LUMINANCE_ALPHA16F, 64, 64, 4 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " type " << c.type);
        const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_PIXEL);
        OGL::TextureRECT* texture = pPool_->getClientStorageTextureRECTFromPool(c.width, c.height, c.format, c.type);
        EXPECT_TRUE(callersContextIsCurrent());
        EXPECT_EQ(texture->format(), c.expected);
        EXPECT_EQ(levelParameter(*texture, GL_TEXTURE_WIDTH), GLint(c.width64));
        EXPECT_EQ(levelParameter(*texture, GL_TEXTURE_HEIGHT), GLint(c.height64));
        const MemoryStatistics after = memoryStatistics(MEMORY_TYPE_PIXEL);
        // Each texture brings exactly one block of client memory. That holds for the 128 x 0 case
        // too, whose block has no bytes.
        EXPECT_EQ(after.liveBlocks, before.liveBlocks + 1);
        EXPECT_EQ(after.liveBytes - before.liveBytes, std::size_t { c.width64 } * c.height64 * c.bytesPerPixel);
        pPool_->returnClientStorageTextureRECTToPool(texture);
    }
    // No case reused the texture of an earlier one, although each was returned. The second asks
    // for RGBA8 like the first, but 128 rows where 1 was wanted is 127 too many.
    EXPECT_EQ(pPool_->statistics().clientStorage.created, std::size(kCases));
    EXPECT_EQ(oListener_.take(), Events());

    expectThrows(
        [&] { pPool_->getClientStorageTextureRECTFromPool(16, 16, Texture::FORMAT_RGBA, Texture::TYPE_BITMAP); },
        "pixelDataSize: Unknown type GL_BITMAP");
    // Sides beyond the device's limit are refused as asked for, before the
    // 64-step rounding (which wrapped 0xFFFFFFFF to a 0 x 64 rectangle).
    GLint limit = 0;
    // Asked of the device, since the limit differs between implementations and the expected
    // message quotes it. The last case is one texel above it; 0xFFFFFFC1 is the smallest side
    // whose next multiple of 64 no longer fits in 32 bits.
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &limit);
    const struct {
        std::uint32_t width, height;
    } kTooLarge[] = { { 0xFFFFFFFFu, 64 }, { 64, 0xFFFFFFC1u }, { std::uint32_t(limit) + 1, 1 } };
    for (const auto& c : kTooLarge) {
        std::ostringstream message;
        message << "getClientStorageTextureRECTFromPool: " << c.width << " x " << c.height
                << " exceeds the device's limit of " << limit << " texels per side (GL_MAX_RECTANGLE_TEXTURE_SIZE)";
        expectThrows<ParameterException>(
            [&] {
                pPool_->getClientStorageTextureRECTFromPool(
                    c.width, c.height, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE);
            },
            message.str().c_str());
    }
    // The pool frees their memory when it clears them.
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_PIXEL);
    // Clears the client-storage textures together with the ordinary rectangles. One block per case
    // must go, the one without bytes included.
    pPool_->clearRECTPool();
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBlocks, before.liveBlocks - std::size(kCases));
    EXPECT_EQ(pPool_->statistics().bytesPooled, 0u);
}

TEST_F(TexturePoolTest, ClientStorageTextureIsReusedWithin64PixelsOnceGLIsDone)
{
    const auto RGBA = Texture::FORMAT_RGBA;
    const auto UB = Texture::TYPE_UNSIGNED_BYTE;
    OGL::TextureRECT* texture = pPool_->getClientStorageTextureRECTFromPool(100, 100, RGBA, UB);
    EXPECT_EQ(texture->sizeInBytes(), 65536u);
    pPool_->returnClientStorageTextureRECTToPool(texture);
    EXPECT_EQ(pPool_->statistics().bytesPooled, 65536u);
    // A client-storage texture is handed out again only when GL has finished with it. Waiting here
    // makes sure that the refusals below come from size and format.
    glFinish();

    // 128 - 60 = 68 pixels too many each way; another format: new ones.
    OGL::TextureRECT* small = pPool_->getClientStorageTextureRECTFromPool(60, 60, RGBA, UB);
    OGL::TextureRECT* floats = pPool_->getClientStorageTextureRECTFromPool(100, 100, RGBA, Texture::TYPE_FLOAT);
    OGL::TextureRECT* wide = pPool_->getClientStorageTextureRECTFromPool(129, 100, RGBA, UB);
    for (OGL::TextureRECT* other : { small, floats, wide })
        EXPECT_NE(other, texture);
    EXPECT_EQ(small->width(0), 64u);
    EXPECT_EQ(wide->width(0), 192u);

    // Its pixels are the client memory the pool keeps with the texture.
    auto* pixels = static_cast<std::uint8_t*>(texture->clientMemory());
    // 128 - 70 = 58 pixels too many each way is within the 64 allowed, so the texture is reused
    // and its 65,536 bytes leave the pooled count.
    EXPECT_EQ(pPool_->getClientStorageTextureRECTFromPool(70, 70, RGBA, UB), texture);
    EXPECT_EQ(pPool_->statistics().bytesPooled, 0u);
    // Fills the whole 128 x 128 area, not just the 70 x 70 asked for. The values differ from byte
    // to byte, so shifted or swapped texels would show up in the comparison with what GL returns.
    for (int i = 0; i < 128 * 128 * 4; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    texture->subImage(0, 0, 0, 128, 128, RGBA, UB, pixels, OGL::PixelUnpackParameters());
    const std::vector<std::uint8_t> readBack = VLKTest::readTexels(*texture);
    EXPECT_EQ(0, std::memcmp(readBack.data(), pixels, readBack.size()));

    for (OGL::TextureRECT* t : { texture, small, floats, wide })
        pPool_->returnClientStorageTextureRECTToPool(t);
    const TexturePool::Statistics statistics = pPool_->statistics();
    EXPECT_EQ(statistics.clientStorage.created, 4u);
    EXPECT_EQ(statistics.clientStorage.reused, 1u);
}

TEST_F(TexturePoolTest, EvictedClientStorageTexturesReleaseTheirMemory)
{
    // The first takes 16,384 bytes and the second 32,768. Both are out together, so the second
    // cannot be a reuse of the first.
    OGL::TextureRECT* a
        = pPool_->getClientStorageTextureRECTFromPool(64, 64, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE);
    OGL::TextureRECT* b
        = pPool_->getClientStorageTextureRECTFromPool(128, 64, Texture::FORMAT_RGBA, Texture::TYPE_UNSIGNED_BYTE);
    // Set while both textures are out: the free list is empty and nothing is evicted yet. The
    // second return reaches this cap of 49,152 exactly; the mark is 36,864, and dropping the older
    // texture leaves 32,768.
    pPool_->setMaximumPoolSize(3 * 16384);
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_PIXEL);
    pPool_->returnClientStorageTextureRECTToPool(a);
    pPool_->returnClientStorageTextureRECTToPool(b); // 49,152 bytes: a goes, b stays
    const MemoryStatistics after = memoryStatistics(MEMORY_TYPE_PIXEL);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks - 1);
    EXPECT_EQ(before.liveBytes - after.liveBytes, 16384u);
    EXPECT_EQ(pPool_->statistics().bytesPooled, 32768u);
    EXPECT_EQ(pPool_->statistics().evictions, 1u);
    // A pass reports 2D bytes even when it frees none.
    EXPECT_EQ(oListener_.take(), events({ freed(0) }));
}

} // namespace
