#pragma once

// Happens-before annotations for ThreadSanitizer builds. Debian's oneTBB is not
// built with ThreadSanitizer, so the hand-off of a parallel loop's data to the
// worker threads (and of their results back to the caller) goes through
// synchronisation the sanitizer cannot see. A release before the loop and an
// acquire at the start of each body (and the reverse at the end) on the same
// address tell it what oneTBB guarantees. In every other build these are empty.

#if defined(__SANITIZE_THREAD__)
#define VLK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VLK_THREAD_SANITIZER 1
#endif
#endif

#if defined(VLK_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace VLK {

inline void annotateHappensBefore([[maybe_unused]] const void* sync)
{
#if defined(VLK_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(sync));
#endif
}

inline void annotateHappensAfter([[maybe_unused]] const void* sync)
{
#if defined(VLK_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(sync));
#endif
}

} // namespace VLK
