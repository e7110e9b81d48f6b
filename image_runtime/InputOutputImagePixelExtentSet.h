#pragma once

#include "core/Memory.h"
#include "core/String.h"
#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <utility>

namespace VLK {

// World-space pixel extent per image name (a String, in tagged memory), in
// ascending name order.
using ImagePixelExtentMap = std::map<String, PixelExtentInWorldSpace, std::less<String>,
    VLKAllocator<std::pair<const String, PixelExtentInWorldSpace>>>;

// The pixel extents of the input and of the output images of one operation.
struct VLK_IMAGE_RUNTIME_CPU_API InputOutputImagePixelExtentSet {
    ImagePixelExtentMap inputImagePixelExtents;
    ImagePixelExtentMap outputImagePixelExtents;
};

// One line per entry: the name, two spaces, the extent's float2, "\n". An
// empty map writes nothing.
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const ImagePixelExtentMap& extents);

// "Input images:\n", the input map indented, "\n", "Output images:\n", the
// output map indented, "\n".
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const InputOutputImagePixelExtentSet& extents);

} // namespace VLK
