#pragma once

#include "core/CoreExport.h"

// What libvlk_ogl exports: VLK_OGL_API marks the classes and functions of
// the installed GL wrapper headers, nothing of the library's private units (the window-system seam and the entry points
// behind it). VLK_OGL_BUILDING is defined while the library is compiled, VLK_OGL_STATIC in the static copy linked by
// in-tree tests of private units (see core/CoreExport.h).

#if defined(VLK_OGL_STATIC)
#define VLK_OGL_API
#elif defined(VLK_OGL_BUILDING)
#define VLK_OGL_API VLK_DLL_EXPORT
#else
#define VLK_OGL_API VLK_DLL_IMPORT
#endif
