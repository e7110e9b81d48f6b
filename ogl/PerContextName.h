#pragma once

#include "ogl/GL.h"

namespace VLK {
namespace OGL {

// Frame buffers and queries are not shared between contexts: their names mean
// something only in the context that made them. Calls deleter(name) with that
// context current: at once when it is current, otherwise after making it
// current for the call (the caller's context is current again afterwards).
// When the context is gone GL has freed the name with it (and the object
// counts dropped it then), so nothing is called and false is returned; false
// also when the context cannot be made current here (it is current on another
// thread), in which case the name lives on until that context goes.
bool runInMakingContext(void* nativeContext, void (*deleter)(GLuint), GLuint name);

} // namespace OGL
} // namespace VLK
