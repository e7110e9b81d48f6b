// The pipeline program's system calls on Windows (see Platform.h). Paths go
// to the system's "A" calls, in the same code page as the program's
// arguments and the C library's fopen.
#include "Platform.h"

#include <windows.h>

#include <psapi.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <thread>

namespace VLK::Pipeline {

namespace {

// The errno value nearest to a system error code, for the messages.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ENOSYS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

// Sets errno from the calling thread's last system error; returns false.
bool failed()
{
    errno = errnoOf(GetLastError());
    return false;
}

// `pathTemplate` with its final "XXXXXX" replaced by random characters.
std::string withRandomName(const std::string& pathTemplate)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    std::string name = pathTemplate;
    for (std::size_t i = name.size() >= 6 ? name.size() - 6 : 0; i < name.size(); ++i)
        name[i] = kLetters[pick(generator)];
    return name;
}

// A name is tried this often before the last failure is given up on.
constexpr int kUniqueNameTries = 100;

// The stream over a new file's handle; on failure the file is removed.
std::FILE* openStream(HANDLE handle, const std::string& path, int flags, const char* mode)
{
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path.c_str());
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        DeleteFileA(path.c_str());
        errno = error;
    }
    return file;
}

// A new file, refused (ERROR_FILE_EXISTS) when anything is at the path.
HANDLE createNew(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool identityOfHandle(HANDLE handle, Platform::FileIdentity& identity, DWORD* attributes)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information))
        return failed();
    identity.nDevice = information.dwVolumeSerialNumber;
    identity.nFile = std::uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    if (attributes != nullptr)
        *attributes = information.dwFileAttributes;
    return true;
}

void (*gpRecordInterrupt)(int) = nullptr;

BOOL WINAPI onConsoleControl(DWORD event)
{
    // Runs on a thread of its own: recording the interrupt is all it does,
    // and the program then stops as it does on a signal.
    if (gpRecordInterrupt != nullptr)
        gpRecordInterrupt(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

} // namespace

Platform::teLock Platform::tryLockDirectory(const std::string& directory, bool refuseLinks, Handle& handle)
{
    if (handle != kNoHandle)
        return LOCK_TAKEN;
    // FILE_FLAG_BACKUP_SEMANTICS opens directories; FILE_FLAG_OPEN_REPARSE_POINT
    // opens a link itself instead of what it names.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE opened = CreateFileA(directory.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? LOCK_BUSY : LOCK_UNAVAILABLE;
    FileIdentity identity;
    DWORD attributes = 0;
    if (!identityOfHandle(opened, identity, &attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
        || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(opened);
        return LOCK_UNAVAILABLE;
    }
    handle = reinterpret_cast<Handle>(opened);
    return LOCK_TAKEN;
}

void Platform::closeLock(Handle handle)
{
    if (handle != kNoHandle)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void Platform::removeUnlockedFolder(const std::string& folder)
{
    RemoveDirectoryA(folder.c_str());
}

const char* Platform::pathSeparators()
{
    return "/\\";
}

bool Platform::statusOf(const std::string& path, PathStatus& status)
{
    // No access asked for: the attributes and the identity only, also of a
    // file that another program holds open.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failed();
    DWORD attributes = 0;
    const bool known = identityOfHandle(handle, status.oIdentity, &attributes);
    const int error = errno;
    CloseHandle(handle);
    if (!known) {
        errno = error;
        return false;
    }
    status.eKind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? KIND_OTHER
        : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0              ? KIND_DIRECTORY
                                                                    : KIND_FILE;
    return true;
}

bool Platform::identityOf(std::FILE* file, FileIdentity& identity)
{
    const std::intptr_t handle = _get_osfhandle(_fileno(file));
    if (handle == -1) {
        errno = EBADF;
        return false;
    }
    return identityOfHandle(reinterpret_cast<HANDLE>(handle), identity, nullptr);
}

bool Platform::isReplaceForbidden(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool Platform::canWriteInto(const std::string& directory)
{
    return _access(directory.c_str(), 2) == 0;
}

bool Platform::makeFolder(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) ? true : failed();
}

bool Platform::makeUniqueFolder(std::string& pathTemplate)
{
    for (int i = 0; i < kUniqueNameTries; ++i) {
        const std::string name = withRandomName(pathTemplate);
        if (CreateDirectoryA(name.c_str(), nullptr)) {
            pathTemplate = name;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return failed();
}

std::FILE* Platform::createFile(const std::string& path)
{
    const HANDLE handle = createNew(path);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return nullptr;
    }
    return openStream(handle, path, _O_WRONLY | _O_BINARY, "wb");
}

std::FILE* Platform::createUniqueFile(std::string& pathTemplate)
{
    for (int i = 0; i < kUniqueNameTries; ++i) {
        const std::string name = withRandomName(pathTemplate);
        const HANDLE handle = createNew(name);
        if (handle != INVALID_HANDLE_VALUE) {
            pathTemplate = name;
            return openStream(handle, name, _O_WRONLY | _O_BINARY, "wb");
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    failed();
    return nullptr;
}

Platform::OpenedFile Platform::openRegularFile(const std::string& path)
{
    OpenedFile opened;
    // FILE_FLAG_BACKUP_SEMANTICS opens a directory too, so that it is told
    // apart from a name that is missing.
    const HANDLE handle
        = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        opened.nError = errno;
        return opened;
    }
    // A pipe, a console or a device is not a regular file.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return opened;
    }
    FileIdentity identity;
    DWORD attributes = 0;
    if (!identityOfHandle(handle, identity, &attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.nError = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : errno;
        CloseHandle(handle);
        return opened;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        opened.nError = EMFILE;
        return opened;
    }
    opened.pFile = _fdopen(fd, "rb");
    if (opened.pFile == nullptr) {
        opened.nError = errno;
        _close(fd);
    }
    return opened;
}

bool Platform::rename(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? true : failed();
}

bool Platform::hardLink(const std::string& existing, const std::string& path)
{
    return CreateHardLinkA(path.c_str(), existing.c_str(), nullptr) ? true : failed();
}

bool Platform::removeFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) ? true : failed();
}

void Platform::installInterruptHandler(void (*record)(int signalNumber))
{
    gpRecordInterrupt = record;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void Platform::waitForInterrupt(const std::function<void()>& announce, bool (*isInterrupted)())
{
    // The console's handler runs on a thread of its own and only sets the
    // flag, so an interrupt right after the announcement is seen at the next
    // look.
    announce();
    while (!isInterrupted())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::optional<Platform::ThreadLimit> Platform::threadLimit()
{
    return std::nullopt;
}

bool Platform::setEnvironment(const std::string& name, const std::string& value)
{
    return _putenv_s(name.c_str(), value.c_str()) == 0;
}

const char* Platform::glWindowSystem()
{
    return "WGL";
}

bool Platform::isStandardErrorTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

std::uint64_t Platform::peakResidentBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}

} // namespace VLK::Pipeline
