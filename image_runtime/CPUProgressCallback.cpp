#include "image_runtime/CPUProgressCallback.h"

namespace VLK {

std::atomic<CPUProgressCallback*> CPUProgressCallback::pCallbackMechanism_{nullptr};
std::recursive_mutex CPUProgressCallback::callbackMutex_;

CPUProgressCallback::~CPUProgressCallback() = default;

void CPUProgressCallback::setCPUProgressCallback(CPUProgressCallback* p)
{
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    pCallbackMechanism_.store(p, std::memory_order_release);
}

CPUProgressCallback* CPUProgressCallback::getCPUProgressCallback()
{
    return pCallbackMechanism_.load(std::memory_order_acquire);
}

std::recursive_mutex& CPUProgressCallback::getCPUProgressCallbackMutex() { return callbackMutex_; }

void _VLK_initialNumberOfLines(float* pRegion, CPUProgressCallbackIntermediary* pStatus, int* /*pIgnored*/, int* pLines)
{
    const int lines = static_cast<int>(pRegion[3]) - static_cast<int>(pRegion[2]);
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
