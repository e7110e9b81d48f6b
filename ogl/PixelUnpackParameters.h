#pragma once

#include "ogl/GL.h"
#include "ogl/OGLExport.h"

namespace VLK {
namespace OGL {

// The complete pixel-unpack state of an upload. apply() sets every unpack
// parameter, so no state left by earlier code leaks into an upload: rows of
// rowLength pixels (0: as wide as the upload), byte alignment 1 by default,
// no skipped pixels, rows or images, no byte swapping.
class VLK_OGL_API PixelUnpackParameters {
public:
    PixelUnpackParameters() = default;

    void setRowLength(GLint pixels) { nRowLength_ = pixels; }
    void setAlignment(GLint bytes) { nAlignment_ = bytes; }
    void setSkipPixels(GLint pixels) { nSkipPixels_ = pixels; }
    void setSkipRows(GLint rows) { nSkipRows_ = rows; }
    GLint rowLength() const { return nRowLength_; }
    GLint alignment() const { return nAlignment_; }

    // Sets the unpack state of the current context.
    void apply() const;

private:
    GLint nRowLength_ = 0;
    GLint nAlignment_ = 1;
    GLint nSkipPixels_ = 0;
    GLint nSkipRows_ = 0;
};

} // namespace OGL
} // namespace VLK
