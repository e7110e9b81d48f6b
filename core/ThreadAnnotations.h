#pragma once

// Happens-before annotations for ThreadSanitizer builds. Debian's oneTBB is not
// built with ThreadSanitizer, so the hand-off of a parallel loop's body and data
// to the worker threads (and of their results back to the caller) goes through
// synchronisation the sanitizer cannot see. AnnotatedBody tells it what oneTBB
// guarantees. In every other build all of this compiles to nothing.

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

// The one synchronisation address of every annotated loop. Sharing it can only
// hide a race between unrelated loops, never report a false one.
inline char gParallelHandOff = 0;

// A parallel_for body wrapped for ThreadSanitizer. oneTBB copies bodies when it
// splits a range, on whichever thread splits, and runs a copy on another; each
// copy acquires before it reads its source and releases once it is complete,
// each run acquires before it touches the body and releases when done. The
// caller acquires with joinParallelLoop() once parallel_for has returned.
template <class Body> class AnnotatedBody {
public:
    explicit AnnotatedBody(const Body& body)
        : oBody_(body)
    {
        annotateHappensBefore(&gParallelHandOff);
    }
    AnnotatedBody(const AnnotatedBody& other)
        : oBody_((annotateHappensAfter(&gParallelHandOff), other.oBody_))
    {
        annotateHappensBefore(&gParallelHandOff);
    }
    AnnotatedBody& operator=(const AnnotatedBody&) = delete;

    template <class Range> void operator()(const Range& range) const
    {
        annotateHappensAfter(&gParallelHandOff);
        oBody_(range);
        annotateHappensBefore(&gParallelHandOff);
    }

private:
    Body oBody_;
};

// The caller's side of the hand-off back: call after parallel_for returned.
inline void joinParallelLoop()
{
    annotateHappensAfter(&gParallelHandOff);
}

} // namespace VLK
