#include "image_runtime/images/FrameStream.h"

#include "core/Exceptions.h"
#include "core/String.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/VideoMemory.h"
#include "image_runtime/images/RenderPass.h"
#include "image_runtime/internal/readback/ReadBackQueue.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using VLK::FrameStream;
using VLK::ImageCPU;
using VLK::ImageGPU;
using VLK::int2;
using VLK::size2;
using VLK::TexturePool;
using VLKTest::expectThrow;
using VLKTest::makeTagged;
using VLKTest::TaggedPtr;
namespace OGL = VLK::OGL;

constexpr const char* kUnit = "image_runtime/images/FrameStream";
const VLK::PixelExtentInWorldSpace kExtent(1.0f, 1.0f);
// Odd sizes at an offset: the pool rounds the textures up (64 x 32), so a
// kernel or a read-back that strays off the frame's own texels shows.
const size2 kSize(37, 21);
const int2 kOffset(5, 3);

// Mirrors the frame left to right and swaps red and blue: exact in 8 bits, and
// a frame that came out of another frame's slot, or from the wrong texels,
// differs from the reference.
const char* const kMirrorKernel = "#version 130\n"
                                  "uniform sampler2D oImage;\n"
                                  "uniform int oLast;\n"
                                  "void main() {\n"
                                  "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                                  "    gl_FragColor = texelFetch(oImage, ivec2(oLast - p.x, p.y), 0).bgra;\n"
                                  "}\n";

using ImagePtr = TaggedPtr<ImageCPU>;

// Where a frame lies in pixel space.
struct Placement {
    int2 offset;
    size2 size;
};
const Placement kPlacement { kOffset, kSize };

ImagePtr blankFrame(const Placement& at = kPlacement)
{
    return makeTagged<ImageCPU>(
        ImageCPU::PIXEL_FORMAT_RGBA8, at.size.i, at.size.j, kExtent, at.offset.i, at.offset.j, 0, 0);
}

// Frame `index` of a stream: every byte depends on the frame, the position and the channel.
ImagePtr inputFrame(unsigned index, const Placement& at = kPlacement)
{
    ImagePtr frame = blankFrame(at);
    for (std::size_t i = 0; i < frame->sizeInBytes(); ++i)
        frame->pixels()[i] = static_cast<unsigned char>((i * 13 + index * 71 + 1) & 0xff);
    return frame;
}

