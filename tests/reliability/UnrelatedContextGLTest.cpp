// Objects of one share group used while a context of another group is
// current. GL names are numbers per share group: there the same number names
// another object (here: the current group's image of the same texture name),
// or none. Every entry point that would reach GL with such an object refuses
// before its first GL call, so neither group's pixels change and GL raises no
// error (the fixture fails a test on any).
#include "core/Exceptions.h"
#include "core/String.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/ReadBackHandle.h"
#include "image_runtime/images/RenderPass.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/Buffer.h"
#include "ogl/Context.h"
#include "ogl/FrameBuffer.h"
#include "tests/support/GLFixture.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace VLK {
namespace {

using ImageRuntime::Library;
using VLKTest::makeTagged;
using VLKTest::readTexels;
using VLKTest::TaggedPtr;

const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);
constexpr std::size_t kSide = 8;

// As 5 is odd, the 256 bytes of an image are all different, and another seed shifts them all: seed
// 1 starts at 31 and seed 2 at 62. The seeds used here, 1 to 5, therefore differ from each other
// in every byte.
std::vector<std::uint8_t> pattern(unsigned seed)
{
    std::vector<std::uint8_t> bytes(kSide * kSide * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 5 + seed * 31);
    return bytes;
}

// How a pointer prints depends on the standard library, so the expected messages are built at run
// time.
std::string handle(const void* context)
{
    std::ostringstream text;
    text << context;
    return text.str();
}

// Makes the image in whichever context is current, which decides its share group, and writes every
// texel so that later reads have a known result.
TaggedPtr<ImageGPU> filledImage(const std::vector<std::uint8_t>& pixels)
{
    TaggedPtr<ImageGPU> image
        = makeTagged<ImageGPU>(int2(0, 0), size2(kSide, kSide), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    image->copyImageData(int2(0, 0), size2(kSide, kSide), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), kExtent);
    return image;
}

// The runtime serves two unrelated contexts: the fixture's ("ours", current
// during the cases) and a stranger's. The stranger's image and our image hold
// textures of the same name, so a GL call that reaches the wrong group
// overwrites or reads our image.
class UnrelatedContextTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        upStranger_ = VLKTest::makeContext();
        Library::initialize(Library::ContextList { &context(), upStranger_.get() }, VideoMemory::Configuration());

        // What is made from here until our context returns belongs to the stranger's group.
        upStranger_->makeCurrent();
        upTheirs_ = filledImage(pattern(1));
        // A second texture, on loan directly from their pool, for the test that offers it to ours.
        pTheirPooled_ = TexturePool::Instance()->getTexture2DFromPool(4, 4, OGL::Texture::INTERNAL_FORMAT_RGBA8, true);
        oTheirReadBack_ = upTheirs_->asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8);
        // Waits for the transfer to finish, so that a later copyTo() is refused for its group and
        // not because the data is still on its way.
        ASSERT_TRUE(oTheirReadBack_.wait(std::chrono::seconds(10)));

        context().makeCurrent();
        const GLuint name = upTheirs_->texture()->objectID();
        // Makes images of ours until one gets the name of theirs. If theirs is 5 and ours come out
        // as 3, 4 and 5, the first two become fillers and the third is kept. The fillers must stay
        // alive, or GL could hand out their names again and the loop might not advance.
        for (;;) {
            TaggedPtr<ImageGPU> image = filledImage(pattern(2));
            // Also stops when the name has been passed, so the loop ends and the assertion below
            // reports the mismatch.
            if (image->texture()->objectID() >= name) {
                upOurs_ = std::move(image);
                break;
            }
            vOurFillers_.push_back(std::move(image));
        }
        ASSERT_EQ(upOurs_->texture()->objectID(), name) << "the driver numbers textures of each group alike";
    }
    void TearDown() override
    {
        // Everything is released with a context of its own group current, first ours, then theirs.
        context().makeCurrent();
        upOurs_.reset();
        vOurFillers_.clear();
        upStranger_->makeCurrent();
        // Assigning an empty handle lets go of their buffer now, while their context is current,
        // and not when the fixture object is destroyed.
        oTheirReadBack_ = ReadBackHandle();
        TexturePool::Instance()->returnTexture2DToPool(pTheirPooled_);
        upTheirs_.reset();
        context().makeCurrent();
        // The runtime was given a pointer to the stranger's context, so it ends before that
        // context does.
        Library::terminate();
        upStranger_.reset();
        GLFixture::TearDown();
    }

    // The whole message of a refusal of `operation` on their texture.
    std::string refusal(const char* operation, const char* kind = "texture") const
    {
        // The texture number is the same in both groups by construction, so the two context
        // handles are what tells them apart in the message.
        return std::string(operation) + ": " + kind + " " + std::to_string(upTheirs_->texture()->objectID())
            + " belongs to the share group of context " + handle(upStranger_->nativeHandle())
            + ", which does not share with the current context " + handle(context().nativeHandle());
    }

    VLKTest::ContextPtr upStranger_;
    TaggedPtr<ImageGPU> upTheirs_;
    // A loan from their pool, not owned here; TearDown() returns it.
    OGL::Texture2D* pTheirPooled_ = nullptr;
    ReadBackHandle oTheirReadBack_;
    TaggedPtr<ImageGPU> upOurs_;
    std::vector<TaggedPtr<ImageGPU>> vOurFillers_;
};

