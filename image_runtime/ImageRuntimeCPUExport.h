#pragma once

#include "core/CoreExport.h"

// What libimage_runtime_cpu exports: VLK_IMAGE_RUNTIME_CPU_API marks the classes and functions of
// the installed headers of the CPU side, nothing of the library's private units (the row conversion kernels and the
// accessors' pixel helpers). VLK_IMAGE_RUNTIME_CPU_BUILDING is defined while the library is compiled,
// VLK_IMAGE_RUNTIME_CPU_STATIC in the static copy linked by in-tree tests of private units
// (see core/CoreExport.h).

#if defined(VLK_IMAGE_RUNTIME_CPU_STATIC)
#define VLK_IMAGE_RUNTIME_CPU_API
#elif defined(VLK_IMAGE_RUNTIME_CPU_BUILDING)
#define VLK_IMAGE_RUNTIME_CPU_API VLK_DLL_EXPORT
#else
#define VLK_IMAGE_RUNTIME_CPU_API VLK_DLL_IMPORT
#endif
