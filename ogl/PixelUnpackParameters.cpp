/*
 * Writes all eight unpack parameters to the current context; image height and skipped images,
 * which have no setter, go in as 0. Earlier values are not kept.
 */
#include "ogl/PixelUnpackParameters.h"

namespace VLK {
namespace OGL {

void PixelUnpackParameters::apply() const
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, nRowLength_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, nAlignment_);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, nSkipPixels_);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, nSkipRows_);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
}

} // namespace OGL
} // namespace VLK
