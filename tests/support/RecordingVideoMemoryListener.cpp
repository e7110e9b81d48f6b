/*
 * Prints an event as the listener call it records, for example memoryFreed(64).
 */
#include "tests/support/RecordingVideoMemoryListener.h"

namespace VLKTest::VideoMemoryEvents {

std::ostream& operator<<(std::ostream& out, const Event& event)
{
    // Indexed by Event::Kind, so the order must follow the enumerators.
    static const char* const kNames[] = { "impendingMemoryAllcation", "memoryAllocated", "memoryFreed" };
    return out << kNames[event.kind] << "(" << event.bytes << ")";
}

} // namespace VLKTest::VideoMemoryEvents
