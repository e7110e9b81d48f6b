/*
 * Ends the process through abort, so neither destructors nor atexit handlers run.
 */
#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace VLK {
namespace VLK_private {

void assertionFailed(const char* condition, const char* file, int line, const char* function) noexcept
{
    std::fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, function, condition);
    // abort need not flush streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace VLK_private
} // namespace VLK
