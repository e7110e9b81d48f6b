/*
 * Indents text character by character, remembering between calls whether a line has begun.
 */
#include "core/Logging.h"

namespace VLK {
namespace Logging {

int LoggingInserter::operator()(std::streambuf& destination, int character)
{
    using traits = std::streambuf::traits_type;
    // A newline at line start skips the indentation, so blank lines stay empty: with indent 2,
    // only the newline is written.
    if (bAtLineStart_ && character != '\n') {
        for (int n = 0; n < nIndent_; ++n)
            if (traits::eq_int_type(destination.sputc(' '), traits::eof()))
                return traits::eof();
        bAtLineStart_ = false;
    }
    if (character == '\n')
        bAtLineStart_ = true;
    return destination.sputc(traits::to_char_type(character));
}

} // namespace Logging
} // namespace VLK
