#pragma once

#include "core/CoreExport.h"

// Internal invariant checks of the framework.
//
// VLK_ASSERT(condition) stops the process with the condition, the source file,
// the line and the function when the condition is false, in builds with debug
// checks (VLK_DEBUG_CHECKS, which the build sets for debug, sanitizer and
// fuzzing builds). Elsewhere the condition is not evaluated. A failed assertion
// is a bug of the framework that left its own state inconsistent, so nothing
// after it could be trusted; caller errors are not asserted but throw the core
// layer's exceptions in every build.

namespace VLK {

#ifdef VLK_DEBUG_CHECKS
constexpr bool kDebugChecks = true;
#else
constexpr bool kDebugChecks = false;
#endif

namespace VLK_private {

// Writes "<file>:<line>: <function>: assertion failed: <condition>" to the
// standard error stream and aborts.
[[noreturn]] VLK_CORE_API void assertionFailed(
    const char* condition, const char* file, int line, const char* function) noexcept;

} // namespace VLK_private

} // namespace VLK

#ifdef VLK_DEBUG_CHECKS
#define VLK_ASSERT(condition)                                                                                          \
    ((condition) ? static_cast<void>(0) : ::VLK::VLK_private::assertionFailed(#condition, __FILE__, __LINE__, __func__))
#else
// Unevaluated, but the names in it still count as used.
#define VLK_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
