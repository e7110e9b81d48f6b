// Contexts that die while the runtime, its images, uploads and program proxies
// still use them. Each test ends with every GL object count and the tagged
// memory back at their start (GLFixture), and the runtime terminated.
#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ShaderTestSupport.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VLK {
namespace {

using ImageRuntime::Library;
using VLKTest::makeContext;
using VLKTest::makeTagged;
using VLKTest::readTexels;

const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed)
{
    std::vector<std::uint8_t> values(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        values[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xff);
    return values;
}

// An 8 x 8 RGBA8 image of the current context's pool, filled and read back.
VLKTest::TaggedPtr<ImageGPU> filledImage(unsigned seed)
{
    auto image = makeTagged<ImageGPU>(int2(0, 0), size2(8, 8), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true);
    const std::vector<std::uint8_t> pixels = pattern(8 * 8 * 4, seed);
    image->copyImageData(int2(0, 0), size2(8, 8), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), kExtent);
    EXPECT_EQ(readTexels(*image->texture()), pixels);
    return image;
}

// The runtime is terminated (if a test has not) before the fixture checks the counts.
class ContextLifetimeTest : public VLKTest::GLFixture {
protected:
    void TearDown() override
    {
        context().makeCurrent();
        if (Library::isInitialized())
            Library::terminate();
        GLFixture::TearDown();
    }

    const VideoMemory::Configuration configuration_;
};

TEST_F(ContextLifetimeTest, AnImageOutlivesTheContextOfItsDevice)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    VLKTest::ContextPtr device = makeContext();
    device->makeCurrent();
    Library::initialize(device.get(), configuration_);
    VLKTest::TaggedPtr<ImageGPU> image = filledImage(3);
    VLKTest::TaggedPtr<ImageGPU> returned = filledImage(5);
    returned.reset(); // a free texture in the pool when the device goes

    device.reset(); // while current, with an image out and a texture pooled
    EXPECT_EQ(OGL::Context::currentContext(), nullptr);
    EXPECT_TRUE(Library::isInitialized());
    EXPECT_TRUE(Library::initializationContextList().empty()) << "the device is retired";
    EXPECT_EQ(OGL::Library::objectCounts().textures, before.textures + 1) << "only the image's texture is left";

    image.reset(); // no context current: the name goes with the share group
    context().makeCurrent();
    EXPECT_THROW(Library::texturePool(), InternalException) << "no device shares with the fixture's context";
    Library::terminate();
    EXPECT_FALSE(Library::isInitialized());
    EXPECT_EQ(OGL::Library::objectCounts(), before);
}

TEST_F(ContextLifetimeTest, TerminateSucceedsAfterTheOnlyContextDied)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    for (bool current : { true, false }) {
        SCOPED_TRACE(current ? "destroyed while current" : "destroyed while another is current");
        VLKTest::ContextPtr device = makeContext();
        device->makeCurrent();
        Library::initialize(device.get(), configuration_);
        filledImage(1).reset();
        if (!current)
            context().makeCurrent();
        device.reset();
        EXPECT_EQ(OGL::Context::currentContext(), current ? nullptr : context().nativeHandle());
        EXPECT_NO_THROW(Library::terminate());
        EXPECT_FALSE(Library::isInitialized());
        EXPECT_EQ(OGL::Library::objectCounts(), before);
        context().makeCurrent();
    }
}

TEST_F(ContextLifetimeTest, ASharingContextDiesFirst)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    VLKTest::ContextPtr a = makeContext();
    VLKTest::ContextPtr b = makeContext(a.get());
    Library::initialize(Library::ContextList { a.get(), b.get() }, configuration_);

    // B's device goes; A's stays and keeps working, also for a context sharing with both.
    b->makeCurrent();
    VLKTest::TaggedPtr<ImageGPU> madeInB = filledImage(7);
    b.reset();
    const Library::ContextList left = Library::initializationContextList();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], a.get());
    a->makeCurrent();
    VLKTest::TaggedPtr<ImageGPU> madeInA = filledImage(9);
    EXPECT_EQ(readTexels(*madeInB->texture()), pattern(8 * 8 * 4, 7)) << "B's texture lives on in the share group";
    madeInB.reset(); // returned to A's pool: it is A's share group
    madeInA.reset();
    EXPECT_EQ(Library::texturePool()->statistics().bytesPooled, 2u * 8 * 8 * 4);

    // An image made through a context that shares with A, destroyed there after A died.
    VLKTest::ContextPtr child = makeContext(a.get());
    child->makeCurrent();
    VLKTest::TaggedPtr<ImageGPU> madeInChild = filledImage(11);
    a.reset();
    child->makeCurrent();
    EXPECT_EQ(readTexels(*madeInChild->texture()), pattern(8 * 8 * 4, 11));
    madeInChild.reset(); // deleted in the child, the share group's last context
    EXPECT_EQ(OGL::Library::objectCounts().textures, before.textures);
    child.reset();
    context().makeCurrent();
    Library::terminate();
    EXPECT_EQ(OGL::Library::objectCounts(), before);
}

