#pragma once

#include "image_runtime/ImageRuntimeCPUExport.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace VLK {

// Progress reporting and cancellation for image kernels running on the CPU.
// Client code subclasses it and installs one instance for the whole process;
// kernel code fetches the installed instance, reports progress between rows
// and polls whether it should stop. The runtime itself never calls it and
// never deletes it: the caller keeps an installed callback alive until it is
// replaced or uninstalled with null.
class VLK_IMAGE_RUNTIME_CPU_API CPUProgressCallback {
public:
    CPUProgressCallback() = default;
    CPUProgressCallback(const CPUProgressCallback&) = default;
    CPUProgressCallback& operator=(const CPUProgressCallback&) = default;
    virtual ~CPUProgressCallback();

    // Progress of the running kernel in percent, 0 to 100.
    virtual void setProgress(float fPercent) = 0;
    // Polled between rows; true asks the kernel to stop.
    virtual bool isCancelled() = 0;

    // Installs `p` (null uninstalls) while holding the callback mutex.
    static void setCPUProgressCallback(CPUProgressCallback* p);
    // The installed callback, read without locking. Code that calls it while
    // another thread may replace it holds getCPUProgressCallbackMutex() across
    // the fetch and the call; the mutex is recursive, so that thread may still
    // call setCPUProgressCallback.
    static CPUProgressCallback* getCPUProgressCallback();
    static std::recursive_mutex& getCPUProgressCallbackMutex();

private:
    static std::atomic<CPUProgressCallback*> pCallbackMechanism_;
    static std::recursive_mutex callbackMutex_;
};

// Status record owned by CPU kernel code.
struct VLK_IMAGE_RUNTIME_CPU_API CPUProgressCallbackIntermediary {
    unsigned char aKernelData[8]; // the kernel code's; untouched here
    float fPercent;
    std::int32_t nLines; // lines (rows) of the work
};

// Sets up the status for the rows pRegion[2] to pRegion[3]: lines =
// (int) pRegion[3] - (int) pRegion[2], each truncated toward zero first; stores
// lines in pStatus->nLines and *pLines and 100 in pStatus->fPercent. A bound
// that is not an int (NaN, or outside the int range once truncated) or a line
// count outside the int range throws ParameterException before anything is
// stored. The first two floats of pRegion and the third argument are not used.
// No pointer is checked.
VLK_IMAGE_RUNTIME_CPU_API void _VLK_initialNumberOfLines(
    float* pRegion, CPUProgressCallbackIntermediary* pStatus, int* pIgnored, int* pLines);

// Copies pStatus->nLines to *pLines and sets pStatus->fPercent to 100. The
// third argument is not used. No pointer is checked.
VLK_IMAGE_RUNTIME_CPU_API void _VLK_checkStatus(CPUProgressCallbackIntermediary* pStatus, int* pLines, int* pIgnored);

} // namespace VLK
