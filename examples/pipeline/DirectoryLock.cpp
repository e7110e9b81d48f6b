#include "DirectoryLock.h"

#include "InterruptFlag.h"

#include <chrono>
#include <thread>

namespace VLK::Pipeline {

DirectoryLock::DirectoryLock(const std::string& directory, teWait wait, teLinks links)
{
    // The holder of a busy lock is another run making its folder or switching
    // its pictures, which takes milliseconds. Polling instead of a blocking lock keeps the
    // wait open to interrupts, whichever thread the system gives them.
    bool announced = false;
    for (;;) {
        const Platform::teLock result = Platform::tryLockDirectory(directory, links == LINKS_REFUSED, nHandle_);
        if (result == Platform::LOCK_TAKEN) {
            bHeld_ = true;
            return;
        }
        if (result == Platform::LOCK_UNAVAILABLE || wait == WAIT_NO)
            return;
        if (!announced) {
            InterruptFlag::reachedForTest("lock");
            announced = true;
        }
        if (InterruptFlag::isSet()) {
            release();
            InterruptFlag::throwIfSet();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DirectoryLock::~DirectoryLock()
{
    release();
}

void DirectoryLock::release()
{
    Platform::closeLock(nHandle_);
    nHandle_ = Platform::kNoHandle;
    bHeld_ = false;
}

} // namespace VLK::Pipeline
