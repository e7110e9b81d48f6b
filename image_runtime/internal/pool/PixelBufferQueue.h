#pragma once

#include "core/Memory.h"
#include "ogl/Buffer.h"
#include "ogl/FunctionTable.h"

#include <cstddef>
#include <cstdint>
#include <list>

namespace VLK {

// The pixel buffers a texture pool lends to uploads (TexturePool::
// getPBOFromQueue), each hand-out fenced by an occlusion query of the caller.
//
// Words used below:
// - Size class: new buffers are a multiple of 256 KiB, and a free buffer serves
//   a request it exceeds by at most 256 KiB.
// - Free: the query of its last hand-out has a result (GL is done with it), or
//   its name is no query of the current context and fences nothing.
// - Lent: the back buffer, between a lend and its giveBack. At most one is.
// The queue holds every buffer it has made, lent or not, in the order of their
// last hand-out, and owns them all. Query names stay the caller's: the queue
// begins, ends and waits on them but never deletes them. Buffers and queries
// live in the caller's current context. No lock; the pool serialises access.
class PixelBufferQueue {
public:
    static constexpr std::uint64_t kSizeStep = 0x40000;
    // Bytes the queue may hold after a giveBack, whatever the pool's cap.
    static constexpr std::uint64_t kMaximumBytes = 0x8000000;

    struct Entry {
        TaggedPtr<OGL::Buffer> upBuffer_;
        std::uint32_t nQuery_;
    };
    using Entries = std::list<Entry, VLKAllocator<Entry>>;

    PixelBufferQueue() = default;
    PixelBufferQueue(const PixelBufferQueue&) = delete;
    PixelBufferQueue& operator=(const PixelBufferQueue&) = delete;

    // The bytes of a new buffer for a request of `size`.
    static std::size_t newBufferBytes(std::uint32_t size);

    // Lends the oldest free buffer of the request's size class under `query`
    // (moving it to the back and beginning the query), or returns null.
    OGL::Buffer* lendFree(const OGL::FunctionTable& gl, std::uint32_t size, std::uint32_t query);
    // Takes a new buffer in at the back and lends it under `query`.
    OGL::Buffer* lendNew(const OGL::FunctionTable& gl, TaggedPtr<OGL::Buffer> buffer, std::uint32_t query);
    // Ends the lent buffer's query, then destroys the oldest buffers while the
    // queue holds more than kMaximumBytes, each once its query has a result.
    void giveBack(const OGL::FunctionTable& gl);
    // Destroys every buffer without waiting for GL, the lent one too.
    void clear();
    // Destroys every buffer but the lent one, without waiting for GL.
    void releaseFree();

    bool empty() const { return oEntries_.empty(); }
    const Entry& back() const { return oEntries_.back(); }
    typename Entries::const_iterator begin() const { return oEntries_.begin(); }
    typename Entries::const_iterator end() const { return oEntries_.end(); }
    // Bytes of every buffer of the queue, lent or not.
    std::uint64_t bytes() const { return nBytes_; }
    // The same, counted one by one.
    std::uint64_t countBytes() const;

private:
    void destroyFront();

    Entries oEntries_;
    std::uint64_t nBytes_ = 0;
    bool bLent_ = false;
};

} // namespace VLK
