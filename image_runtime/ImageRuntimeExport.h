#pragma once

#include "core/CoreExport.h"

// What libimage_runtime exports: VLK_IMAGE_RUNTIME_API marks the classes and
// functions of the installed headers of the GPU side, nothing of the library's
// private units (the upload, read-back and pool internals).
// VLK_IMAGE_RUNTIME_BUILDING is defined while the library is compiled,
// VLK_IMAGE_RUNTIME_STATIC in the static copy linked by in-tree tests of private
// units (see core/CoreExport.h).

#if defined(VLK_IMAGE_RUNTIME_STATIC)
#define VLK_IMAGE_RUNTIME_API
#elif defined(VLK_IMAGE_RUNTIME_BUILDING)
#define VLK_IMAGE_RUNTIME_API VLK_DLL_EXPORT
#else
#define VLK_IMAGE_RUNTIME_API VLK_DLL_IMPORT
#endif
