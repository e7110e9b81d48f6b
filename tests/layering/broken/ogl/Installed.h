#pragma once

// Deliberately broken tree for the include-structure check: an installed
// header includes a private one.
#include "ogl/internal/Hidden.h"
