#pragma once

#include "RunFolder.h"
#include "core/Memory.h"
#include "image_runtime/images/ImageCPU.h"
#include "platform/Platform.h"

#include <memory>
#include <string>
#include <vector>

namespace VLK::Pipeline {

// The pictures of one run, written into an output directory all or none.
//
// Each picture is written completely into this run's folder (RunFolder);
// a failure (a full disk, the file size limit) or an interrupt before the
// switch removes the folder and leaves whatever the final names held before,
// a previous run's pictures, as it was. The switch then runs under the
// output directory's lock (DirectoryLock), so that the sets of two runs are
// never switched at once: every final name is checked first (a directory, an
// immutable or append-only file, on Windows a read-only one, cannot be
// replaced), then each picture moves
// to its final name in one rename, after a hard link (or, where the file
// system has none, a rename) has kept what was there in the run folder.
// Should a rename fail all the same, the pictures already moved are put back
// from what was kept and the run fails. A signal that lands during the switch
// does not stop it: once the switch has begun the run completes.
//
// What no program can undo is its own sudden end: a run killed (SIGKILL, a
// crash, a power cut) between two renames of its switch leaves a mixed set,
// which the next run into the directory makes whole by completing the switch
// (RunFolder::removeAbandoned). The images given to add() are borrowed and
// must outlive writeAll().
class OutputSet {
public:
    // Clears what ended runs left in `directory` and makes this run's folder
    // there, holding the directory's lock meanwhile. Throws UsageError when
    // the folder cannot be made and Cancelled when an interrupt ends a wait
    // for the lock.
    explicit OutputSet(std::string directory);

    // `name` is the picture's file name within the directory.
    void add(std::string name, const ImageCPU& image);
    // Writes a picture into this run's folder now, so that the image need
    // not outlive the call (a sequence's frames, one after the other); it is
    // switched with the others by writeAll(). Throws as writeAll() does
    // before its switch.
    void writeNow(std::string name, const ImageCPU& image);

    // Throws UsageError when a picture cannot be written or a final name
    // cannot be replaced, and Cancelled when the interrupt flag is set
    // before the switch.
    void writeAll();

private:
    struct File {
        std::string sName;
        const ImageCPU* pImage; // null once written into the folder
        // The written file, told apart from whatever else may be at the
        // final name when a switch is undone.
        Platform::FileIdentity oIdentity;
    };

    std::string finalPath(const File& file) const { return sDirectory_ + "/" + file.sName; }
    void writeChecked(File& file, const ImageCPU& image);
    void writeIntoFolder(File& file, const ImageCPU& image);
    void checkFinalNames() const;
    void switchAll();
    void switchOne(const File& file);
    void putBack(std::size_t count);

    std::string sDirectory_;
    std::unique_ptr<RunFolder, VLKDeleter<RunFolder>> pFolder_;
    std::vector<File, VLKAllocator<File>> vFiles_;
};

} // namespace VLK::Pipeline
