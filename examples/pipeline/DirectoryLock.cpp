#include "DirectoryLock.h"

#include "InterruptFlag.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace VLK::Pipeline {

DirectoryLock::DirectoryLock(const std::string& directory, teWait wait, teLinks links)
{
    nFd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == LINKS_REFUSED ? O_NOFOLLOW : 0));
    if (nFd_ < 0)
        return;
    // The holder of a busy lock is another run making its folder or switching
    // its pictures, which takes milliseconds. Polling instead of a blocking flock keeps the
    // wait open to interrupts, whichever thread the kernel gives the signal.
    bool announced = false;
    for (;;) {
        if (flock(nFd_, LOCK_EX | LOCK_NB) == 0) {
            bHeld_ = true;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || wait == WAIT_NO)
            return;
        if (!announced) {
            InterruptFlag::reachedForTest("lock");
            announced = true;
        }
        if (InterruptFlag::isSet()) {
            close(nFd_);
            nFd_ = -1;
            InterruptFlag::throwIfSet();
        }
        const timespec tick { 0, 10 * 1000 * 1000 };
        nanosleep(&tick, nullptr);
    }
}

DirectoryLock::~DirectoryLock()
{
    // Closing the descriptor lets go of the lock.
    if (nFd_ >= 0)
        close(nFd_);
}

} // namespace VLK::Pipeline
