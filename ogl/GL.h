#pragma once

// The OpenGL declarations every wrapper header relies on. The compatibility
// profile's entry points up to 4.5 are declared and called by their names;
// everything an older device may lack is reached through
// ExtensionManager::table(). On Linux the system's GL library exports them all.
// On Windows opengl32.dll exports OpenGL 1.1 only: vlk_ogl defines the later
// functions that the tree calls as forwarders to the current context's driver
// (ogl/internal/GLEntryPointsWGL.cpp), so callers link them from vlk_ogl.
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
