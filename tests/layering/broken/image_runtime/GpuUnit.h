#pragma once

// Deliberately broken tree for the include-structure check: a header of the
// GPU half, which may include the GL wrapper.
#include "ogl/Texture.h"