TEST_F(UnrelatedContextTest, EveryEntryPointRefusesAnotherGroupsTextureBeforeCallingGL)
{
    ImageGPU& theirs = *upTheirs_;
    ImageGPU& ours = *upOurs_;
    const std::vector<std::uint8_t> ourPixels = pattern(2);
    // Neither image holds this pattern, so a write that got through would show in ours or in
    // theirs.
    const std::vector<std::uint8_t> otherPixels = pattern(3);
    // The target of the read-back case; it is compared with a copy taken before the loop.
    ImageCPU cpu(ImageCPU::PIXEL_FORMAT_RGBA8, kSide, kSide, kExtent, 0, 0, 0, 0);
    TaggedPtr<ShaderProgramProxyOGL> proxy = makeTagged<ShaderProgramProxyOGL>();
    proxy->add(FragmentShaderSourceOGL(String("void main() { gl_FragColor = vec4(1.0); }\n")));
    // The render cases need a locked program. It is one of ours, as are the scratch image, the
    // frame buffer and the buffer, so their texture is the only foreign object in each call.
    ShaderProgramProxyOGLAutoLock lock(*proxy);
    ImageGPU scratch(int2(0, 0), size2(kSide, kSide), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    OGL::FrameBuffer frameBuffer;
    TaggedPtr<TextureUpload> upload = makeTagged<TextureUpload>();
    OGL::Buffer buffer(kSide * kSide * 4, 0, 0, nullptr);
    float border[4] = { 1.0f, 0.0f, 0.0f, 1.0f };

    constexpr const char* kImage = "image_runtime/images/ImageGPU";
    constexpr const char* kDeprecated = "image_runtime/images/ImageGPU_deprecated";
    constexpr const char* kReadBack = "image_runtime/images/ImageGPUReadBack";
    constexpr const char* kUpload = "image_runtime/images/TextureUpload";
    constexpr const char* kPass = "image_runtime/images/RenderPass";
    // Each row names the unit expected to throw, the operation that opens the message, and a call
    // that runs only in the loop below. The calls capture by reference, so the objects above must
    // outlive the table.
    const struct {
        const char* unit;
        const char* operation;
        std::function<void()> call;
    } kCases[] = {
        { kReadBack, "ImageGPU::readBack", [&] { theirs.readBack(cpu); } },
        { kReadBack, "ImageGPU::asyncReadBack", [&] { theirs.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8); } },
        { kImage, "ImageGPU::copyImageData",
            [&] {
                // The two overloads of copyImageData take their arguments in a different order but
                // must give the same message.
                theirs.copyImageData(
                    otherPixels.data(), int2(0, 0), size2(kSide, kSide), kExtent, GL_RGBA, GL_UNSIGNED_BYTE, 0);
            } },
        { kImage, "ImageGPU::copyImageData",
            [&] {
                theirs.copyImageData(
                    int2(0, 0), size2(kSide, kSide), GL_RGBA, GL_UNSIGNED_BYTE, otherPixels.data(), kExtent);
            } },
        { kImage, "ImageGPU::copyFrameBufferData", [&] { theirs.copyFrameBufferData(0, 0, 0, 0, 1, 1); } },
        { kImage, "ImageGPU::initializeToTransparentBlack", [&] { theirs.initializeToTransparentBlack(); } },
        { kImage, "ImageGPU::bind", [&] { theirs.bind(1); } },
        { kImage, "ImageGPU::enable", [&] { theirs.enable(1); } },
        { kImage, "ImageGPU::disable", [&] { theirs.disable(1); } },
        { kImage, "ImageGPU::setEnvironment", [&] { theirs.setEnvironment(OGL::TextureUnit::ENVIRONMENT_REPLACE); } },
        { kImage, "ImageGPU::setFilter", [&] { theirs.setFilter(GL_NEAREST, GL_NEAREST); } },
        { kImage, "ImageGPU::setWrap", [&] { theirs.setWrap(GL_REPEAT, GL_REPEAT); } },
        { kImage, "ImageGPU::setBorderColor", [&] { theirs.setBorderColor(border); } },
        { kDeprecated, "ImageGPU::bind_DEPRECATED_2_0", [&] { theirs.bind_DEPRECATED_2_0(1); } },
        { kDeprecated, "ImageGPU::enable_DEPRECATED_2_0", [&] { theirs.enable_DEPRECATED_2_0(1); } },
        { kDeprecated, "ImageGPU::disable_DEPRECATED_2_0", [&] { theirs.disable_DEPRECATED_2_0(1); } },
        { kDeprecated, "ImageGPU::unbind_DEPRECATED_2_0", [&] { theirs.unbind_DEPRECATED_2_0(); } },
        { kDeprecated, "ImageGPU::setEnvironment_DEPRECATED_2_0",
            [&] { theirs.setEnvironment_DEPRECATED_2_0(GL_REPLACE); } },
        { kPass, "RenderPass", [&] { renderTo(theirs, lock, {}); } },
        { kPass, "RenderPass",
            [&] {
                // Here their image is an input and the target is ours; in the row above it is the
                // target.
                renderTo(scratch, lock, { { 0, &theirs } });
            } },
        { "ogl/FrameBuffer", "FrameBuffer::attach", [&] { frameBuffer.attach(*theirs.texture()); } },
        { "ogl/FrameBuffer", "FrameBuffer::attach", [&] { frameBuffer.attach(theirs); } },
        { kUpload, "TextureUpload::asyncUpload",
            [&] {
                upload->asyncUpload(theirs.texture(), 0, 0, 0, kSide, kSide, OGL::Texture::FORMAT_RGBA,
                    OGL::Texture::TYPE_UNSIGNED_BYTE, otherPixels.data(), 0);
            } },
        { kUpload, "TextureUpload::bufferUpload",
            [&] {
                TextureUpload::bufferUpload(theirs.texture(), &buffer, 0, 0, 0, kSide, kSide, OGL::Texture::FORMAT_RGBA,
                    OGL::Texture::TYPE_UNSIGNED_BYTE, 0);
            } },
        { kUpload, "TextureUpload::clientStorageUpload",
            [&] {
                TexturePool* pool = TexturePool::Instance();
                // Taken from our pool, since Instance() follows the current context, so only the
                // destination is foreign.
                OGL::TextureRECT* rect = pool->getClientStorageTextureRECTFromPool(
                    kSide, kSide, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE);
                try {
                    upload->clientStorageUpload(theirs.texture(), rect, 0, 0, 0, kSide, kSide,
                        OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, false);
                } catch (...) {
                    // The refusal is the expected way out, so the rectangle texture goes back to
                    // the pool here, and the exception is passed on unchanged for expectThrow to
                    // check. The return after the block is reached only without an exception.
                    pool->returnClientStorageTextureRECTToPool(rect);
                    throw;
                }
                pool->returnClientStorageTextureRECTToPool(rect);
            } },
    };
    // Taken once, because no call in the table may change the pixels.
    const std::vector<std::uint8_t> cpuBefore(cpu.pixels(), cpu.pixels() + cpu.sizeInBytes());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.operation);
        VLKTest::expectThrow<InternalException>(c.call, c.unit, refusal(c.operation));
        // Checked after each call, so that the trace names the operation that got through.
        EXPECT_EQ(readTexels(*ours.texture()), ourPixels) << "our texture of the same name was reached";
        EXPECT_EQ(std::vector<std::uint8_t>(cpu.pixels(), cpu.pixels() + cpu.sizeInBytes()), cpuBefore);
        // A refused bind must not record a unit in the image either, or its state would no longer
        // match GL.
        EXPECT_EQ(theirs.boundTexUnit(), ImageGPU::unbound);
        // Likewise, a refused attach must leave the frame buffer without an attachment.
        EXPECT_FALSE(frameBuffer.hasAttachment());
    }

    // Their texels can be read only in their own context, so they are checked once, after all the
    // calls.
    upStranger_->makeCurrent();
    EXPECT_EQ(readTexels(*theirs.texture()), pattern(1)) << "their texture was changed";
}

