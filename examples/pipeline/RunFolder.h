#pragma once

#include "DirectoryLock.h"

#include <string>

namespace VLK::Pipeline {

// One run's private folder in the output directory, a fresh hidden name
// ".image_runtime_pipeline.XXXXXX" (Platform::makeUniqueFolder; mode 0700
// where the system has modes) on the file system of
// the outputs, so that every rename between them stays within it. It holds
//   incoming/  the pictures while they are written;
//   ready/     the complete set: incoming/ renamed in one step just before the
//              switch, from which each picture then moves to its final name;
//   previous/  what the final names held, kept until the switch is complete
//              or undone.
// The run holds a DirectoryLock on the folder for as long as the object
// lives, and the destructor removes the folder (its contents under the lock,
// and on Windows, where a locked folder cannot go, the empty folder itself
// just after).
//
// A run that ends without removing its folder (SIGKILL, a crash, a power cut)
// leaves it behind; removeAbandoned(), called by every later run, clears the
// folders whose lock nobody holds any more. One with a ready/ belongs to a run
// that died during its switch: its remaining pictures are moved to their final
// names first, so that the set there is whole again (that run's). Folders of
// live runs are never touched. Removal goes at most one level into the
// folder's parts and never removes a directory that is not empty, so nothing
// but this program's own files is ever removed.
class RunFolder {
public:
    // Makes the folder in `outputDirectory`; call with that directory locked,
    // so that a concurrent removeAbandoned() cannot take the new folder for
    // an abandoned one before its lock is held. Throws UsageError "output
    // directory 'DIR' is not writable: REASON" when it cannot be made.
    explicit RunFolder(const std::string& outputDirectory);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    std::string incoming(const std::string& name) const { return sPath_ + "/incoming/" + name; }
    std::string ready(const std::string& name) const { return sPath_ + "/ready/" + name; }
    std::string previous(const std::string& name) const { return sPath_ + "/previous/" + name; }

    // incoming/ becomes ready/: from here on a run that dies has its switch
    // completed by the next. Throws UsageError "output directory 'DIR' is
    // not writable: REASON" when that fails.
    void markReady();
    // ready/ becomes incoming/ again, before a failed switch is undone: a run
    // that dies while undoing it is then not completed by the next.
    void markUndone();

    // Clears the folders that ended runs left in `outputDirectory`, as said
    // above. Call with that directory locked. Never throws: what cannot be
    // cleared stays for a later run.
    static void removeAbandoned(const std::string& outputDirectory);

private:
    std::string sOutputDirectory_;
    std::string sPath_; // made before the lock below, which is taken on it
    DirectoryLock oLock_;
};

} // namespace VLK::Pipeline
