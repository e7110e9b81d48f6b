#pragma once

// The OpenGL declarations every wrapper header relies on. The compatibility
// profile's entry points up to 4.5 are exported by the system's GL library, so
// their prototypes are declared; everything an older device may lack is reached
// through ExtensionManager::table().
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

// Mesa's gl.h names the calling convention of GL callbacks GLAPIENTRY; the
// Windows SDK's and MinGW-w64's name it APIENTRY only.
#ifndef GLAPIENTRY
#define GLAPIENTRY APIENTRY
#endif
