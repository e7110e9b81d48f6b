#pragma once

#include "ogl/GL.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VLK {
namespace OGL {
class Texture;
}
} // namespace VLK

namespace VLKTest {

// Level 0 of `texture` read back in the transfer `format` and `type`, rows
// tightly packed, `pixelBytes` per texel. The texture's target binding on the
// active unit and the pack alignment are as the caller had them afterwards, so
// a test can read back between the steps it checks.
std::vector<std::uint8_t> readTexels(const VLK::OGL::Texture& texture, GLenum format = GL_RGBA,
    GLenum type = GL_UNSIGNED_BYTE, std::size_t pixelBytes = 4);

} // namespace VLKTest
