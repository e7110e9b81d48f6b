#pragma once

#include "core/Memory.h"
#include "core/VectorTypes.h"
#include "image_runtime/ImageRuntimeExport.h"
#include "image_runtime/images/ImageCPU.h"
#include "ogl/GL.h"
#include "ogl/ShareGroup.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace VLK {

class ImageGPU;
class ReadBackQueue;
namespace OGL {
class Buffer;
}

// A fenced read-back under way, started by ImageGPU::asyncReadBack: the pixels
// of a region of a GPU image are on their way into a pixel-pack buffer lent by
// the device's ReadBackQueue, behind a GL_SAMPLES_PASSED query whose result
// comes in once GL has passed the transfer. ready() asks without waiting,
// wait() waits at most a given time, copyTo() maps the buffer (waiting for the
// transfer if it is still running) and copies the rows into a CPU image.
//
// Owns its buffer and its query: destruction gives the buffer back to the
// queue and deletes the query in the context that made it, also when nothing
// was ever waited for or copied. Not copyable (a copy would give the buffer
// back twice); movable, and a moved-from or default-constructed handle holds
// nothing.
//
// ready() and wait() need the context asyncReadBack ran in to be current (a
// query belongs to one context); copyTo() needs a context sharing with it.
class VLK_IMAGE_RUNTIME_API ReadBackHandle {
public:
    // From this many bytes on copyTo spreads the rows over the oneTBB workers;
    // below it one thread is faster than waking them (see bench/README.md).
    static constexpr std::size_t kParallelCopyBytes = 0x200000;

    ReadBackHandle() = default;
    ~ReadBackHandle();
    ReadBackHandle(const ReadBackHandle&) = delete;
    ReadBackHandle& operator=(const ReadBackHandle&) = delete;
    ReadBackHandle(ReadBackHandle&& other) noexcept;
    ReadBackHandle& operator=(ReadBackHandle&& other) noexcept;

    // True while the handle holds a transfer.
    bool valid() const { return upBuffer_ != nullptr; }
    // The CPU format the pixels arrive in, and the pixel-space region they cover.
    ImageCPU::tePixelFormat pixelFormat() const { return ePixelFormat_; }
    int2 offset() const { return oOffset_; }
    size2 size() const { return oSize_; }

    // Whether the transfer has finished, without waiting. InternalException on
    // an empty handle or when another context is current.
    bool ready() const;
    // Waits until the transfer has finished or `timeout` has passed; returns
    // ready(). nanoseconds::max() waits without limit.
    bool wait(std::chrono::nanoseconds timeout) const;
    // Copies the region into `target` at the same pixel-space position,
    // honouring its row stride. The target must have the handle's format,
    // contain the region and have a buffer that holds it (ParameterException
    // otherwise, nothing copied). With no context current it throws
    // InternalException "No GL context is current". May be called more than once.
    void copyTo(ImageCPU& target) const;

private:
    friend class ImageGPU;

    void requireValid() const;
    void requireContext() const;
    void releaseResources() noexcept;

    std::shared_ptr<ReadBackQueue> spQueue_;
    TaggedPtr<OGL::Buffer> upBuffer_;
    GLuint nQuery_ = 0;
    void* pvContext_ = nullptr;
    OGL::ShareGroupRegistry::ContextId nContextId_ = 0;
    ImageCPU::tePixelFormat ePixelFormat_ = ImageCPU::PIXEL_FORMAT_UNDEFINED;
    int2 oOffset_;
    size2 oSize_;
    std::size_t nRowBytes_ = 0;
};

} // namespace VLK
