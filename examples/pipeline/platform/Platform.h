#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace VLK::Pipeline {

// The operating-system calls of the pipeline program, behind one interface
// with two implementations chosen by the build: PlatformPosix.cpp (Linux:
// flock, mkdtemp, sigaction, RLIMIT_NPROC) and PlatformWin32.cpp (Windows).
// The rest of the program names no system call. Paths are the program's
// narrow strings, as the user gave them. Calls that can fail return false
// (or null) and leave the system's reason in errno, as the POSIX calls do; on
// Windows the system's error code is turned into the nearest errno value,
// so that messages name the same reasons on both systems.
class Platform {
public:
    Platform() = delete;

    // --- Directory locks (DirectoryLock) ---

    // A native handle: a file descriptor, or a Windows HANDLE.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1;
    enum teLock {
        LOCK_TAKEN, // `handle` holds the lock until closeLock()
        LOCK_BUSY, // another holder has it; try again later
        LOCK_UNAVAILABLE, // none can be had: no such directory, a link refused, no locks here
    };
    // Tries once to take the advisory lock of `directory`. `handle` starts
    // as kNoHandle; the call may open it and keep it between tries, and the
    // caller closes it with closeLock() whatever the outcome. POSIX: flock on
    // the directory, dropped by the kernel when the process ends. Windows: a
    // handle on the directory with write access that shares no write access,
    // so that a second such handle is refused (LockFileEx locks files, not
    // directories); the system closes it when the process ends. A program
    // that holds the directory open for writing without sharing it makes it
    // look busy there.
    static teLock tryLockDirectory(const std::string& directory, bool refuseLinks, Handle& handle);
    static void closeLock(Handle handle);
    // A directory whose lock this process holds cannot be removed on
    // Windows: RunFolder removes its folder's contents under the lock and
    // calls this once the lock is let go, to remove the then empty folder.
    // Elsewhere the folder went with its contents and this does nothing.
    static void removeUnlockedFolder(const std::string& folder);

    // --- Files and folders ---

    // The characters that end a path's folder part: "/", and on Windows
    // also a backslash.
    static const char* pathSeparators();

    // What a path names, without following a symbolic link at it.
    enum teKind { KIND_FILE, KIND_DIRECTORY, KIND_OTHER };
    // Tells one file from another on the same system (device and inode, or
    // volume serial number and file index).
    struct FileIdentity {
        std::uint64_t nDevice = 0;
        std::uint64_t nFile = 0;
        bool operator==(const FileIdentity& other) const { return nDevice == other.nDevice && nFile == other.nFile; }
    };
    struct PathStatus {
        teKind eKind = KIND_OTHER;
        FileIdentity oIdentity;
    };
    // False with errno set (ENOENT: nothing there) when the path cannot be
    // looked at.
    static bool statusOf(const std::string& path, PathStatus& status);
    static bool identityOf(std::FILE* file, FileIdentity& identity);
    // Whether a regular file carries a mark that forbids replacing it: the
    // immutable or append-only flag on Linux, the read-only attribute on
    // Windows. A file that cannot be looked at counts as replaceable.
    static bool isReplaceForbidden(const std::string& path);
    // Whether the process may make files in `directory`.
    static bool canWriteInto(const std::string& directory);

    // Makes a new folder, private to the user where the system has modes
    // (0700).
    static bool makeFolder(const std::string& path);
    // Makes a new folder whose name is `pathTemplate` with its final
    // "XXXXXX" replaced by random characters, and stores that name there.
    static bool makeUniqueFolder(std::string& pathTemplate);
    // Creates a new file for writing, never opening or following anything
    // already at the path (a symbolic link included), and returns it open
    // in binary mode; null when it cannot be made, nothing left behind. The
    // file gets the permissions a new file gets under the umask.
    static std::FILE* createFile(const std::string& path);
    // Like createFile, under the name `pathTemplate` with its final "XXXXXX"
    // replaced by random characters; the name is stored there.
    static std::FILE* createUniqueFile(std::string& pathTemplate);
    // Opens a regular file for reading in binary mode, without blocking on
    // a FIFO or a device before it is refused.
    struct OpenedFile {
        std::FILE* pFile = nullptr; // null on failure
        int nError = 0; // the reason on failure; 0 when the path is not a regular file
    };
    static OpenedFile openRegularFile(const std::string& path);
    // Renames `from` to `to` in one step, replacing a file at `to`.
    static bool rename(const std::string& from, const std::string& to);
    // Gives the file at `existing` the second name `path`.
    static bool hardLink(const std::string& existing, const std::string& path);
    static bool removeFile(const std::string& path);

    // --- Process ---

    // Sends interrupts to `record`, with the number of the signal they
    // stand for (SIGINT, SIGTERM), and keeps it installed. POSIX: SIGINT and
    // SIGTERM without SA_RESTART, so that a blocked system call returns
    // EINTR; SIGXFSZ ignored, so that a file at the size limit fails its
    // write (EFBIG) instead of killing the process. Windows: a console
    // control handler, Ctrl-C as SIGINT, Ctrl-Break and the console's close
    // as SIGTERM; the system ends the process a few seconds after a close
    // whatever the handler does.
    static void installInterruptHandler(void (*record)(int signalNumber));
    // Calls `announce` and then waits until `isInterrupted` is true, such
    // that an interrupt that comes as soon as `announce` has returned is not
    // missed.
    static void waitForInterrupt(const std::function<void()>& announce, bool (*isInterrupted)());

    // The process's thread limit and the threads counted against it now.
    struct ThreadLimit {
        std::uint64_t nLimit = 0;
        std::uint64_t nInUse = 0;
    };
    // Empty when no limit applies. Linux: RLIMIT_NPROC, which counts every
    // thread of the real user and holds neither root nor a process with
    // CAP_SYS_RESOURCE or CAP_SYS_ADMIN. Windows has no such limit: always
    // empty there.
    static std::optional<ThreadLimit> threadLimit();
    static bool setEnvironment(const std::string& name, const std::string& value);

    // The window system the GL wrapper makes its contexts with on this
    // system, as the summary names it: "EGL" (Linux), "WGL" (Windows).
    static const char* glWindowSystem();
    // Whether standard error is a terminal (a console on Windows).
    static bool isStandardErrorTerminal();
    // The largest resident size (working set) the process has had so far.
    static std::uint64_t peakResidentBytes();
};

} // namespace VLK::Pipeline
