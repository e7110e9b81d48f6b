#include "image_runtime/internal/pool/PixelBufferQueue.h"

#include <algorithm>

namespace VLK {

std::size_t PixelBufferQueue::newBufferBytes(std::uint32_t size)
{
    return static_cast<std::size_t>((std::uint64_t { size } + kSizeStep - 1) / kSizeStep * kSizeStep);
}

OGL::Buffer* PixelBufferQueue::lendFree(const OGL::FunctionTable& gl, std::uint32_t size, std::uint32_t query)
{
    // A buffer whose query has no result yet may still be read by GL; a name
    // that is no query (never begun, or of another context) fences nothing.
    auto isFree = [&gl](const Entry& entry) {
        if (!gl.glIsQuery(entry.nQuery_))
            return true;
        GLuint available = 0;
        gl.glGetQueryObjectuiv(entry.nQuery_, GL_QUERY_RESULT_AVAILABLE, &available);
        return available == 1;
    };
    auto match = std::find_if(oEntries_.begin(), oEntries_.end(), [&](const Entry& entry) {
        const std::uint64_t bytes = entry.upBuffer_->size();
        return bytes >= size && bytes <= size + kSizeStep && isFree(entry);
    });
    if (match == oEntries_.end())
        return nullptr;
    // The previous query name is the caller's and stays alive.
    oEntries_.splice(oEntries_.end(), oEntries_, match);
    oEntries_.back().nQuery_ = query;
    gl.glBeginQuery(GL_SAMPLES_PASSED, query);
    bLent_ = true;
    return oEntries_.back().upBuffer_.get();
}

OGL::Buffer* PixelBufferQueue::lendNew(const OGL::FunctionTable& gl, TaggedPtr<OGL::Buffer> buffer, std::uint32_t query)
{
    oEntries_.push_back(Entry { std::move(buffer), query });
    nBytes_ += oEntries_.back().upBuffer_->size();
    gl.glBeginQuery(GL_SAMPLES_PASSED, query);
    bLent_ = true;
    return oEntries_.back().upBuffer_.get();
}

void PixelBufferQueue::giveBack(const OGL::FunctionTable& gl)
{
    gl.glEndQuery(GL_SAMPLES_PASSED);
    bLent_ = false;
    while (nBytes_ > kMaximumBytes) {
        const Entry& oldest = oEntries_.front();
        // GL must be done with the buffer before it is destroyed with its entry.
        if (gl.glIsQuery(oldest.nQuery_)) {
            GLuint result = 0;
            gl.glGetQueryObjectuiv(oldest.nQuery_, GL_QUERY_RESULT, &result);
        }
        destroyFront();
    }
}

void PixelBufferQueue::clear()
{
    while (!oEntries_.empty())
        destroyFront();
    bLent_ = false;
}

void PixelBufferQueue::releaseFree()
{
    // The lent buffer stays: its caller is still filling it.
    while (oEntries_.size() > (bLent_ ? 1u : 0u))
        destroyFront();
}

std::uint64_t PixelBufferQueue::countBytes() const
{
    std::uint64_t bytes = 0;
    for (const Entry& entry : oEntries_)
        bytes += entry.upBuffer_->size();
    return bytes;
}

void PixelBufferQueue::destroyFront()
{
    nBytes_ -= oEntries_.front().upBuffer_->size();
    // Unlinking the entry destroys its buffer.
    oEntries_.pop_front();
}

} // namespace VLK
