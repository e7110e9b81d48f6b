/*
 * Carries a started read-back from its fence to main memory. The query tells when GL has passed
 * the transfer, and the pack buffer holds the pixels until copyTo maps it and writes them at their
 * place in the target. Waiting first is optional, since mapping blocks until the transfer is done.
 * The buffer pointer doubles as the mark of a live handle, and the destructor and move assignment
 * share one release path.
 */
#include "image_runtime/images/ReadBackHandle.h"

#include "core/Exceptions.h"
#include "image_runtime/images/TextureUpload.h"
#include "image_runtime/internal/readback/ReadBackQueue.h"
#include "image_runtime/internal/readback/ReadBackTransfer.h"
#include "ogl/Buffer.h"
#include "ogl/Context.h"
#include "ogl/ExtensionManager.h"

#include <cstdint>
#include <sstream>
#include <thread>
#include <utility>

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/images/ReadBackHandle";

// `timeout` after `now`, saturated: nanoseconds::max() waits without limit
// instead of overflowing into the past, and a negative timeout does not wait.
std::chrono::steady_clock::time_point deadlineAfter(
    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds timeout)
{
    // Settled first, so that only positive timeouts reach the saturation test and the addition
    // below.
    if (timeout <= std::chrono::nanoseconds::zero())
        return now;
    if (timeout >= std::chrono::steady_clock::time_point::max() - now)
        return std::chrono::steady_clock::time_point::max();
    // The cast brings the sum to the clock's own time_point type; on a clock coarser than
    // nanoseconds it drops the fraction of a tick.
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
}

} // namespace

ReadBackHandle::~ReadBackHandle()
{
    releaseResources();
}

// The query name is a plain integer, so it must be zeroed in the source; otherwise both
// destructors would delete the same query.
ReadBackHandle::ReadBackHandle(ReadBackHandle&& other) noexcept
    : spQueue_(std::move(other.spQueue_))
    , upBuffer_(std::move(other.upBuffer_))
    , nQuery_(std::exchange(other.nQuery_, 0))
    , pvContext_(std::exchange(other.pvContext_, nullptr))
    , nContextId_(std::exchange(other.nContextId_, 0))
    , ePixelFormat_(std::exchange(other.ePixelFormat_, ImageCPU::PIXEL_FORMAT_UNDEFINED))
    , oOffset_(std::exchange(other.oOffset_, int2()))
    , oSize_(std::exchange(other.oSize_, size2()))
    , nRowBytes_(std::exchange(other.nRowBytes_, 0))
{
}

ReadBackHandle& ReadBackHandle::operator=(ReadBackHandle&& other) noexcept
{
    if (this != &other) {
        // What this handle held goes first, while its own queue and context id are still in place
        // to release it with.
        releaseResources();
        spQueue_ = std::move(other.spQueue_);
        upBuffer_ = std::move(other.upBuffer_);
        nQuery_ = std::exchange(other.nQuery_, 0);
        pvContext_ = std::exchange(other.pvContext_, nullptr);
        nContextId_ = std::exchange(other.nContextId_, 0);
        ePixelFormat_ = std::exchange(other.ePixelFormat_, ImageCPU::PIXEL_FORMAT_UNDEFINED);
        oOffset_ = std::exchange(other.oOffset_, int2());
        oSize_ = std::exchange(other.oSize_, size2());
        nRowBytes_ = std::exchange(other.nRowBytes_, 0);
    }
    return *this;
}

void ReadBackHandle::releaseResources() noexcept
{
    // Runs before nContextId_ is cleared, as the name has to be deleted in the context that made
    // it. Zeroing the name afterwards makes a second release harmless.
    if (nQuery_ != 0)
        OGL::ShareGroupRegistry::deleteContextNames(OGL::ShareGroupRegistry::KIND_QUERY, nContextId_, 1, &nQuery_);
    nQuery_ = 0;
    if (upBuffer_ != nullptr && spQueue_) {
        // The queue takes the buffer back, or destroys it once it is closed.
        spQueue_->give(std::move(upBuffer_));
    } else {
        // Without a queue the buffer goes with the handle.
        upBuffer_.reset();
    }
    spQueue_.reset();
    pvContext_ = nullptr;
    nContextId_ = 0;
}

void ReadBackHandle::requireValid() const
{
    if (upBuffer_ == nullptr)
        raise<InternalException>(kUnit, __LINE__, "The read-back handle holds no transfer");
}

void ReadBackHandle::requireContext() const
{
    if (OGL::Context::currentContext() != pvContext_)
        raise<InternalException>(kUnit, __LINE__, "The context the read-back was started in is not current");
}

bool ReadBackHandle::ready() const
{
    requireValid();
    requireContext();
    GLuint available = 0;
    OGL::ExtensionManager::Instance()->table().glGetQueryObjectuiv(nQuery_, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}

bool ReadBackHandle::wait(std::chrono::nanoseconds timeout) const
{
    // A finished transfer returns here without a flush, and an empty handle or a wrong current
    // context throws here.
    if (ready())
        return true;
    // The transfer may still sit in the command queue; send it on its way.
    glFlush();
    // Taken after the flush, so the time spent flushing does not count against the timeout.
    const auto deadline = deadlineAfter(std::chrono::steady_clock::now(), timeout);
    for (;;) {
        // Polled before the deadline is looked at, so even a zero timeout gets one check after the
        // flush.
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

void ReadBackHandle::copyTo(ImageCPU& target) const
{
    requireValid();
    if (target.pixelFormat() != ePixelFormat_) {
        std::ostringstream message;
        message << "The read-back carries " << ePixelFormat_ << ", the target image is " << target.pixelFormat();
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    requireRegionInside(kUnit, "CPU image", target, oOffset_, oSize_);
    requireRegionInBuffer(kUnit, target, oOffset_, oSize_);
    if (oSize_.i == 0 || oSize_.j == 0)
        return;
    // Elsewhere the buffer's name maps another buffer, or none.
    upBuffer_->requireUsableInCurrentContext(kUnit, __LINE__, "ReadBackHandle::copyTo");
    const std::size_t pixelBytes = pixelSizeBytes(ePixelFormat_);
    // For a target 100 pixels wide at 4 bytes the pitch is 400; a region 2 rows down and 5 columns
    // in then starts at byte 2 * 400 + 5 * 4 = 820.
    const std::size_t targetPitch = target.physicalWidth() * pixelBytes;
    // Inside the target the region starts at a row and column of at least 0;
    // told apart in 64 bits, as the offsets may differ by more than an int holds.
    unsigned char* destination = target.pixels()
        + std::size_t(std::int64_t(oOffset_.j) - target.offsetY()) * targetPitch
        + std::size_t(std::int64_t(oOffset_.i) - target.offsetX()) * pixelBytes;
    const void* source = upBuffer_->map(GL_READ_ONLY);
    try {
        // Rows lie packed in the buffer, nRowBytes_ apart, because asyncReadBack asks for the
        // transfer with a row length of 0; in the target they are targetPitch apart.
        const ArrayMemCopy copy(source, destination, nRowBytes_, targetPitch, nRowBytes_, 0);
        // At 4 bytes a pixel, 1024 x 512 is exactly 0x200000 bytes and goes to run; one row fewer
        // stays on this thread.
        if (nRowBytes_ * oSize_.j >= kParallelCopyBytes)
            copy.run(oSize_.j);
        else
            copy.copyRows(0, oSize_.j);
    } catch (...) {
        // The buffer outlives a failed copy and may go back to the queue, so it must not stay
        // mapped.
        upBuffer_->unmap();
        throw;
    }
    upBuffer_->unmap();
}

} // namespace VLK
