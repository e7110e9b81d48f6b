#pragma once

#include "image_runtime/ImageRuntimeExport.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/ReadBackHandle.h"
#include "image_runtime/images/TextureUpload.h"

#include <array>
#include <cstddef>
#include <functional>
#include <utility>

namespace VLK {

// Runs one GPU kernel over a sequence of frames with up to `depth` frames in
// flight, so that the upload of one frame, the rendering of another and the
// read-back of a third can overlap. The stream has `depth` slots, each a
// source ImageGPU and a target ImageGPU drawn from the pool of the stream's
// context, and a read-back handle while its frame is in flight.
//
// push(frame) uploads the frame into its slot's source image through the
// chunked route of TextureUpload, calls the kernel with the source and the
// target (the kernel renders, for example with renderTo), and sends the draw
// on its way. The fenced read-back of a frame starts when the next frame has
// been uploaded, just before that frame's kernel: a read-back started right
// after its own draw would wait for it, while one started a frame later finds
// the draw done and leaves the rasteriser the next frame to work on meanwhile.
// pop(image) returns the oldest frame in flight: it copies the frame's
// read-back into `image`, waiting only as long as the transfer is still
// running, or, when the frame's read-back has not started (the newest frame),
// reads the target back directly, which costs no more than starting the
// transfer and waiting for it. Frames come out in the order they went in, each
// at the pixel-space position (offset) of its input; the pack buffer goes back
// to the read-back queue.
//
// A slot keeps its images for its next frame while frames keep their offset
// and size (other frames draw new ones and give the old ones back), so a push
// never uploads into a texture that a draw still in flight samples, as a
// texture just returned to the pool may be; the images go back to the pool
// when the stream is destroyed.
//
// A push on a full ring and a pop of an empty one throw InternalException.
// A push that fails (a refused frame, a failing upload, a kernel that throws)
// leaves the frames in flight as they were: the frames pushed before stay in
// flight and come out as usual. A pop that throws keeps its frame in flight.
//
// Destroying a stream with frames in flight drops them without waiting: their
// images go back to the pool and their pack buffers to the queue, where GL
// runs any later use of them after the transfers already under way. Destroy
// the stream with its context (or one sharing with it) current; when that
// context has gone first, the images and handles let go of their GL names
// without touching it, as they do on their own.
//
// push and pop need the context the stream was made in to be current
// (InternalException otherwise): the upload's fence queries and the
// read-backs' queries belong to that context. Not copyable or movable: the
// ring holds the GL objects of its frames.
class VLK_IMAGE_RUNTIME_API FrameStream {
public:
    static constexpr std::size_t kMinimumDepth = 1;
    static constexpr std::size_t kMaximumDepth = 4;

    // The caller's kernel: renders `source` into `target`. The source comes
    // with nearest filtering and clamp-to-edge wrapping; both images have the
    // frame's offset and size (their textures may be larger).
    using Kernel = std::function<void(const ImageGPU& source, ImageGPU& target)>;

    // Frames of `frameFormat` go up into source images of `gpuFormat`, which
    // is also the targets' format, and come back in `frameFormat`. Throws
    // ParameterException for a depth outside 1 to 4, a format pair without a
    // transfer (see ImageGPU::canReadBack) and an empty kernel; InternalException
    // when no context with a texture pool is current.
    FrameStream(
        std::size_t depth, ImageCPU::tePixelFormat frameFormat, ImageGPU::tePixelFormat gpuFormat, Kernel kernel);
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    std::size_t depth() const { return nDepth_; }
    // Frames pushed and not yet popped.
    std::size_t inFlight() const { return nInFlight_; }
    bool full() const { return nInFlight_ == nDepth_; }

    // Sends one frame of the stream's format (ParameterException otherwise)
    // through upload and kernel; the frame's pixels are copied before push
    // returns, so the caller may reuse the image at once.
    void push(const ImageCPU& frame);
    // Copies the oldest frame into `image`, which must have the stream's
    // format and contain the frame's region (ParameterException otherwise,
    // the frame stays in flight).
    void pop(ImageCPU& image);

private:
    struct Frame {
        ImageGPU oSource;
        ImageGPU oTarget;
        ReadBackHandle oReadBack;
    };

    void requireContext(const char* function) const;
    void fitImages(Frame& slot, const ImageCPU& frame) const;
    Frame& frameAt(std::size_t age) { return aFrames_[(nOldest_ + age) % nDepth_]; }

    std::size_t nDepth_;
    ImageCPU::tePixelFormat eFrameFormat_;
    ImageGPU::tePixelFormat eGPUFormat_;
    // The GL format and type frames go up in.
    std::pair<unsigned, unsigned> oTransfer_;
    Kernel fnKernel_;
    void* pvContext_;
    TextureUpload oUpload_;
    std::array<Frame, kMaximumDepth> aFrames_;
    std::size_t nOldest_ = 0;
    std::size_t nInFlight_ = 0;
};

} // namespace VLK
