/*
 * Makes a single-level rectangle texture without texels and stores the caller's pointer without
 * reading it.
 */
#include "ogl/TextureRECT.h"

namespace VLK {
namespace OGL {

TextureRECT::TextureRECT(InternalFormat format, unsigned width, unsigned height, void* memory)
    : Texture2(GL_TEXTURE_RECTANGLE, format, width, height, false, nullptr)
    , pvClientMemory_(memory)
{
}

} // namespace OGL
} // namespace VLK
