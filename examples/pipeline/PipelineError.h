#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace VLK::Pipeline {

// Bad input from the user: a bad option, a missing or corrupt input file, an
// input larger than the memory limit allows, an output directory or file
// that cannot be written. main() prints the message as one line on stderr and
// exits with status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

// A signal stopped the run (Ctrl-C, SIGTERM); main() exits with status 128 +
// the signal number (130, 143), or 130 when the run was cancelled without one.
class Cancelled : public std::runtime_error {
public:
    explicit Cancelled(int signalNumber = 0)
        : std::runtime_error("cancelled")
        , nSignal_(signalNumber)
    {
    }
    int signalNumber() const { return nSignal_; }

private:
    int nSignal_;
};

// Main memory or the OpenGL driver's memory ran out; main() prints "out of
// memory" with the detail as one line and exits with status 1.
class OutOfMemory : public std::runtime_error {
public:
    explicit OutOfMemory(const std::string& detail)
        : std::runtime_error(detail)
    {
    }
};

// The run cannot have the threads it needs: the process limit (`ulimit -u`)
// leaves too few, or a thread could not be started. main() prints "cannot
// start threads: " with the detail as one line and exits with status 1.
class ThreadsUnavailable : public std::runtime_error {
public:
    explicit ThreadsUnavailable(const std::string& detail)
        : std::runtime_error(detail)
    {
    }
};

// Whether a failure is a thread that could not be started: ThreadsUnavailable,
// a std::thread refused by the system (std::system_error with EAGAIN), or
// oneTBB's "pthread_create has failed" when it could not start a worker.
bool isThreadStartFailure(const std::exception& error);

// Whether a failure came from an allocation that failed anywhere: OutOfMemory,
// the tagged allocator's MemoryException, std::bad_alloc, or the OpenGL
// driver, whose failure shows as GL_OUT_OF_MEMORY (in the message, or among
// the errors a GpuSession read when it ended) while the call that noticed it
// may only say "glMapBuffer returned null" or "frame buffer incomplete".
bool isOutOfMemory(const std::exception& error);

// A name (a file, a directory, an option's value) as the program's messages
// show it: in single quotes, with control characters, the quote and the
// backslash escaped (`\n`, `\t`, `\x1b`, `\'`, `\\`), so that every
// message stays one line and a name cannot move the terminal's cursor or
// change its colours. Other bytes, UTF-8 included, are kept as they are.
std::string quoted(std::string_view name);
// The same for the argument types that std::quoted (found by argument-
// dependent lookup wherever <iomanip> is included) would otherwise take.
inline std::string quoted(const std::string& name)
{
    return quoted(std::string_view(name));
}
inline std::string quoted(const char* name)
{
    return quoted(std::string_view(name));
}

} // namespace VLK::Pipeline
