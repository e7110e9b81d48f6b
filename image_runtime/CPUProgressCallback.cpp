/*
 * Keeps one process-wide callback pointer and fills in the line counts of status records.
 * Installing stores the pointer under a recursive mutex, while fetching is a lone atomic load. The
 * two `_VLK_` functions use neither; _VLK_checkStatus only hands back the record's stored count,
 * so the record must be set up first.
 */
#include "image_runtime/CPUProgressCallback.h"

#include "core/Exceptions.h"

#include <cstdint>
#include <limits>
#include <sstream>

namespace VLK {

std::atomic<CPUProgressCallback*> CPUProgressCallback::pCallbackMechanism_ { nullptr };
std::recursive_mutex CPUProgressCallback::callbackMutex_;

CPUProgressCallback::~CPUProgressCallback() = default;

void CPUProgressCallback::setCPUProgressCallback(CPUProgressCallback* p)
{
    // The lock makes a replacement wait for another thread that holds the mutex while it uses the
    // old callback.
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    pCallbackMechanism_.store(p, std::memory_order_release);
}

CPUProgressCallback* CPUProgressCallback::getCPUProgressCallback()
{
    return pCallbackMechanism_.load(std::memory_order_acquire);
}

std::recursive_mutex& CPUProgressCallback::getCPUProgressCallbackMutex()
{
    return callbackMutex_;
}

namespace {

constexpr const char* kUnit = "image_runtime/CPUProgressCallback";

// Converting a float outside the int range (or NaN) to int is undefined, so
// the bound is tested as a float first: every float in [-2^31, 2^31) truncates
// to an int.
bool truncatesToInt(float value)
{
    // Both bounds are exact as floats, whereas 2147483647 would round up to 2^31, hence the strict
    // upper test. NaN fails the comparisons.
    return value >= -2147483648.0f && value < 2147483648.0f;
}

} // namespace

void _VLK_initialNumberOfLines(float* pRegion, CPUProgressCallbackIntermediary* pStatus, int* /*pIgnored*/, int* pLines)
{
    const float first = pRegion[2];
    const float last = pRegion[3];
    if (!truncatesToInt(first) || !truncatesToInt(last)) {
        std::ostringstream message;
        message << "_VLK_initialNumberOfLines: the rows " << first << " to " << last << " are not both ints";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    // Subtracts in 64 bits, since rows -2000000000 to 2000000000 give 4000000000, which overflows
    // an int. Rows 2.7 to 10.9 give 10 - 2 = 8; reversed rows give a negative count, which is
    // accepted.
    const std::int64_t count = std::int64_t(static_cast<int>(last)) - std::int64_t(static_cast<int>(first));
    if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max()) {
        std::ostringstream message;
        message << "_VLK_initialNumberOfLines: the rows " << static_cast<int>(first) << " to " << static_cast<int>(last)
                << " give " << count << " lines, outside the int range";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const int lines = static_cast<int>(count);
    pStatus->fPercent = 100.0f;
    pStatus->nLines = lines;
    *pLines = lines;
}

void _VLK_checkStatus(CPUProgressCallbackIntermediary* pStatus, int* pLines, int* /*pIgnored*/)
{
    *pLines = pStatus->nLines;
    pStatus->fPercent = 100.0f;
}

} // namespace VLK
