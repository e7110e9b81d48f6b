#pragma once

#include "core/Memory.h"
#include "image_runtime/VideoMemory.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace VLKTest::VideoMemoryEvents {

// One notification of a video-memory listener, as the pool suites expect them.
// A suite takes the whole set with `using namespace VLKTest::VideoMemoryEvents`.
struct Event {
    enum Kind { IMPENDING, ALLOCATED, FREED } kind;
    std::uint64_t bytes;
    bool operator==(const Event& other) const { return kind == other.kind && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Event& event);

using Events = std::vector<Event, VLK::VLKAllocator<Event>>;

inline Event impending(std::uint64_t bytes)
{
    return { Event::IMPENDING, bytes };
}
inline Event allocated(std::uint64_t bytes)
{
    return { Event::ALLOCATED, bytes };
}
inline Event freed(std::uint64_t bytes)
{
    return { Event::FREED, bytes };
}
inline Events events(std::initializer_list<Event> list)
{
    return Events(list);
}

// Records every notification in order.
class RecordingListener : public VLK::VideoMemory::VideoMemoryListener {
public:
    void impendingMemoryAllcation(std::uint64_t bytes) override { oEvents_.push_back(impending(bytes)); }
    void memoryAllocated(std::uint64_t bytes) override { oEvents_.push_back(allocated(bytes)); }
    void memoryFreed(std::uint64_t bytes) override { oEvents_.push_back(freed(bytes)); }

    // The notifications since the last call.
    Events take()
    {
        Events taken;
        taken.swap(oEvents_);
        return taken;
    }

private:
    Events oEvents_;
};

} // namespace VLKTest::VideoMemoryEvents
