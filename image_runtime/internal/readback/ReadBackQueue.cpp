#include "image_runtime/internal/readback/ReadBackQueue.h"

namespace VLK {

ReadBackQueue::~ReadBackQueue()
{
    clear();
}

OGL::Buffer* ReadBackQueue::take(std::size_t bytes)
{
    const std::size_t wanted = bytes == 0 ? 1 : bytes;
    for (auto it = oFree_.begin(); it != oFree_.end(); ++it) {
        OGL::Buffer* buffer = *it;
        if (buffer->size() >= wanted && buffer->size() - wanted <= kSizeStep) {
            oFree_.erase(it);
            nFreeBytes_ -= buffer->size();
            ++nReused_;
            return buffer;
        }
    }
    const std::size_t size = (wanted + kSizeStep - 1) / kSizeStep * kSizeStep;
    OGL::Buffer* buffer = new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
        OGL::Buffer(size, OGL::Buffer::TYPE_PIXEL_PACK, OGL::Buffer::USAGE_STREAM_READ, nullptr);
    ++nCreated_;
    return buffer;
}

void ReadBackQueue::give(OGL::Buffer* buffer) noexcept
{
    if (buffer == nullptr)
        return;
    if (bClosed_) {
        deleteTagged(buffer);
        return;
    }
    try {
        oFree_.push_back(buffer);
    } catch (...) {
        deleteTagged(buffer);
        return;
    }
    nFreeBytes_ += buffer->size();
    // The front holds the oldest returns. The buffer just given back stays even
    // when it alone passes the cap: a large image read back over and over
    // would otherwise make and fault in a new buffer every time.
    while (nFreeBytes_ > kMaximumFreeBytes && oFree_.size() > 1) {
        OGL::Buffer* oldest = oFree_.front();
        oFree_.pop_front();
        nFreeBytes_ -= oldest->size();
        deleteTagged(oldest);
    }
}

void ReadBackQueue::clear() noexcept
{
    for (OGL::Buffer* buffer : oFree_)
        deleteTagged(buffer);
    oFree_.clear();
    nFreeBytes_ = 0;
}

void ReadBackQueue::close() noexcept
{
    bClosed_ = true;
    clear();
}

} // namespace VLK
