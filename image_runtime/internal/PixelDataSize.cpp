#include "image_runtime/internal/PixelDataSize.h"

#include "core/Exceptions.h"
#include "image_runtime/internal/FailureTexts.h"
#include "ogl/TokenName.h"

#include <sstream>

namespace VLK {

std::size_t pixelDataSize(OGL::Texture::Type type, const char* unit, int line)
{
    if (const std::size_t bytes = componentBytes(type))
        return bytes;
    // The GL token of a wrapper type reads better than its index; a value
    // outside the wrapper's enumeration is named as it is.
    const int value = static_cast<int>(type);
    const GLenum token = value >= OGL::Texture::TYPE_UNSIGNED_BYTE && value <= OGL::Texture::TYPE_HALF_FLOAT
        ? OGL::Texture::Type2GL(type)
        : static_cast<GLenum>(value);
    std::ostringstream message;
    message << FailureTexts::kUnknownType << OGL::TokenName(token);
    raise<InternalException>(unit, line, message.str());
}

} // namespace VLK
