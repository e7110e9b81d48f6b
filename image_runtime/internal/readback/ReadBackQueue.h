#pragma once

#include "core/Memory.h"
#include "ogl/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <list>

namespace VLK {

// The pixel-pack buffers of one device that fenced read-backs
// (ImageGPU::asyncReadBack) transfer into. Each texture pool keeps one, shared
// with the read-back handles it lent buffers to, so a handle that outlives the
// pool can still give its buffer back.
//
// Words used below:
// - Size class: requests are rounded up to a multiple of 256 KiB, and a free
//   buffer serves a request it exceeds by at most 256 KiB, as the upload queue
//   does.
// - Free: given back and waiting in the queue, which owns it. A buffer taken
//   belongs to the caller (the handle) until given back.
// Reuse needs no fence: GL runs the commands of a context in order, so a new
// transfer into a buffer starts only after the one before it, and mapping a
// buffer waits for the transfers into it. The handles fence their own transfer.
//
// Buffers are made in the caller's current context and deleted in a context of
// their share group. At most 128 MiB are kept free, beyond that the oldest free
// buffers are destroyed, but the buffer given back last is always kept. Not copyable; no lock (callers serialise
// access).
class ReadBackQueue {
public:
    static constexpr std::uint64_t kMaximumFreeBytes = 0x8000000;
    static constexpr std::size_t kSizeStep = 0x40000;

    ReadBackQueue() = default;
    // Destroys the free buffers.
    ~ReadBackQueue();
    ReadBackQueue(const ReadBackQueue&) = delete;
    ReadBackQueue& operator=(const ReadBackQueue&) = delete;

    // A pack buffer of at least `bytes` bytes (0 is served by the smallest
    // class), the caller's until given back.
    TaggedPtr<OGL::Buffer> take(std::size_t bytes);
    // Takes a buffer back, or destroys it once the queue is closed. Never throws:
    // when the free list cannot grow the buffer is destroyed.
    void give(TaggedPtr<OGL::Buffer> buffer) noexcept;
    // Destroys every free buffer.
    void clear() noexcept;
    // The owning pool is going away: free buffers are destroyed now, buffers
    // given back later at once.
    void close() noexcept;

    std::size_t freeBuffers() const { return oFree_.size(); }
    std::uint64_t freeBytes() const { return nFreeBytes_; }
    // Buffers made so far, and requests served by a free one.
    std::uint64_t created() const { return nCreated_; }
    std::uint64_t reused() const { return nReused_; }

private:
    // The free buffers, oldest first.
    std::list<TaggedPtr<OGL::Buffer>, VLKAllocator<TaggedPtr<OGL::Buffer>>> oFree_;
    std::uint64_t nFreeBytes_ = 0;
    std::uint64_t nCreated_ = 0;
    std::uint64_t nReused_ = 0;
    bool bClosed_ = false;
};

} // namespace VLK
