#include "RunFolder.h"

#include "PipelineError.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace VLK::Pipeline {

namespace {

namespace fs = std::filesystem;

const char kPrefix[] = ".image_runtime_pipeline.";
const char kTemplateEnd[] = "XXXXXX";

[[noreturn]] void notWritable(const std::string& outputDirectory, int error)
{
    throw UsageError("output directory " + quoted(outputDirectory) + " is not writable: " + std::strerror(error));
}

std::string makeFolder(const std::string& outputDirectory)
{
    std::string name = outputDirectory + "/" + kPrefix + kTemplateEnd;
    if (!Platform::makeUniqueFolder(name))
        notWritable(outputDirectory, errno);
    return name;
}

bool isRunFolderName(const std::string& name)
{
    const std::size_t prefix = sizeof kPrefix - 1;
    return name.size() == prefix + sizeof kTemplateEnd - 1 && name.compare(0, prefix, kPrefix) == 0;
}

// The entries of a directory, read before any of them is moved or removed.
std::vector<fs::path> entries(const fs::path& directory)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        paths.push_back(it->path());
    return paths;
}

bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// Removes the folder, its parts and their files. fs::remove never recurses
// and removes a directory only when it is empty, so anything unexpected
// deeper down stays, and with it the folder.
void removeFolder(const fs::path& folder)
{
    std::error_code error;
    for (const fs::path& part : entries(folder)) {
        if (isDirectory(part))
            for (const fs::path& file : entries(part))
                fs::remove(file, error);
        fs::remove(part, error);
    }
    fs::remove(folder, error);
}

// Moves every picture left in ready/ to its final name: the switch of a run
// that died during it, completed.
void completeSwitch(const fs::path& folder, const fs::path& outputDirectory)
{
    for (const fs::path& picture : entries(folder / "ready")) {
        std::error_code error;
        if (fs::symlink_status(picture, error).type() == fs::file_type::regular)
            Platform::rename(picture.string(), (outputDirectory / picture.filename()).string());
    }
}

} // namespace

RunFolder::RunFolder(const std::string& outputDirectory)
    : sOutputDirectory_(outputDirectory)
    , sPath_(makeFolder(outputDirectory))
    , oLock_(sPath_, DirectoryLock::WAIT_NO, DirectoryLock::LINKS_REFUSED)
{
    for (const char* part : { "/incoming", "/previous" })
        if (!Platform::makeFolder(sPath_ + part)) {
            const int error = errno;
            removeFolder(sPath_);
            oLock_.release();
            Platform::removeUnlockedFolder(sPath_);
            notWritable(outputDirectory, error);
        }
}

RunFolder::~RunFolder()
{
    removeFolder(sPath_);
    oLock_.release();
    Platform::removeUnlockedFolder(sPath_);
}

void RunFolder::markReady()
{
    if (!Platform::rename(sPath_ + "/incoming", sPath_ + "/ready"))
        notWritable(sOutputDirectory_, errno);
}

void RunFolder::markUndone()
{
    Platform::rename(sPath_ + "/ready", sPath_ + "/incoming");
}

void RunFolder::removeAbandoned(const std::string& outputDirectory)
{
    for (const fs::path& folder : entries(outputDirectory)) {
        if (!isRunFolderName(folder.filename().string()) || !isDirectory(folder))
            continue;
        // A lock held by a live run is not had; neither is one on a file
        // system without locks, whose folders therefore stay.
        DirectoryLock lock(folder.string(), DirectoryLock::WAIT_NO, DirectoryLock::LINKS_REFUSED);
        if (!lock.isHeld())
            continue;
        if (isDirectory(folder / "ready"))
            completeSwitch(folder, outputDirectory);
        removeFolder(folder);
        lock.release();
        Platform::removeUnlockedFolder(folder.string());
    }
}

} // namespace VLK::Pipeline
