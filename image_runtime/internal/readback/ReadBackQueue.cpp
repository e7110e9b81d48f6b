#include "image_runtime/internal/readback/ReadBackQueue.h"

namespace VLK {

ReadBackQueue::~ReadBackQueue()
{
    clear();
}

TaggedPtr<OGL::Buffer> ReadBackQueue::take(std::size_t bytes)
{
    const std::size_t wanted = bytes == 0 ? 1 : bytes;
    for (auto it = oFree_.begin(); it != oFree_.end(); ++it) {
        if ((*it)->size() >= wanted && (*it)->size() - wanted <= kSizeStep) {
            TaggedPtr<OGL::Buffer> buffer = std::move(*it);
            oFree_.erase(it);
            nFreeBytes_ -= buffer->size();
            ++nReused_;
            return buffer;
        }
    }
    const std::size_t size = (wanted + kSizeStep - 1) / kSizeStep * kSizeStep;
    TaggedPtr<OGL::Buffer> buffer(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
            OGL::Buffer(size, OGL::Buffer::TYPE_PIXEL_PACK, OGL::Buffer::USAGE_STREAM_READ, nullptr));
    ++nCreated_;
    return buffer;
}

void ReadBackQueue::give(TaggedPtr<OGL::Buffer> buffer) noexcept
{
    // A buffer not kept is destroyed with the argument.
    if (!buffer || bClosed_)
        return;
    const std::size_t size = buffer->size();
    try {
        oFree_.push_back(std::move(buffer));
    } catch (...) {
        return;
    }
    nFreeBytes_ += size;
    // The front holds the oldest returns. The buffer just given back stays even
    // when it alone passes the cap: a large image read back over and over
    // would otherwise make and fault in a new buffer every time.
    while (nFreeBytes_ > kMaximumFreeBytes && oFree_.size() > 1) {
        nFreeBytes_ -= oFree_.front()->size();
        oFree_.pop_front();
    }
}

void ReadBackQueue::clear() noexcept
{
    oFree_.clear();
    nFreeBytes_ = 0;
}

void ReadBackQueue::close() noexcept
{
    bClosed_ = true;
    clear();
}

} // namespace VLK
