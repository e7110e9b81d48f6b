#pragma once

#include <Imath/half.h>

namespace VLK {

// 16-bit IEEE-754 float: built from a float (rounded to nearest even) and read
// back exactly by operator float().
using half = Imath::half;

static_assert(sizeof(half) == 2, "half must be two bytes so that pixel rows pack");

} // namespace VLK
