#include "TemporaryFile.h"

#include "PipelineError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VLK::Pipeline {

namespace {

[[noreturn]] void cannotWrite(const std::string& destination, int error)
{
    throw UsageError("cannot write " + quoted(destination) + ": " + std::strerror(error));
}

// "dir/name.png" -> "dir/.name.png.XXXXXX": hidden, in the same directory, so
// that the final rename stays within one file system.
std::string temporaryTemplate(const std::string& destination)
{
    const std::size_t slash = destination.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    return directory + "." + name + ".XXXXXX";
}

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

TemporaryFile::TemporaryFile(std::string destination)
    : sDestination_(std::move(destination))
{
    std::string name = temporaryTemplate(sDestination_);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        cannotWrite(sDestination_, errno);
    sPath_ = buffer.data();
    // mkstemp creates the file private to its owner; the result is an
    // ordinary output file and gets what the umask allows.
    if (fchmod(fd, 0666 & ~currentUmask()) != 0) {
        const int error = errno;
        ::close(fd);
        unlink(sPath_.c_str());
        cannotWrite(sDestination_, error);
    }
    openStream(fd);
}

TemporaryFile::TemporaryFile(std::string destination, std::string path)
    : sDestination_(std::move(destination))
    , sPath_(std::move(path))
{
    const int fd = open(sPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        cannotWrite(sDestination_, errno);
    openStream(fd);
}

void TemporaryFile::openStream(int fd)
{
    pFile_ = fdopen(fd, "wb");
    if (pFile_ == nullptr) {
        const int error = errno;
        ::close(fd);
        unlink(sPath_.c_str());
        cannotWrite(sDestination_, error);
    }
}

TemporaryFile::~TemporaryFile()
{
    if (pFile_ != nullptr)
        std::fclose(pFile_);
    if (!bCommitted_)
        unlink(sPath_.c_str());
}

void TemporaryFile::close()
{
    if (pFile_ == nullptr)
        return;
    std::FILE* file = pFile_;
    pFile_ = nullptr;
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!flushed)
        cannotWrite(sDestination_, flushError != 0 ? flushError : EIO);
    if (!closed)
        cannotWrite(sDestination_, closeError != 0 ? closeError : EIO);
}

void TemporaryFile::commit()
{
    close();
    if (std::rename(sPath_.c_str(), sDestination_.c_str()) != 0)
        cannotWrite(sDestination_, errno);
    bCommitted_ = true;
}

void TemporaryFile::keep()
{
    close();
    bCommitted_ = true;
}

} // namespace VLK::Pipeline