// The kernel on the CPU.
std::vector<unsigned char> expectedOutput(unsigned index, const Placement& at = kPlacement)
{
    const ImagePtr input = inputFrame(index, at);
    const std::size_t width = at.size.i;
    std::vector<unsigned char> bytes(input->sizeInBytes());
    for (std::size_t y = 0; y < at.size.j; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned char* in = input->pixels() + (y * width + (width - 1 - x)) * 4;
            unsigned char* out = bytes.data() + (y * width + x) * 4;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    return bytes;
}

std::vector<unsigned char> bytesOf(const ImageCPU& image)
{
    return std::vector<unsigned char>(image.pixels(), image.pixels() + image.sizeInBytes());
}

class FrameStreamTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
        linkKernel();
    }
    void TearDown() override
    {
        upProxy_.reset();
        VLK::ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }

    // The kernel's program, linked now, so that the object counts a test
    // takes afterwards hold it.
    void linkKernel()
    {
        upProxy_ = makeTagged<VLK::ShaderProgramProxyOGL>();
        upProxy_->add(VLK::FragmentShaderSourceOGL(VLK::String(kMirrorKernel)));
        VLK::ShaderProgramProxyOGLAutoLock lock(*upProxy_);
    }

    static TexturePool& pool() { return *VLK::ImageRuntime::Library::texturePool(); }

    // The mirror kernel; it throws before drawing on the frame numbered
    // `throwAt` (counting every call of this kernel).
    FrameStream::Kernel mirror(unsigned throwAt = ~0u)
    {
        return [this, throwAt](const ImageGPU& source, ImageGPU& target) {
            if (nKernelCalls_++ == throwAt)
                throw std::runtime_error("the kernel failed");
            VLK::ShaderProgramProxyOGLAutoLock lock(*upProxy_);
            VLK::renderTo(target, lock, { { 0, &source } }, [&](OGL::Program& program) {
                glUniform1i(glGetUniformLocation(program.objectID(), "oImage"), 0);
                glUniform1i(glGetUniformLocation(program.objectID(), "oLast"), int(source.width()) - 1);
            });
        };
    }

    // Pushes frames first..first + count - 1 while the ring has room and pops
    // whenever it is full or the input has ended, checking every frame that
    // comes out against the CPU reference, in order.
    void runFrames(FrameStream& stream, unsigned first, unsigned count)
    {
        unsigned pushed = first;
        unsigned popped = first;
        const unsigned end = first + count;
        while (popped != end) {
            if (pushed != end && !stream.full()) {
                stream.push(*inputFrame(pushed++));
                continue;
            }
            ImagePtr output = blankFrame();
            stream.pop(*output);
            ASSERT_EQ(bytesOf(*output), expectedOutput(popped)) << "frame " << popped;
            ++popped;
        }
        EXPECT_EQ(stream.inFlight(), 0u);
    }

    // Empties the pool and its read-back queue; what it makes from here on is
    // what a stream took.
    struct PoolStart {
        std::uint64_t texturesCreated;
        std::uint64_t buffersCreated;
    };
    static PoolStart emptyPool()
    {
        pool().clearAll();
        pool().readBackQueue()->clear();
        return { pool().statistics().texture2D.created, pool().readBackQueue()->created() };
    }

    // Every texture taken since `start` is back in the pool (all are of one
    // size class, so the pooled bytes count them), and every pack buffer is
    // back in the read-back queue.
    static void expectEverythingReturned(const PoolStart& start, std::size_t textureBytes)
    {
        const TexturePool::Statistics statistics = pool().statistics();
        EXPECT_GT(statistics.texture2D.created, start.texturesCreated);
        EXPECT_EQ(statistics.bytesPooled, (statistics.texture2D.created - start.texturesCreated) * textureBytes);
        const VLK::ReadBackQueue& queue = *pool().readBackQueue();
        EXPECT_EQ(queue.freeBuffers(), queue.created() - start.buffersCreated);
    }

    // The bytes of one pooled texture of a frame.
    static std::size_t pooledTextureBytes()
    {
        const ImageGPU probe(kOffset, kSize, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
        return probe.physicalWidth() * probe.physicalHeight() * 4;
    }

    TaggedPtr<VLK::ShaderProgramProxyOGL> upProxy_;
    unsigned nKernelCalls_ = 0;
};

// Every depth, with streams longer than the ring, shorter than it and of a
// single frame: the frames come out in order and exact, and afterwards every
// texture and buffer is back in the pool, and with the pool emptied the GL
// object counts are back at the stream's start.
TEST_F(FrameStreamTest, FramesComeOutInOrderAndExactAtEveryDepth)
{
    const struct {
        std::size_t depth;
        unsigned frames;
    } kCases[] = { { 1, 1 }, { 1, 6 }, { 2, 1 }, { 2, 7 }, { 3, 2 }, { 3, 9 }, { 4, 1 }, { 4, 3 }, { 4, 11 } };
    const std::size_t textureBytes = pooledTextureBytes();
    for (const auto& c : kCases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", " + std::to_string(c.frames) + " frames");
        const PoolStart start = emptyPool();
        const OGL::ObjectCounts before = OGL::Library::objectCounts();
        {
            FrameStream stream(c.depth, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror());
            EXPECT_EQ(stream.depth(), c.depth);
            runFrames(stream, 0, c.frames);
            // The ring is used again from where the first round left it.
            runFrames(stream, 100, c.frames);
        }
        expectEverythingReturned(start, textureBytes);
        // Two textures per frame in flight, reused from frame to frame.
        EXPECT_LE(pool().statistics().texture2D.created - start.texturesCreated, 2 * c.depth);
        emptyPool();
        EXPECT_EQ(OGL::Library::objectCounts(), before);
    }
}

