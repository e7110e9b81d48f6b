#pragma once

// Deliberately broken tree for the include-structure check: a header of the
// CPU library includes one of the GPU half.
#include "image_runtime/GpuUnit.h"
