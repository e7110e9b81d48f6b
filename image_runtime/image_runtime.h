#pragma once

// Every public header of the image runtime.
#include "image_runtime/ConversionsWithPixelExtent.h"
#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/VideoMemory.h"
#include "image_runtime/images/ImageBase.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/PixelTypes.h"
