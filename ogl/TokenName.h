#pragma once

#include "ogl/GL.h"
#include "ogl/OGLExport.h"

#include <string>

namespace VLK {
namespace OGL {

// The name of a GL token for messages ("GL_RGBA8"); a value the wrapper does
// not know is written in hexadecimal ("0x0002").
VLK_OGL_API std::string TokenName(GLenum token);

} // namespace OGL
} // namespace VLK
