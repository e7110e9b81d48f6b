#pragma once

#include <exception>
#include <stdexcept>
#include <string>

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

// Whether a failure came from an allocation that failed anywhere: OutOfMemory,
// the tagged allocator's MemoryException, std::bad_alloc, or the OpenGL
// driver, whose failure shows as GL_OUT_OF_MEMORY (in the message, or among
// the errors a GpuSession read when it ended) while the call that noticed it
// may only say "glMapBuffer returned null" or "frame buffer incomplete".
bool isOutOfMemory(const std::exception& error);

} // namespace VLK::Pipeline
