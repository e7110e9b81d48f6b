#pragma once

#include "image_runtime/internal/conversion/RowConversion.h"

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

// The row kernels with a SSE2 body, or null when this build has none. The
// caller makes sure the CPU supports SSE2 before using them.
const RowKernels* sse2RowKernels();

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK
