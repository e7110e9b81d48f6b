#include "PipelineError.h"

#include "GpuSession.h"
#include "core/Exceptions.h"

#include <cstring>
#include <new>

namespace VLK::Pipeline {

bool isOutOfMemory(const std::exception& error)
{
    return dynamic_cast<const OutOfMemory*>(&error) != nullptr
        || dynamic_cast<const MemoryException*>(&error) != nullptr
        || dynamic_cast<const std::bad_alloc*>(&error) != nullptr || GpuSession::driverRanOutOfMemory()
        || std::strstr(error.what(), "GL_OUT_OF_MEMORY") != nullptr;
}

} // namespace VLK::Pipeline
