#include "image_runtime/images/FrameStream.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/internal/readback/ReadBackTransfer.h"
#include "ogl/Context.h"
#include "ogl/GL.h"

#include <sstream>
#include <utility>

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/images/FrameStream";

std::size_t checkedDepth(std::size_t depth)
{
    if (depth < FrameStream::kMinimumDepth || depth > FrameStream::kMaximumDepth) {
        std::ostringstream message;
        message << "A frame stream holds " << FrameStream::kMinimumDepth << " to " << FrameStream::kMaximumDepth
                << " frames in flight, not " << depth;
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    return depth;
}

// The transfer that reads a target back into a frame's format also brings a
// frame of that format up into a source image: both are the texture's layout.
std::pair<unsigned, unsigned> uploadTransferOf(ImageGPU::tePixelFormat gpuFormat, ImageCPU::tePixelFormat frameFormat)
{
    const PackTransfer transfer = packTransferOf(kUnit, gpuFormat, frameFormat);
    return { transfer.nFormat, transfer.nType };
}

FrameStream::Kernel checkedKernel(FrameStream::Kernel kernel)
{
    if (!kernel)
        raise<ParameterException>(kUnit, __LINE__, "The frame stream has no kernel");
    return kernel;
}

// The context whose pool the frames' images come from, checked before the
// upload makes its query names in it.
void* contextWithPool()
{
    if (ImageRuntime::Library::texturePool() == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No texture pool for the current context to draw frames from");
    return OGL::Context::currentContext();
}

void requireFormat(ImageCPU::tePixelFormat streamFormat, const ImageCPU& image, const char* what)
{
    if (image.pixelFormat() != streamFormat) {
        std::ostringstream message;
        message << "The frame stream carries " << streamFormat << ", the " << what << " is " << image.pixelFormat();
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
}

} // namespace

FrameStream::FrameStream(
    std::size_t depth, ImageCPU::tePixelFormat frameFormat, ImageGPU::tePixelFormat gpuFormat, Kernel kernel)
    : nDepth_(checkedDepth(depth))
    , eFrameFormat_(frameFormat)
    , eGPUFormat_(gpuFormat)
    , oTransfer_(uploadTransferOf(gpuFormat, frameFormat))
    , fnKernel_(checkedKernel(std::move(kernel)))
    , pvContext_(contextWithPool())
{
}

// The frames' images and handles give back what they hold on their own.
FrameStream::~FrameStream() = default;

void FrameStream::requireContext(const char* function) const
{
    if (OGL::Context::currentContext() != pvContext_) {
        std::ostringstream message;
        message << "FrameStream::" << function << ": the context the stream was made in is not current";
        raise<InternalException>(kUnit, __LINE__, message.str());
    }
}

// A slot's images serve its next frame when they have the frame's placement;
// otherwise they go back to the pool and new ones are drawn.
void FrameStream::fitImages(Frame& slot, const ImageCPU& frame) const
{
    const int2 offset(frame.offsetX(), frame.offsetY());
    const bool fits = slot.oSource.texture() != nullptr && slot.oTarget.texture() != nullptr
        && slot.oSource.offsetX() == offset.i && slot.oSource.offsetY() == offset.j
        && slot.oSource.size() == frame.size();
    if (!fits) {
        slot.oSource = ImageGPU(offset, frame.size(), eGPUFormat_, frame.pixelExtent(), false);
        slot.oSource.setFilter(GL_NEAREST, GL_NEAREST);
        slot.oSource.setWrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
        slot.oTarget = ImageGPU(offset, frame.size(), eGPUFormat_, frame.pixelExtent(), false);
    }
    slot.oSource.setPixelExtent(frame.pixelExtent());
    slot.oTarget.setPixelExtent(frame.pixelExtent());
}

void FrameStream::push(const ImageCPU& frame)
{
    requireContext("push");
    if (full())
        raise<InternalException>(kUnit, __LINE__, "The frame stream is full: pop a frame before pushing another");
    requireFormat(eFrameFormat_, frame, "frame");

    // The slot is counted in flight only once the kernel has run, so that a
    // failure leaves the ring as it was.
    Frame& slot = frameAt(nInFlight_);
    fitImages(slot, frame);
    if (frame.width() != 0 && frame.height() != 0)
        oUpload_.asyncUpload(slot.oSource.texture(), 0, 0, 0, unsigned(frame.width()), unsigned(frame.height()),
            OGL::Texture::GL2Format(oTransfer_.first), OGL::Texture::GL2Type(oTransfer_.second), frame.pixels(),
            unsigned(frame.physicalWidth()));

    // The frame before this one has had its draw under way during the upload.
    if (nInFlight_ != 0) {
        Frame& previous = frameAt(nInFlight_ - 1);
        if (!previous.oReadBack.valid())
            previous.oReadBack = previous.oTarget.asyncReadBack(eFrameFormat_);
    }
    fnKernel_(slot.oSource, slot.oTarget);
    // Hands the draw to the driver now, so that it runs while the caller
    // goes on (on llvmpipe: while the next frame is uploaded).
    glFlush();
    ++nInFlight_;
}

void FrameStream::pop(ImageCPU& image)
{
    requireContext("pop");
    if (nInFlight_ == 0)
        raise<InternalException>(kUnit, __LINE__, "The frame stream has no frame in flight");
    requireFormat(eFrameFormat_, image, "image");
    Frame& oldest = frameAt(0);
    if (oldest.oReadBack.valid())
        oldest.oReadBack.copyTo(image);
    else
        oldest.oTarget.readBack(image);
    // The pack buffer goes back to the queue; the images stay for the slot's next frame.
    oldest.oReadBack = ReadBackHandle();
    nOldest_ = (nOldest_ + 1) % nDepth_;
    --nInFlight_;
}

} // namespace VLK
