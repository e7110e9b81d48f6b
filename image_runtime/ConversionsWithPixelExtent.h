#pragma once

#include "core/BoundingRect.h"
#include "core/BoundingRegion.h"
#include "core/IntegerRect.h"
#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"

namespace VLK {

// World rectangle covered by a pixel rectangle: its corners scaled by the pixel
// extent. The extent is used as it comes; this never throws.
VLK_IMAGE_RUNTIME_CPU_API BoundingRect pixelToWorldSpace(
    const IntegerRect& rect, const PixelExtentInWorldSpace& pixelExtent);

// Smallest pixel rectangle whose world image under the pixel extent contains
// the world rectangle: minima go down and maxima go up to whole pixels. An empty
// rectangle gives the default IntegerRect. Throws ParameterException for the
// infinite plane and for a pixel extent that is not greater than 0. Pixel
// coordinates beyond the int range saturate to it.
VLK_IMAGE_RUNTIME_CPU_API IntegerRect worldToPixelSpace(
    const BoundingRect& rect, const PixelExtentInWorldSpace& pixelExtent);

// The pixel rectangle as a region in pixel units.
VLK_IMAGE_RUNTIME_CPU_API BoundingRegion convertToBoundingRegion(PositionExtentInImageSpace region);

} // namespace VLK
