// Deliberately broken tree for the include-structure check: a file of the CPU
// library includes the GL wrapper; its own header and core stay allowed.
#include "image_runtime/CpuUnit.h"
#include "core/Exceptions.h"
#include "ogl/Texture.h"