// A kernel that throws in the middle of a stream: the exception reaches the
// caller as it was thrown, the frames pushed before it still come out exact,
// the stream goes on, and nothing it took is kept.
TEST_F(FrameStreamTest, AKernelThatThrowsLosesOnlyItsOwnFrame)
{
    const std::size_t textureBytes = pooledTextureBytes();
    const PoolStart start = emptyPool();
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    {
        FrameStream stream(3, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror(4));
        runFrames(stream, 0, 2);
        stream.push(*inputFrame(2));
        stream.push(*inputFrame(3));
        EXPECT_THROW(
            {
                try {
                    stream.push(*inputFrame(4)); // the fifth kernel call throws
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "the kernel failed");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_EQ(stream.inFlight(), 2u);
        ImagePtr output = blankFrame();
        for (unsigned index : { 2u, 3u }) {
            ASSERT_EQ(stream.inFlight(), index == 2 ? 2u : 1u);
            stream.pop(*output);
            EXPECT_EQ(bytesOf(*output), expectedOutput(index)) << "frame " << index;
        }
        runFrames(stream, 5, 4);
        // Frames in flight when the stream goes are dropped.
        stream.push(*inputFrame(9));
        stream.push(*inputFrame(10));
    }
    expectEverythingReturned(start, textureBytes);
    emptyPool();
    EXPECT_EQ(OGL::Library::objectCounts(), before);
}

// Frames that change their placement on the way: each comes out at its own
// offset and size, also when the slot it lands in held images of another
// placement, and nothing is kept afterwards.
TEST_F(FrameStreamTest, FramesOfAnotherPlacementGetImagesOfTheirOwn)
{
    const Placement kPlacements[] = { kPlacement, { int2(-4, 9), size2(16, 40) }, { int2(0, 0), kSize } };
    const PoolStart start = emptyPool();
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    {
        FrameStream stream(2, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror());
        for (unsigned index = 0; index < 7; ++index) {
            if (stream.full()) {
                const Placement& oldest = kPlacements[(index - 2) % 3];
                ImagePtr output = blankFrame(oldest);
                stream.pop(*output);
                ASSERT_EQ(bytesOf(*output), expectedOutput(index - 2, oldest)) << "frame " << index - 2;
            }
            stream.push(*inputFrame(index, kPlacements[index % 3]));
        }
        for (unsigned index : { 5u, 6u }) {
            ImagePtr output = blankFrame(kPlacements[index % 3]);
            stream.pop(*output);
            ASSERT_EQ(bytesOf(*output), expectedOutput(index, kPlacements[index % 3])) << "frame " << index;
        }
    }
    EXPECT_GE(pool().statistics().texture2D.created - start.texturesCreated, 6u) << "three placements, two slots";
    EXPECT_EQ(pool().readBackQueue()->freeBuffers(), pool().readBackQueue()->created() - start.buffersCreated);
    emptyPool();
    EXPECT_EQ(OGL::Library::objectCounts(), before);
}

TEST_F(FrameStreamTest, RefusedCallsChangeNothing)
{
    for (std::size_t depth : { std::size_t(0), std::size_t(5) })
        expectThrow<VLK::ParameterException>(
            [&] { FrameStream(depth, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror()); },
            kUnit, "A frame stream holds 1 to 4 frames in flight, not " + std::to_string(depth));
    expectThrow<VLK::ParameterException>(
        [&] { FrameStream(2, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, nullptr); }, kUnit,
        "The frame stream has no kernel");
    EXPECT_THROW(FrameStream(2, ImageCPU::PIXEL_FORMAT_RGBA16, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror()),
        VLK::ParameterException);

    FrameStream stream(2, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror());
    ImagePtr output = blankFrame();
    expectThrow<VLK::InternalException>([&] { stream.pop(*output); }, kUnit, "The frame stream has no frame in flight");
    const ImageCPU bgra(ImageCPU::PIXEL_FORMAT_BGRA8, kSize.i, kSize.j, kExtent, kOffset.i, kOffset.j, 0, 0);
    expectThrow<VLK::ParameterException>([&] { stream.push(bgra); }, kUnit,
        "The frame stream carries PIXEL_FORMAT_RGBA8, the frame is PIXEL_FORMAT_BGRA8");
    EXPECT_EQ(stream.inFlight(), 0u);
    EXPECT_EQ(nKernelCalls_, 0u);

    stream.push(*inputFrame(0));
    stream.push(*inputFrame(1));
    expectThrow<VLK::InternalException>(
        [&] { stream.push(*inputFrame(2)); }, kUnit, "The frame stream is full: pop a frame before pushing another");
    ImageCPU wrongFormat(ImageCPU::PIXEL_FORMAT_BGRA8, kSize.i, kSize.j, kExtent, kOffset.i, kOffset.j, 0, 0);
    expectThrow<VLK::ParameterException>([&] { stream.pop(wrongFormat); }, kUnit,
        "The frame stream carries PIXEL_FORMAT_RGBA8, the image is PIXEL_FORMAT_BGRA8");
    // The frame's region lies outside this image: refused by the read-back, nothing copied.
    ImageCPU elsewhere(ImageCPU::PIXEL_FORMAT_RGBA8, kSize.i, kSize.j, kExtent, 0, 0, 0, 0);
    EXPECT_THROW(stream.pop(elsewhere), VLK::ParameterException);
    {
        VLKTest::ContextPtr other = VLKTest::makeContext(&context());
        other->makeCurrent();
        expectThrow<VLK::InternalException>(
            [&] { stream.pop(*output); }, kUnit, "FrameStream::pop: the context the stream was made in is not current");
        expectThrow<VLK::InternalException>([&] { stream.push(*inputFrame(2)); }, kUnit,
            "FrameStream::push: the context the stream was made in is not current");
        context().makeCurrent();
    }
    // Both frames are still in flight, in order, and the last one comes out
    // through the route that had not started yet.
    ASSERT_EQ(stream.inFlight(), 2u);
    stream.pop(*output);
    EXPECT_EQ(bytesOf(*output), expectedOutput(0));
    stream.pop(*output);
    EXPECT_EQ(bytesOf(*output), expectedOutput(1));
}

// The stream's context dies with frames in flight, their read-backs started
// and not: destroying the stream afterwards touches nothing of the dead
// context, and every GL object and byte comes back (GLFixture checks).
TEST_F(FrameStreamTest, AStreamOutlivesItsContext)
{
    VLK::ImageRuntime::Library::terminate();
    upProxy_.reset();
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    {
        VLKTest::ContextPtr device = VLKTest::makeContext();
        device->makeCurrent();
        VLK::ImageRuntime::Library::initialize(device.get(), VLK::VideoMemory::Configuration());
        linkKernel();
        FrameStream stream(3, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8, mirror());
        runFrames(stream, 0, 4);
        for (unsigned index : { 4u, 5u, 6u })
            stream.push(*inputFrame(index));
        device.reset();
        ImagePtr output = blankFrame();
        EXPECT_THROW(stream.pop(*output), VLK::InternalException);
        upProxy_.reset();
    }
    context().makeCurrent();
    VLK::ImageRuntime::Library::terminate();
    EXPECT_EQ(OGL::Library::objectCounts(), before);
    // The fixture's runtime, for TearDown to end.
    VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
}

} // namespace
