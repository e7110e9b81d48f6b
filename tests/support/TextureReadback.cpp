/*
 * Reads a texture through a temporary binding, saving the GL state it changes and putting it back
 * afterwards.
 */
#include "tests/support/TextureReadback.h"

#include "ogl/Texture.h"

namespace VLKTest {

std::vector<std::uint8_t> readTexels(
    const VLK::OGL::Texture& texture, GLenum format, GLenum type, std::size_t pixelBytes)
{
    // pixelBytes must match format and type, since glGetTexImage is not told the buffer's size.
    std::vector<std::uint8_t> texels(std::size_t(texture.width(0)) * texture.height(0) * pixelBytes);
    const GLenum target = texture.target();
    GLint previousName = 0;
    GLint previousAlignment = 4;
    glGetIntegerv(VLK::OGL::Object::BindingOf(target), &previousName);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindTexture(target, texture.objectID());
    // With alignment 4, a row of three RGB8 texels would take 12 bytes instead of 9 and overrun
    // the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, format, type, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindTexture(target, static_cast<GLuint>(previousName));
    return texels;
}

} // namespace VLKTest
