/*
 * Moves the by-value strings into the exception, sparing a second copy.
 */
#include "core/Exceptions.h"

#include <utility>

namespace VLK {

ExceptionBase::ExceptionBase(std::string file, int line, std::string message)
    : sFile_(std::move(file))
    , nLine_(line)
    , sMessage_(std::move(message))
{
}

} // namespace VLK
