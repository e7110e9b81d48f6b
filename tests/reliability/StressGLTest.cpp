// A long random run over four contexts (two of them sharing objects, so they
// use one device), mixing pool textures, pixel buffers, GPU images, uploads,
// shader-program locks, cap and program-limit changes and re-initialisations
// of the runtime. Invariants are checked after every step; at the end of every
// runtime epoch and of the run, tagged memory and GL object counts must be back
// where they started. The seed is printed; VLK_STRESS_SEED replays another one.
#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/ExtensionManager.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ShaderTestSupport.h"
#include "tests/support/TextureReadback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace VLK {
namespace {

constexpr int kContexts = 4; // 0 and 1 share objects: one device
// Per-device state is indexed by deviceOf(), not by context, so contexts 0 and 1 work on the same
// cap and the same proxies.
constexpr int kDevices = 3;
constexpr int kOperations = 20000;
// Gives 20 epochs. The run tests its total only between epochs, so a total that is not a multiple
// of this would be rounded up to a whole epoch.
constexpr int kOperationsPerEpoch = 1000;

// Contexts 0, 1, 2 and 3 map to devices 0, 0, 1 and 2. The table in releaseAll() is the way back
// and must change together with this.
int deviceOf(int context)
{
    return context == 0 ? 0 : context - 1;
}

using ProxyPtr = VLKTest::TaggedPtr<ShaderProgramProxyOGL>;
using ImagePtr = VLKTest::TaggedPtr<ImageGPU>;
using UploadPtr = VLKTest::TaggedPtr<TextureUpload>;

// The texture is on loan from the device's pool and nothing here returns it by itself: step() or
// releaseAll() must hand it back before the entry is dropped.
struct HeldTexture {
    int nDevice;
    OGL::Texture2D* pTexture;
};

// Owns its image, so the entry must be destroyed with a context of nDevice current.
struct HeldImage {
    int nDevice;
    ImagePtr upImage;
    std::vector<std::uint8_t> vTexels; // what the image holds, once written; empty before
};

// State is kept at the level that shares it: uploads per context, caps and proxies per device. The
// lists of textures and images are common to all and carry the device in each entry.
class StressTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        aContext_[0] = VLKTest::makeContext();
        aContext_[1] = VLKTest::makeContext(aContext_[0].get());
        aContext_[2] = VLKTest::makeContext();
        aContext_[3] = VLKTest::makeContext();
        for (int c = 0; c < kContexts; ++c) {
            // Each upload object holds query objects, which GL does not share even within a share
            // group, so there is one per context, made with that context current.
            aContext_[c]->makeCurrent();
            aUpload_[c] = VLKTest::makeTagged<TextureUpload>();
        }
        // With a fake clock, program ages depend only on the steps taken, so real running time
        // does not affect a replay.
        oSavedClock_ = ShaderManagerOGL::setSecondsClock(VLKTest::fakeSeconds);
    }

    void TearDown() override
    {
        ShaderManagerOGL::setSecondsClock(oSavedClock_);
        if (ImageRuntime::Library::isInitialized()) { // a failed run
            releaseAll();
            ImageRuntime::Library::terminate();
        }
        // The uploads live through every epoch, so they go only here, each with its own context
        // current and before that context is destroyed.
        for (int c = 0; c < kContexts; ++c) {
            aContext_[c]->makeCurrent();
            aUpload_[c].reset();
        }
        // Leaves the run's contexts before destroying them, and gives the fixture's teardown its
        // own context.
        context().makeCurrent();
        for (auto& context : aContext_)
            context.reset();
        GLFixture::TearDown();
    }

    // The only way the run itself switches context: it keeps nCurrent_ in step with GL, and both
    // step() and checkInvariants() rely on that.
    void current(int c)
    {
        nCurrent_ = c;
        aContext_[c]->makeCurrent();
    }

    void initialize()
    {
        VideoMemory::Configuration configuration;
        // Both ends are included, so the cap lies between 0 and 1048576 bytes.
        configuration.setMaximumTexturePoolSize(std::uniform_int_distribution<std::uint64_t>(0, 1 << 20)(oRandom_));
        configuration.setProhibitReuseLargerTextures(oRandom_() % 4 == 0);
        // One context per device is enough: context 1 is left out because it shares with context
        // 0, and step() still requires a pool when it is current.
        ImageRuntime::Library::ContextList contexts = { aContext_[0].get(), aContext_[2].get(), aContext_[3].get() };
        ImageRuntime::Library::initialize(contexts, configuration);
        // Every device starts from the configured cap; later cap changes in step() touch one
        // device at a time.
        for (int d = 0; d < kDevices; ++d)
            aCap_[d] = configuration.maximumTexturePoolSize();
    }

    // Gives back everything the run holds, each piece with a context of its device current.
    void releaseAll()
    {
        const int contextOfDevice[kDevices] = { 0, 2, 3 };
        for (HeldImage& image : vImages_) {
            current(contextOfDevice[image.nDevice]);
            // Reset one by one, because clear() alone would destroy all images in whichever
            // context happened to be current.
            image.upImage.reset();
        }
        vImages_.clear();
        for (const HeldTexture& held : vTextures_) {
            current(contextOfDevice[held.nDevice]);
            TexturePool::Instance()->returnTexture2DToPool(held.pTexture);
        }
        vTextures_.clear();
        for (int d = 0; d < kDevices; ++d) {
            current(contextOfDevice[d]);
            // Proxies may still hold a lock here, since step() leaves about half of its locks in
            // place.
            aProxies_[d].clear();
        }
    }

    void step()
    {
        // The context is drawn first, and the rest of the step works only on things of its device.
        // A failed ASSERT_ here ends just this function; the loop in the test looks for the
        // failure and stops.
        current(static_cast<int>(oRandom_() % kContexts));
        const int device = deviceOf(nCurrent_);
        TexturePool* pool = TexturePool::Instance();
        ASSERT_NE(pool, nullptr);
        // Ten values for nine kinds of work: 6 and 7 share a case, so locks come about twice as
        // often as the others.
        const unsigned kind = static_cast<unsigned>(oRandom_() % 10);
        ++aKindCount_[kind];
        switch (kind) {
        case 0: { // a pool texture
            // Sizes run from 0 to 69, so empty requests are part of the run.
            const auto w = static_cast<std::uint32_t>(oRandom_() % 70), h = static_cast<std::uint32_t>(oRandom_() % 70);
            OGL::Texture2D* texture
                = pool->getTexture2DFromPool(w, h, OGL::Texture::INTERNAL_FORMAT_RGBA8, oRandom_() % 2);
            // The pool may lend a larger texture than asked for, so the width is only checked from
            // below.
            ASSERT_GE(texture->width(0), w);
            vTextures_.push_back({ device, texture });
            break;
        }
        case 1: { // give back one of this device's textures
            // Takes the oldest entry of this device. On device 0 it may have been fetched in the
            // other of the two sharing contexts. The loop ends right after the erase, which shifts
            // the later entries.
            for (std::size_t n = 0; n < vTextures_.size(); ++n)
                if (vTextures_[n].nDevice == device) {
                    pool->returnTexture2DToPool(vTextures_[n].pTexture);
                    vTextures_.erase(vTextures_.begin() + static_cast<std::ptrdiff_t>(n));
                    break;
                }
            break;
        }
        case 2: // a new cap
            // About one draw in three is a cap of 0. The value is recorded because
            // checkInvariants() compares the pool with it.
            aCap_[device]
                = oRandom_() % 3 == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, 1 << 20)(oRandom_);
            pool->setMaximumPoolSize(aCap_[device]);
            break;
        case 3: { // a GPU image, filled from client memory and read back
            // Sides run from 1 to 40, so an image is never empty.
            const size2 size(1 + oRandom_() % 40, 1 + oRandom_() % 40);
            HeldImage image { device,
                VLKTest::makeTagged<ImageGPU>(int2(int(oRandom_() % 9) - 4, 0), size, ImageGPU::GPU_PIXEL_FORMAT_RGBA8,
                    PixelExtentInWorldSpace(1, 1), oRandom_() % 2),
                {} };
            image.vTexels.resize(size.i * size.j * 4);
            for (auto& byte : image.vTexels)
                byte = static_cast<std::uint8_t>(oRandom_());
            // The copy starts at the image's own offset, whose x lies between -4 and 4, so it
            // covers the image exactly from its first texel.
            image.upImage->copyImageData(image.upImage->offset(), size, GL_RGBA, GL_UNSIGNED_BYTE, image.vTexels.data(),
                PixelExtentInWorldSpace(1, 1));
            expectTexels(image);
            vImages_.push_back(std::move(image));
            break;
        }
        case 4: { // upload into an image of this device through the pixel-buffer queue, or drop one
            for (std::size_t n = 0; n < vImages_.size(); ++n) {
                HeldImage& image = vImages_[n];
                if (image.nDevice != device)
                    continue;
                // One time in three the image is dropped and not written. The reference is dead
                // after the erase, so the loop must end there.
                if (oRandom_() % 3 == 0) {
                    vImages_.erase(vImages_.begin() + static_cast<std::ptrdiff_t>(n));
                    break;
                }
                for (auto& byte : image.vTexels)
                    byte = static_cast<std::uint8_t>(oRandom_());
                const size2 size = image.upImage->size();
                // Uses the upload object of the current context, even when the image was made in
                // the other context of device 0.
                aUpload_[nCurrent_]->asyncUpload(image.upImage->texture(), 0, 0, 0, unsigned(size.i), unsigned(size.j),
                    OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, image.vTexels.data(), 0);
                expectTexels(image);
                break;
            }
            break;
        }
        case 5: { // a pixel buffer taken and given back directly
            GLuint query = aUpload_[nCurrent_]->queryObjects()[oRandom_() % TextureUpload::nQueryObject_];
            // Asks for 0 to 1048575 bytes and returns the buffer unused, so the queue is also
            // exercised without an upload.
            OGL::Buffer* buffer = pool->getPBOFromQueue(static_cast<std::uint32_t>(oRandom_() % (1 << 20)), query);
            pool->returnPBOToQueue(buffer);
            break;
        }
        case 6:
        case 7: { // lock a program of this device, maybe a new one
            auto& proxies = aProxies_[device];
            // A new proxy is added when there is none or one time in four, so the modulo in the
            // choice below never divides by zero.
            if (proxies.empty() || oRandom_() % 4 == 0) {
                proxies.push_back(VLKTest::makeTagged<ShaderProgramProxyOGL>());
                proxies.back()->add(VertexShaderSourceOGL(String(VLKTest::kVersion120) + VLKTest::kVertexMainBlue));
                if (oRandom_() % 2)
                    proxies.back()->add(FragmentShaderSourceOGL(
                        String(VLKTest::kVersion120) + VLKTest::kFragmentColorRed + VLKTest::kFragmentMainColor));
            }
            ShaderProgramProxyOGL& proxy = *proxies[oRandom_() % proxies.size()];
            ASSERT_NE(proxy.LockOglProgram(), nullptr);
            // About half of the locks stay in place, so later limits, clears and destructions meet
            // locked programs too.
            if (oRandom_() % 2)
                proxy.UnlockOglProgram();
            // Only lock steps move the clock, one second each; the age limits set in case 8 run
            // from 0 to 19 seconds.
            VLKTest::setFakeSeconds(VLKTest::fakeSeconds() + 1.0);
            break;
        }
        case 8: { // unlock or destroy a proxy, or change the manager's limits
            auto& proxies = aProxies_[device];
            ShaderManagerOGL* manager = ShaderManagerOGL::Instance();
            // With no proxies this always goes to the limits. Otherwise a proxy is picked without
            // asking whether it is locked, so unlocking an unlocked one is covered as well.
            if (!proxies.empty() && oRandom_() % 2) {
                const std::size_t n = oRandom_() % proxies.size();
                if (oRandom_() % 2)
                    proxies[n]->UnlockOglProgram();
                else
                    proxies.erase(proxies.begin() + static_cast<std::ptrdiff_t>(n));
            } else {
                // One to six programs, which a device with more proxies than that soon exceeds.
                manager->SetMaxNumShaders(1 + static_cast<std::uint32_t>(oRandom_() % 6));
                manager->SetMaxShaderAge(static_cast<double>(oRandom_() % 20));
            }
            break;
        }
        default: // clear a list
            if (oRandom_() % 2)
                pool->clear2DPool();
            else
                pool->clearAll();
            break;
        }
        checkInvariants();
    }

    void expectTexels(const HeldImage& image)
    {
        const OGL::Texture2D& texture = *image.upImage->texture();
        const std::vector<std::uint8_t> texels = VLKTest::readTexels(texture);
        // The texture can be wider than the image, so the rows are compared one by one, each side
        // with its own stride. For an image 5 wide in a texture 8 wide, row 2 starts at byte 40 in
        // vTexels and at byte 64 in the texels read back.
        const std::size_t rowBytes = image.upImage->size().i * 4;
        for (std::size_t row = 0; row < image.upImage->size().j; ++row)
            ASSERT_TRUE(std::equal(image.vTexels.begin() + row * rowBytes, image.vTexels.begin() + (row + 1) * rowBytes,
                texels.begin() + row * texture.width(0) * 4))
                << "row " << row;
    }

    void checkInvariants()
    {
        ASSERT_EQ(OGL::Context::currentContext(), aContext_[nCurrent_]->nativeHandle());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const int device = deviceOf(nCurrent_);
        const TexturePool::Statistics statistics = TexturePool::Instance()->statistics();
        const std::uint64_t cap = aCap_[device];
        // The second bound is three quarters of the cap, rounded down, computed in parts so that
        // it cannot overflow: a cap of 10 gives 6 + 1 = 7. It decides the case of a cap of 0,
        // where nothing is below the cap and only 0 bytes may be pooled.
        ASSERT_TRUE(statistics.bytesPooled < cap || statistics.bytesPooled <= cap / 4 * 3 + cap % 4 * 3 / 4)
            << statistics.bytesPooled << " pooled under a cap of " << cap;
        // 128 MiB, a fixed limit that does not follow the cap.
        ASSERT_LE(statistics.pixelBufferBytes, 134217728u);
        // The manager counts exactly the programs of this device's proxies.
        std::uint32_t linked = 0;
        // A proxy can outlive its program, so the proxies that have one are counted, not the
        // list's length.
        for (const ProxyPtr& proxy : aProxies_[device])
            linked += proxy->HasProgram() ? 1 : 0;
        ASSERT_EQ(ShaderManagerOGL::Instance()->GetNumShaders(), linked);
    }

    VLKTest::ContextPtr aContext_[kContexts];
    UploadPtr aUpload_[kContexts];
    int nCurrent_ = 0;
    // Never reset between epochs, because the closing summary reports the whole run.
    int aKindCount_[10] = {};
    std::mt19937_64 oRandom_;
    std::uint64_t aCap_[kDevices] = {};
    std::vector<HeldTexture> vTextures_;
    std::vector<HeldImage> vImages_;
    std::vector<ProxyPtr> aProxies_[kDevices];
    ShaderManagerOGL::SecondsClock oSavedClock_ = nullptr;
};

