#pragma once

#include "platform/Platform.h"

#include <string>

namespace VLK::Pipeline {

// An advisory lock on a directory (Platform::tryLockDirectory: flock on
// Linux), held while this object lives or until release().
// Runs of the pipeline take it on the output directory while they change what
// is in it (clearing what ended runs left, making their own folder, switching
// their pictures), so that no two runs switch pictures at once; and each run
// holds it on its own run folder (RunFolder) until it removes the folder,
// which is how a later run tells a live run's folder from an abandoned one:
// the system drops the lock when its process ends, SIGKILL included. Programs
// that take no lock are not held back. Where no lock can be had (a directory
// that cannot be opened, a file system without flock) none is held and
// isHeld() says so.
class DirectoryLock {
public:
    enum teWait {
        WAIT_NO, // one try: a lock that another process holds is not held
        WAIT_UNTIL_FREE, // wait for the holder to let go; an interrupt ends the wait (Cancelled)
    };
    enum teLinks {
        LINKS_FOLLOWED, // a symbolic link at `directory` locks the directory it names
        LINKS_REFUSED, // a symbolic link at `directory` is not locked
    };

    // Throws Cancelled when an interrupt ends a wait.
    DirectoryLock(const std::string& directory, teWait wait, teLinks links = LINKS_FOLLOWED);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool isHeld() const { return bHeld_; }
    // Lets go of the lock before the object's end.
    void release();

private:
    Platform::Handle nHandle_ = Platform::kNoHandle;
    bool bHeld_ = false;
};

} // namespace VLK::Pipeline
