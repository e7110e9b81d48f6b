// Deliberately broken tree for the include-structure check: a layer includes
// another layer's private header.
#include "ogl/internal/Hidden.h"