TEST_F(StressTest, RandomOperationsOnFourContextsKeepEveryInvariantAndLeakNothing)
{
    const char* seedText = std::getenv("VLK_STRESS_SEED");
    const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 20240611u;
    std::printf("stress seed %llu (set VLK_STRESS_SEED to replay another)\n", static_cast<unsigned long long>(seed));
    // Must come before the first initialize(), which already draws from the generator. The
    // distributions are implementation-defined, so a seed repeats a run only with the same
    // standard library.
    oRandom_.seed(seed);

    // One runtime first, so that what the layers keep for the whole process is in the starting figures.
    initialize();
    ImageRuntime::Library::terminate();
    // The upload objects from SetUp() are alive here and at each later comparison, so they cancel
    // out.
    const OGL::ObjectCounts counts = OGL::Library::objectCounts();
    const MemoryStatistics objects = memoryStatistics(MEMORY_TYPE_OBJECT);
    const MemoryStatistics pixels = memoryStatistics(MEMORY_TYPE_PIXEL);
    int done = 0;
    while (done < kOperations) {
        initialize();
        for (int n = 0; n < kOperationsPerEpoch && !HasFatalFailure(); ++n, ++done) {
            SCOPED_TRACE(done);
            step();
        }
        // Runs after a failed step too, so the runtime is taken down empty before the assertion
        // below ends the test.
        releaseAll();
        ImageRuntime::Library::terminate();
        ASSERT_FALSE(HasFatalFailure());
        // These are EXPECT_ checks so that one leaking epoch reports all its figures together.
        EXPECT_EQ(OGL::Library::objectCounts(), counts) << "after operation " << done;
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, objects.liveBlocks);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, objects.liveBytes);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBlocks, pixels.liveBlocks);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_PIXEL).liveBytes, pixels.liveBytes);
    }
    std::printf("stress operations %d in %d runtime epochs: textures %d+%d, caps %d, images %d, uploads/drops %d, "
                "pixel buffers %d, locks %d, unlocks/limits %d, clears %d\n",
        done, done / kOperationsPerEpoch, aKindCount_[0], aKindCount_[1], aKindCount_[2], aKindCount_[3],
        aKindCount_[4], aKindCount_[5], aKindCount_[6] + aKindCount_[7], aKindCount_[8], aKindCount_[9]);
}

} // namespace
} // namespace VLK
