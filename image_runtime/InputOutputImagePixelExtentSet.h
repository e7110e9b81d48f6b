#pragma once

#include "core/Memory.h"
#include "image_runtime/CoordinateTypes.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>

namespace VLK {

// Image name in tagged memory.
using ImageName = std::basic_string<char, std::char_traits<char>, VLKAllocator<char>>;

// World-space pixel extent per image name, in ascending name order.
using ImagePixelExtentMap = std::map<ImageName, PixelExtentInWorldSpace, std::less<ImageName>,
    VLKAllocator<std::pair<const ImageName, PixelExtentInWorldSpace>>>;

// The pixel extents of the input and of the output images of one operation.
struct InputOutputImagePixelExtentSet {
    ImagePixelExtentMap inputImagePixelExtents;
    ImagePixelExtentMap outputImagePixelExtents;
};

// One line per entry: the name, two spaces, the extent's float2, "\n". An
// empty map writes nothing.
std::ostream& operator<<(std::ostream& os, const ImagePixelExtentMap& extents);

// "Input images:\n", the input map indented, "\n", "Output images:\n", the
// output map indented, "\n".
std::ostream& operator<<(std::ostream& os, const InputOutputImagePixelExtentSet& extents);

} // namespace VLK