TEST_F(ContextLifetimeTest, ProxiesAndUploadsOutliveTheirDevice)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    VLKTest::ContextPtr device = makeContext();
    device->makeCurrent();
    Library::initialize(device.get(), configuration_);
    ShaderProgramProxyOGL unlocked;
    unlocked.add(VertexShaderSourceOGL(String(VLKTest::kVersion120) + VLKTest::kVertexMainBlue));
    ShaderProgramProxyOGL locked;
    locked.add(FragmentShaderSourceOGL(String(VLKTest::kVersion120) + VLKTest::kFragmentColorRed));
    locked.add(FragmentShaderSourceOGL(String(VLKTest::kFragmentMainColor)));
    EXPECT_EQ(VLKTest::drawnPixel(unlocked.LockOglProgram()), VLKTest::kBlue);
    unlocked.UnlockOglProgram();
    EXPECT_EQ(VLKTest::drawnPixel(locked.LockOglProgram()), VLKTest::kRed);

    auto upload = makeTagged<TextureUpload>();
    {
        VLKTest::TaggedPtr<ImageGPU> image = filledImage(0);
        const std::vector<std::uint8_t> pixels = pattern(8 * 8 * 4, 13);
        upload->asyncUpload(image->texture(), 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA,
            OGL::Texture::TYPE_UNSIGNED_BYTE, pixels.data(), 0);
        EXPECT_EQ(readTexels(*image->texture()), pixels);
    }

    context().makeCurrent();
    device.reset();
    EXPECT_EQ(OGL::Library::objectCounts().programs, before.programs + 1) << "the locked proxy keeps its program";
    EXPECT_EQ(OGL::Library::objectCounts().queries, before.queries) << "the upload's queries went with the context";
    upload.reset();
    EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle());
    locked.UnlockOglProgram();
    EXPECT_THROW(locked.LockOglProgram(), InternalException) << "no manager for the current context";
    Library::terminate();
    EXPECT_EQ(OGL::Library::objectCounts().programs, before.programs + 1);
}

// A TextureUpload made in one context and destroyed while another is current
// (or none, or after its context died) deletes its query names where they
// live: every count comes back and the current context is left as it was.
TEST_F(ContextLifetimeTest, AnUploadDeletesItsQueriesInTheContextThatMadeThem)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    VLKTest::ContextPtr device = makeContext();
    VLKTest::ContextPtr stranger = makeContext();
    device->makeCurrent();
    Library::initialize(device.get(), configuration_);

    enum Destroyer { SHARING, STRANGER, NONE, OWNER_GONE };
    const struct {
        const char* name;
        Destroyer destroyer;
    } kCases[] = {
        { "a context sharing with the owner current", SHARING },
        { "an unrelated context current", STRANGER },
        { "no context current", NONE },
        { "the owner destroyed first", OWNER_GONE },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VLKTest::ContextPtr owner = makeContext(device.get());
        VLKTest::ContextPtr sharing = makeContext(device.get());
        owner->makeCurrent();
        const std::size_t queries = OGL::Library::objectCounts().queries;
        auto upload = makeTagged<TextureUpload>();
        EXPECT_EQ(OGL::Library::objectCounts().queries, queries + TextureUpload::nQueryObject_);
        VLKTest::TaggedPtr<ImageGPU> image = filledImage(0);
        const std::vector<std::uint8_t> pixels = pattern(8 * 8 * 4, 17);
        upload->asyncUpload(image->texture(), 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA,
            OGL::Texture::TYPE_UNSIGNED_BYTE, pixels.data(), 0);
        EXPECT_EQ(readTexels(*image->texture()), pixels);
        image.reset();

        // The destroying context holds live queries under the same numbers.
        const OGL::Context* destroyer = c.destroyer == STRANGER ? stranger.get() : sharing.get();
        destroyer->makeCurrent();
        std::vector<GLuint> own(
            TextureUpload::nQueryObject_ + upload->queryObjects()[TextureUpload::nQueryObject_ - 1]);
        const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
        gl.glGenQueries(static_cast<GLsizei>(own.size()), own.data());
        for (GLuint name : own) {
            gl.glBeginQuery(GL_SAMPLES_PASSED, name);
            gl.glEndQuery(GL_SAMPLES_PASSED);
        }
        const std::size_t withOwn = OGL::Library::objectCounts().queries;
        if (c.destroyer == OWNER_GONE)
            owner.reset();
        if (c.destroyer == NONE)
            OGL::Context::releaseCurrent();
        const void* current = OGL::Context::currentContext();
        upload.reset();
        EXPECT_EQ(OGL::Context::currentContext(), current);
        EXPECT_EQ(OGL::Library::objectCounts().queries, withOwn - TextureUpload::nQueryObject_);
        destroyer->makeCurrent();
        for (GLuint name : own)
            EXPECT_EQ(gl.glIsQuery(name), GL_TRUE) << "a query of the destroying context was deleted: " << name;
        gl.glDeleteQueries(static_cast<GLsizei>(own.size()), own.data());
        EXPECT_EQ(OGL::Library::objectCounts().queries, queries);
        device->makeCurrent();
    }
    context().makeCurrent();
    Library::terminate();
    device.reset();
    stranger.reset();
    EXPECT_EQ(OGL::Library::objectCounts(), before);
}

} // namespace
} // namespace VLK
