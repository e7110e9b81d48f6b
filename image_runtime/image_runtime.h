#pragma once

// Every public header of the image runtime.
#include "image_runtime/CPUProgressCallback.h"
#include "image_runtime/ConversionsWithPixelExtent.h"
#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/VideoMemory.h"
#include "image_runtime/InputOutputImagePixelExtentSet.h"
#include "image_runtime/images/ImageAccessorBase.h"
#include "image_runtime/images/ImageBase.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageCPUReadAccessor.h"
#include "image_runtime/images/ImageCPUWriteAccessor.h"
#include "image_runtime/images/ImageReadAccessor.h"
#include "image_runtime/images/ImageWriteAccessor.h"
#include "image_runtime/images/PixelTypes.h"
