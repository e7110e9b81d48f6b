#include "OutputSet.h"

#include "InterruptFlag.h"
#include "PipelineError.h"
#include "PngFile.h"
#include "TemporaryFile.h"

#include <memory>

namespace VLK::Pipeline {

namespace {

using TemporaryFilePtr = std::unique_ptr<TemporaryFile, VLKDeleter<TemporaryFile>>;

void throwIfInterrupted()
{
    if (InterruptFlag::isSet())
        throw Cancelled(InterruptFlag::signalNumber());
}

} // namespace

void OutputSet::add(std::string path, const ImageCPU& image)
{
    vFiles_.push_back({ std::move(path), &image });
}

void OutputSet::writeAll()
{
    // Destroying the list removes every temporary file not yet renamed.
    std::vector<TemporaryFilePtr, VLKAllocator<TemporaryFilePtr>> temporaries;
    try {
        for (const File& file : vFiles_) {
            throwIfInterrupted();
            temporaries.emplace_back(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) TemporaryFile(file.sPath));
            PngFile::writeTo(temporaries.back()->stream(), file.sPath, *file.pImage);
            temporaries.back()->close();
            InterruptFlag::pauseForTest("write");
        }
        InterruptFlag::pauseForTest("rename");
        throwIfInterrupted();
    } catch (const UsageError&) {
        // A write that a signal cut short (EINTR) is the interrupt's doing.
        throwIfInterrupted();
        throw;
    }
    // From here on signals only set the flag, which nobody reads any more:
    // the run completes.
    for (TemporaryFilePtr& temporary : temporaries)
        temporary->commit();
}

} // namespace VLK::Pipeline
