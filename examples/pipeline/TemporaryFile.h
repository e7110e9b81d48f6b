#pragma once

#include <cstdio>
#include <string>

namespace VLK::Pipeline {

// A file being written for a destination path. It is created exclusively
// (Platform::createFile: a name planted beforehand, a symbolic link
// included, is never opened or followed), with the permissions a new file
// gets under the umask: under a fresh hidden name in the destination's
// directory, or at a path the caller gives in a folder of its own. commit()
// renames it onto the destination, which therefore never holds a partial
// file; keep() leaves it where it is for the caller to move. Until either,
// the destructor removes it. Not copyable: a copy would remove the file twice.
class TemporaryFile {
public:
    // Throws UsageError "cannot write 'DESTINATION': REASON" when the file
    // cannot be created.
    explicit TemporaryFile(std::string destination);
    // The file is `path` itself; messages name `destination`.
    TemporaryFile(std::string destination, std::string path);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The open stream; null after close().
    std::FILE* stream() const { return pFile_; }
    const std::string& destination() const { return sDestination_; }
    const std::string& path() const { return sPath_; }

    // Flushes and closes the stream. Throws UsageError with the system's
    // reason (a full disk, the file size limit) when that fails.
    void close();
    // Closes the stream if still open and renames the file onto the
    // destination. Throws UsageError when that fails; the file is then removed.
    void commit();
    // Closes the stream if still open (throwing as close() does) and leaves
    // the file at path(): the destructor no longer removes it.
    void keep();

private:
    std::string sDestination_;
    std::string sPath_;
    std::FILE* pFile_ = nullptr;
    bool bCommitted_ = false;
};

} // namespace VLK::Pipeline