// A buffer, a pooled texture and an image of the stranger's group meet our
// context: the read-back handle and our pool refuse them, and an image moved
// over gives its texture to its own pool, after which our pool still serves
// (the texture of a wrong pool would fail our next image).
TEST_F(UnrelatedContextTest, HandlesPoolsAndMovesKeepToTheirOwnGroup)
{
    ImageCPU cpu(ImageCPU::PIXEL_FORMAT_RGBA8, kSide, kSide, kExtent, 0, 0, 0, 0);
    const std::string copied = VLKTest::thrownMessage<InternalException>(
        [&] { oTheirReadBack_.copyTo(cpu); }, "image_runtime/images/ReadBackHandle");
    const std::string tail = " belongs to the share group of context " + handle(upStranger_->nativeHandle())
        + ", which does not share with the current context " + handle(context().nativeHandle());
    // The test has no access to the buffer's number, so the message is checked in two parts around
    // it. Finding the text at position 0 means the message starts with it.
    EXPECT_EQ(copied.rfind("ReadBackHandle::copyTo: buffer ", 0), 0u) << copied;
    // Guards the subtraction in the next line, which would wrap round for a shorter message.
    ASSERT_GE(copied.size(), tail.size());
    EXPECT_EQ(copied.substr(copied.size() - tail.size()), tail);

    TexturePool* ourPool = TexturePool::Instance();
    const TexturePool::Statistics ourBefore = ourPool->statistics();
    // This message compares the texture with the pool's own group, not with the current context,
    // so its ending differs from the one above.
    VLKTest::expectThrow<InternalException>([&] { ourPool->returnTexture2DToPool(pTheirPooled_); },
        "image_runtime/TexturePool",
        "returnTexture2DToPool: texture " + std::to_string(pTheirPooled_->objectID())
            + " belongs to the share group of context " + handle(upStranger_->nativeHandle())
            + ", not to the pool's share group of context " + handle(context().nativeHandle()));
    // A texture taken in by mistake would raise this figure, and our pool could later hand it out.
    EXPECT_EQ(ourPool->statistics().bytesPooled, ourBefore.bytesPooled);

    // Their pool holds a free client-storage texture, which a return may have
    // to wait for in one of their contexts.
    upStranger_->makeCurrent();
    TexturePool* theirPool = TexturePool::Instance();
    // Taken and given back at once, so that a free one lies in the pool before the move below.
    theirPool->returnClientStorageTextureRECTToPool(theirPool->getClientStorageTextureRECTFromPool(
        kSide, kSide, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE));
    // Read after that return, so the later difference is the image's texture alone.
    const std::uint64_t theirPooled = theirPool->statistics().bytesPooled;
    context().makeCurrent();

    // Moving an empty image over theirs returns their texture to their pool,
    // which gives our context back.
    const OGL::Texture2D* theirTexture = upTheirs_->texture();
    *upTheirs_ = ImageGPU();
    // The return has to work in their group, so this checks that our context is current again
    // afterwards.
    EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle());
    EXPECT_EQ(ourPool->statistics().bytesPooled, ourBefore.bytesPooled);
    // The texture object lives on in their pool, so the pointer saved before the move is still
    // valid here. The pool must have grown by exactly its size, while ours, checked above, stays
    // the same.
    EXPECT_EQ(theirPool->statistics().bytesPooled, theirPooled + theirTexture->sizeInBytes());
    // If our pool had taken their texture, this request of the same size and format could receive
    // it, and the write or the read would fail.
    TaggedPtr<ImageGPU> next = filledImage(pattern(4));
    EXPECT_EQ(readTexels(*next->texture()), pattern(4));
    next.reset();

    upStranger_->makeCurrent();
    // Same size and format as the image that was moved over, so their pool should serve it with
    // the texture just returned. The same pointer shows that it did.
    TaggedPtr<ImageGPU> again = filledImage(pattern(5));
    EXPECT_EQ(again->texture(), theirTexture) << "their pool did not get its texture back";
    // Reading a new pattern back shows that the reused texture still works in its own group.
    EXPECT_EQ(readTexels(*again->texture()), pattern(5));
}

} // namespace
} // namespace VLK
