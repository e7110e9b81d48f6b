// The GPU blur stops between its steps when the interrupt flag is set, and
// gives back everything it took.
#include "examples/pipeline/BlurGPU.h"
#include "examples/pipeline/GpuSession.h"
#include "examples/pipeline/InterruptFlag.h"
#include "examples/pipeline/PipelineError.h"
#include "examples/pipeline/TestPicture.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

namespace {

using VLK::Pipeline::BlurGPU;
using VLK::Pipeline::BlurGPUReport;
using VLK::Pipeline::Cancelled;
using VLK::Pipeline::ImageCPUPtr;
using VLK::Pipeline::InterruptFlag;

using BlurGPUGLTest = VLKTest::MemoryAccountingFixture;

TEST_F(BlurGPUGLTest, AnInterruptStopsTheBlurAfterTheUpload)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(64, 48);
    ImageCPUPtr layout(VLK::ImageRuntime::convertImageToSIMDOptimized32FFormat(*picture));
    VLK::Pipeline::GpuSession session;
    const VLK::OGL::ObjectCounts before = VLK::OGL::Library::objectCounts();
    {
        VLK::TextureUpload upload;
        BlurGPU blur(2);
        BlurGPUReport report;
        InterruptFlag::set();
        EXPECT_THROW(blur.run(*layout, upload, report), Cancelled);
        InterruptFlag::clear();
        // The upload happened; nothing after it did.
        EXPECT_GT(report.dUpload, 0.0);
        EXPECT_EQ(report.dDraw, 0.0);
        EXPECT_EQ(report.nReadBackBytes, 0u);

        // The same objects run to the end afterwards.
        ImageCPUPtr blurred = blur.run(*layout, upload, report);
        EXPECT_EQ(blurred->size(), layout->size());
        EXPECT_GT(report.dDraw, 0.0);
    }
    const VLK::OGL::ObjectCounts after = VLK::OGL::Library::objectCounts();
    EXPECT_EQ(after.framebuffers, before.framebuffers);
    EXPECT_EQ(after.queries, before.queries);
}

} // namespace
