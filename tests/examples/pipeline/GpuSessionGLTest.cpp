// A GPU session reads the driver's pending errors when it ends, so that an
// allocation the driver refused is reported as running out of memory even
// where the failing call says something else.
#include "core/Exceptions.h"
#include "examples/pipeline/GpuSession.h"
#include "examples/pipeline/PipelineError.h"
#include "image_runtime/images/ImageGPU.h"
#include "ogl/Buffer.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using VLK::Pipeline::GpuSession;
using VLK::Pipeline::isOutOfMemory;

class GpuSessionGLTest : public VLKTest::MemoryAccountingFixture { };

void ignoreGLMessage(const char*)
{
}

TEST(PipelineOutOfMemory, AllocationFailuresOfEveryKindAreRecognised)
{
    // Runs before any session has seen the driver fail (the verdict of a
    // session is kept for the rest of the process).
    EXPECT_FALSE(isOutOfMemory(VLK::InternalException("unit", 1, "frame buffer incomplete: 0x8cdd")));
    EXPECT_FALSE(isOutOfMemory(std::runtime_error("Out of range")));
    EXPECT_TRUE(isOutOfMemory(VLK::MemoryException("core/Memory", 1, "Out of memory: 8 bytes requested")));
    EXPECT_TRUE(isOutOfMemory(std::bad_alloc()));
    EXPECT_TRUE(isOutOfMemory(VLK::Pipeline::OutOfMemory("libpng could not allocate its decoder")));
    EXPECT_TRUE(isOutOfMemory(VLK::InternalException("unit", 1, "glTexImage2D failed with GL_OUT_OF_MEMORY")));
}

TEST_F(GpuSessionGLTest, DriverAllocationFailuresAreReportedAsOutOfMemory)
{
    // An ordinary failure of a session whose driver allocated everything it
    // was asked for is not mistaken for one.
    const VLK::InternalException plain("unit", 1, "frame buffer incomplete: 0x8cdd");
    {
        GpuSession session;
        VLK::ImageGPU image(VLK::int2(0, 0), VLK::size2(16, 16), VLK::ImageGPU::GPU_PIXEL_FORMAT_RGBA8,
            VLK::PixelExtentInWorldSpace(1.0f, 1.0f), false);
    }
    EXPECT_FALSE(GpuSession::driverRanOutOfMemory());
    EXPECT_FALSE(isOutOfMemory(plain));

    // A pixel buffer the driver cannot hold (2^44 bytes): glBufferData fails
    // with GL_OUT_OF_MEMORY and the wrapper only learns that mapping returned
    // null.
    std::string mapFailure;
    {
        GpuSession session;
        // The refusal is expected here; debug output must not fail the test.
        VLK::OGL::Library::setDebugMessageHandler(ignoreGLMessage);
        const VLK::OGL::ObjectCounts before = VLK::OGL::Library::objectCounts();
        try {
            VLK::OGL::Buffer buffer(std::size_t(1) << 44, VLK::OGL::Buffer::TYPE_PIXEL_UNPACK,
                VLK::OGL::Buffer::USAGE_STREAM_DRAW, nullptr);
            buffer.map(GL_WRITE_ONLY);
        } catch (const VLK::InternalException& error) {
            mapFailure = error.what();
        }
        EXPECT_EQ(VLK::OGL::Library::objectCounts().buffers, before.buffers);
        VLK::OGL::Library::setDebugMessageHandler(nullptr);
    }
    EXPECT_EQ(mapFailure, "glMapBuffer returned null");
    EXPECT_TRUE(GpuSession::driverRanOutOfMemory());
    EXPECT_TRUE(isOutOfMemory(VLK::InternalException("unit", 1, mapFailure)));
}

} // namespace
