#pragma once

// Every public header of the CPU part of the image runtime (the library
// image_runtime_cpu, target vlk::image_runtime_cpu): CPU images, pixel types
// and accessors, the SIMD-optimised float layout conversions, coordinates and
// their conversions, pixel-extent sets and the progress callback. Nothing here
// needs OpenGL, a GL context or an initialised runtime.
#include "image_runtime/CPUProgressCallback.h"
#include "image_runtime/ConversionsWithPixelExtent.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/InputOutputImagePixelExtentSet.h"
#include "image_runtime/images/ImageAccessorBase.h"
#include "image_runtime/images/ImageBase.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageCPUReadAccessor.h"
#include "image_runtime/images/ImageCPUWriteAccessor.h"
#include "image_runtime/images/ImageReadAccessor.h"
#include "image_runtime/images/ImageWriteAccessor.h"
#include "image_runtime/images/PixelTypes.h"
