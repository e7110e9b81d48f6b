#pragma once

#include "core/CoreExport.h"

#include <exception>
#include <string>

namespace VLK {

// Every failure of the framework is one of these exceptions. Each carries the
// source unit that raised it (such as "image_runtime/images/ImageCPU"), the line
// of the failed check and the message; what() returns the message alone.
class VLK_CORE_API ExceptionBase : public std::exception {
public:
    ExceptionBase(std::string file, int line, std::string message);

    const char* what() const noexcept override { return sMessage_.c_str(); }
    const std::string& message() const { return sMessage_; }
    const std::string& file() const { return sFile_; }
    int line() const { return nLine_; }

private:
    std::string sFile_;
    int nLine_;
    std::string sMessage_;
};

class VLK_CORE_API LogicalException : public ExceptionBase {
public:
    using ExceptionBase::ExceptionBase;
};

// A broken internal condition or an unsupported case.
class VLK_CORE_API InternalException : public LogicalException {
public:
    using LogicalException::LogicalException;
};

// A bad argument.
class VLK_CORE_API ParameterException : public LogicalException {
public:
    using LogicalException::LogicalException;
};

// The tagged allocator could not provide the memory asked for.
class VLK_CORE_API MemoryException : public ExceptionBase {
public:
    using ExceptionBase::ExceptionBase;
};

// The one way every unit throws: raise<InternalException>(kUnit, __LINE__, "text").
template <class E> [[noreturn]] void raise(const char* unit, int line, const std::string& message)
{
    throw E(unit, line, message);
}

} // namespace VLK
