/*
 * Sorts caught exceptions by dynamic type first, then by message text for libraries that throw no
 * distinct type, and escapes names for one-line messages. The two tests are independent, so one
 * exception can satisfy both and the caller's order decides.
 */
#include "PipelineError.h"

#include "GpuSession.h"
#include "core/Exceptions.h"

#include <cstring>
#include <new>
#include <system_error>

namespace VLK::Pipeline {

namespace {

// How oneTBB words a worker thread it could not start, before the system's
// reason.
constexpr char kTbbThreadFailure[] = "pthread_create has failed";

} // namespace

bool isOutOfMemory(const std::exception& error)
{
    // The driver check ignores `error`: once it reports true, every exception counts as out of
    // memory.
    return dynamic_cast<const OutOfMemory*>(&error) != nullptr
        || dynamic_cast<const MemoryException*>(&error) != nullptr
        || dynamic_cast<const std::bad_alloc*>(&error) != nullptr || GpuSession::driverRanOutOfMemory()
        || std::strstr(error.what(), "GL_OUT_OF_MEMORY") != nullptr;
}

bool isThreadStartFailure(const std::exception& error)
{
    if (dynamic_cast<const ThreadsUnavailable*>(&error) != nullptr)
        return true;
    // Any other system_error code returns false here, without reaching the text comparison.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code() == std::errc::resource_unavailable_try_again;
    // Leaving out the terminating null makes this a prefix match, so the system's reason may
    // follow.
    return std::strncmp(error.what(), kTbbThreadFailure, sizeof kTbbThreadFailure - 1) == 0;
}

std::string quoted(std::string_view name)
{
    std::string text;
    text.reserve(name.size() + 2);
    text += '\'';
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes such as 0xC3 would be negative and pass the `< 0x20`
        // test.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\'':
        case '\\':
            text += '\\';
            text += c;
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                static constexpr char kHex[] = "0123456789abcdef";
                text += "\\x";
                // High nibble first: 0x1b gives '1', then 'b'.
                text += kHex[byte >> 4];
                text += kHex[byte & 0xf];
            } else {
                text += c;
            }
        }
    }
    text += '\'';
    return text;
}

} // namespace VLK::Pipeline
